#pragma once

#include "platform/core/CoreServices.h"

#include <ostream>
#include <string>
#include <vector>

// Exit codes of qvclock; a run that SIGINT or SIGTERM ended exits with 128 + the signal
// (130, 143).
enum ExitCode : int {
    kExitDone = 0,      // every target done
    kExitFailed = 1,    // some target failed (each failure named on standard error)
    kExitUsage = 2,     // usage error
    kExitNoClock = 3,   // no clock found or matched
};

// Where qvclock writes: data on out, diagnostics and progress on err.
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    bool outIsTerminal = false;
};

// Runs one qvclock command line (argv[1..]) to its end, with the event loop of the
// QCoreApplication that exists; its exit code.
int RunQvclock(const std::vector<std::string>& args, CliStreams streams, CoreServices services);
