// Scans simulated clocks with the real main window (offscreen) and prints the scan's figures.
//   main_window_bench --sim PATH [--clocks N] [--rounds R] [--screenshot FILE]
// Runs only inside the network lab (bench/main_window starts it there).
#include "app/Log.h"
#include "app/REReVurudovIva.h"
#include "bench/BenchSupport.h"
#include "platform/widgets/Services.h"
#include "sim/LabGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional milliseconds, the unit of every printed figure.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Starts qvclock-sim and waits for its "ready" line; its pid, or -1.
pid_t StartSim(const std::string& path, int clocks)
{
    // The child's standard output is redirected into this pipe, so the parent can read the
    // simulator's first line from the read end.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // The count text is built in the child before execl, whose argument list must end with a
        // null char pointer.
        const std::string count = std::to_string(clocks);
        ::execl(path.c_str(), path.c_str(), "--clocks", count.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _Exit skips atexit handlers and stdio flushing in the
        // forked copy, and the parent then reads end of file and sees no "ready".
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    // Reads one byte at a time, up to 15 bytes or the first newline, so nothing past the line is
    // consumed; the zeroed buffer keeps the text terminated even on end of file or a read error.
    char line[16] = {};
    size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = ::read(pipeFds[0], line + got, 1);
        if (n <= 0 || line[got] == '\n')
            break;
        got += static_cast<size_t>(n);
    }
    ::close(pipeFds[0]);
    // Only the first five characters are compared, so "ready" followed by anything passes.
    if (std::strncmp(line, "ready", 5) != 0) {
        std::fprintf(stderr, "qvclock-sim did not start\n");
        return -1;
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv)
{
    RequireNetworkLab(argv[0]);
    std::string simPath;
    std::string screenshot;
    int clocks = 2000;
    int rounds = 3;
    // Options are read in name/value pairs: an unknown name is skipped with its value, a trailing
    // name without a value is ignored, and atoi yields 0 for non-numeric counts.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sim")
            simPath = argv[i + 1];
        else if (option == "--clocks")
            clocks = std::atoi(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--screenshot")
            screenshot = std::filesystem::absolute(argv[i + 1]).string();
    }
    OffscreenByDefault();
    QApplication application(argc, argv);

    const ScratchDirectory directory;
    if (!directory.Entered())
        return 1;
    pid_t sim = -1;
    // With --clocks 0 no simulator starts, sim stays -1 and the final kill is skipped.
    if (clocks > 0) {
        const auto simStart = Clock::now();
        sim = StartSim(simPath, clocks);
        if (sim < 0)
            return 1;
        std::printf("qvclock-sim with %d clocks ready after %.0f ms\n", clocks, Ms(Clock::now() - simStart));
    }

    bool allFound = true;
    {
        // The window lives in this block, so it is destroyed before the simulator is terminated.
        REReVurudovIva window(SystemServices());
        window.OnInitDialog();
        if (!screenshot.empty())
            window.show();
        for (int round = 1; round <= rounds; ++round) {
            const auto start = Clock::now();
            window.OnButtonScan();
            // WaitForMoreEvents blocks until an event arrives, so this loop does not spin while
            // the scan runs.
            while (window.ScanRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const auto complete = Clock::now();
            const ScanFigures f = window.LastScanFigures();
            const int rows = window.DeviceListBox().count();
            // A round counts only if both the scan's found count and the list's row count equal
            // the number of simulated clocks, and one failed round clears allFound for good.
            allFound = allFound && f.found == clocks && rows == clocks;
            std::printf("round %d: found %d of %d clocks, %d rows; last Response %.0f ms after the start; "
                        "receive loop ended %.0f ms after it, \"Scan Complete!\" %.0f ms after it; "
                        "scan %.0f ms; receive buffer %d bytes\n",
                        round, f.found, clocks, rows, Ms(f.lastAccepted - f.started), Ms(f.ended - f.lastAccepted),
                        Ms(complete - f.lastAccepted), Ms(complete - start), f.receiveBufferBytes);
            // Flushed so each round's line appears at once when standard output is a pipe.
            std::fflush(stdout);
        }
        if (!screenshot.empty()) {
            // The first row is selected and events are processed once so the selection is painted
            // before the grab.
            window.DeviceListBox().setCurrentRow(0);
            QCoreApplication::processEvents();
            window.grab().save(QString::fromStdString(screenshot));
            std::printf("screenshot: %s\n", screenshot.c_str());
        }
    }
    if (sim > 0) {
        ::kill(sim, SIGTERM);
        ::waitpid(sim, nullptr, 0);
    }
    std::printf("summary: %s\n", allFound ? "every clock found in every round" : "CLOCKS MISSING");
    // The exit status is 1 when any round missed a clock.
    return allFound ? 0 : 1;
}
