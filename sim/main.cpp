// qvclock-sim: simulated network clocks for the utility's network-lab tests and demo.
#include "sim/EventLoop.h"
#include "sim/LabGuard.h"
#include "sim/PacketLog.h"
#include "sim/SimOptions.h"
#include "sim/Simulator.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The lab installed beside an installed qvclock-sim (QV_BIN_TO_LIBEXEC from its folder), else
// the checkout's script.
std::string LabCommand(bool& installed)
{
    // readlink does not NUL-terminate what it writes, so one byte is held back for the terminator
    // written below.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Reset first so that every failed step reports the checkout's script rather than an installed
    // lab.
    installed = false;
    if (length > 0) {
        self[length] = '\0';
        std::string lab(self);
        // Erasing from just past the last slash keeps the folder and its slash;
        // /usr/bin/qvclock-sim becomes /usr/bin/, then QV_BIN_TO_LIBEXEC and /netlab are appended
        // as string literals.
        lab.erase(lab.rfind('/') + 1);
        lab += QV_BIN_TO_LIBEXEC "/netlab";
        char real[PATH_MAX];
        // The lab counts as installed only when the path resolves and this process may execute the
        // result.
        if (realpath(lab.c_str(), real) && access(real, X_OK) == 0) {
            installed = true;
            return real;
        }
    }
    // A relative path, which resolves against the working directory.
    return "scripts/netlab";
}

}  // namespace

int main(int argc, char** argv)
{
    bool installed = false;
    const std::string lab = LabCommand(installed);
    sim::SimOptions options;
    std::string error;
    // A parse error exits with 2 and writes the error and usage to stderr, while --help exits with
    // 0 and writes usage to stdout.
    if (!sim::ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qvclock-sim: %s\n%s", error.c_str(), sim::SimUsage(argv[0], lab).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::SimUsage(argv[0], lab).c_str(), stdout);
        return 0;
    }

    // The demo hint is passed only when the lab was found installed, and is an empty string
    // otherwise.
    RequireSimulatorPlace(argv[0], options.segment, options.subnet, lab,
                          installed ? "To try the utility against simulated clocks, run qvpcutility-demo." : "");

    // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals must be blocked before signalfd; otherwise their default action would end the
    // process instead of queuing them on the descriptor.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    sim::EventLoop loop;
    if (!loop.Valid() || signalFd < 0) {
        std::fprintf(stderr, "qvclock-sim: cannot set up the event loop: %s\n", std::strerror(errno));
        return 1;
    }
    // A readable descriptor means SIGINT or SIGTERM arrived, and stopping the loop lets main end
    // through its normal return 0.
    loop.Watch(signalFd, EPOLLIN, [&loop](uint32_t) { loop.Stop(); });

    sim::PacketLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::fprintf(stderr, "qvclock-sim: cannot open log %s: %s\n", options.logPath.c_str(), std::strerror(errno));
        return 1;
    }
    // EEXIST is accepted so an existing folder is reused; mkdir creates only the last component of
    // the path.
    if (!options.firmwareDir.empty() && mkdir(options.firmwareDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "qvclock-sim: cannot create %s: %s\n", options.firmwareDir.c_str(), std::strerror(errno));
        return 1;
    }

    // Declared after loop and log, so it is destroyed before both of them.
    sim::Simulator simulator(options, loop, log);
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "qvclock-sim: %s\n", error.c_str());
        return 1;
    }
    // Flushed at once because stdout is fully buffered when it is a pipe, so a waiting parent
    // would otherwise not see the line.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    // Run returns true once Stop was called, and false on a loop failure.
    if (!loop.Run()) {
        std::fprintf(stderr, "qvclock-sim: event loop failed: %s\n", std::strerror(errno));
        return 1;
    }
    close(signalFd);
    return 0;
}
