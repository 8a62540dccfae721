/*
 * Entry point: runs one qvclock command line on the standard streams, noting which are terminals,
 * with the system's services.
 */
#include "cli/Qvclock.h"

#include <QCoreApplication>

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    return RunQvclock(args, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1, isatty(STDOUT_FILENO) == 1}, SystemCoreServices());
}
