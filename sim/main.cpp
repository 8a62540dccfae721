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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qvclock-sim: %s\n%s", error.c_str(), sim::SimUsage(argv[0]).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::SimUsage(argv[0]).c_str(), stdout);
        return 0;
    }

    RequireSimulatorPlace(argv[0], options.segment, options.subnet);

    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    sim::EventLoop loop;
    if (!loop.Valid() || signalFd < 0) {
        std::fprintf(stderr, "qvclock-sim: cannot set up the event loop: %s\n", std::strerror(errno));
        return 1;
    }
    loop.Watch(signalFd, EPOLLIN, [&loop](uint32_t) { loop.Stop(); });

    sim::PacketLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::fprintf(stderr, "qvclock-sim: cannot open log %s: %s\n", options.logPath.c_str(), std::strerror(errno));
        return 1;
    }
    if (!options.firmwareDir.empty() && mkdir(options.firmwareDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "qvclock-sim: cannot create %s: %s\n", options.firmwareDir.c_str(), std::strerror(errno));
        return 1;
    }

    sim::Simulator simulator(options, loop, log);
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "qvclock-sim: %s\n", error.c_str());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    if (!loop.Run()) {
        std::fprintf(stderr, "qvclock-sim: event loop failed: %s\n", std::strerror(errno));
        return 1;
    }
    close(signalFd);
    return 0;
}
