#pragma once

#include "protocol/DeviceRecord.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One packet or TCP segment that qvclock-sim received, as its --log file records it.
struct SimLogEntry {
    double t = 0;           // seconds since the epoch, millisecond resolution
    int clock = 0;          // clock number from 1, 0 when none was addressed or identified
    std::string proto;      // "udp" or "tcp"
    std::string peer;       // "a.b.c.d:port" of the sender
    std::string local;      // "a.b.c.d:port" it was sent to
    std::string bytes;      // exactly the bytes received
};

// Parses one log line; false when the line is not a well-formed log object.
bool ParseSimLogLine(const std::string& line, SimLogEntry& entry);

// Matches the log entries that are packets of one type ("Request" for
// "<PacketType>Request</PacketType>").
std::function<bool(const SimLogEntry&)> PacketOfType(const std::string& packetType);

// A program's exit and its output, for tests that run a helper program to its end.
struct ProgramResult {
    int exitCode = -1;  // 128 + signal when killed; -1 when it could not run or timed out
    std::string out;
    std::string err;
};
// during: called with the program's process id once it runs, before the wait for its end (a
// test that signals it mid-run); the time-out counts from its return.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::function<void(pid_t pid)>& during = {});

// How long a lab test waits for what must come (an answer, a log entry, a clock back from its
// restart): generous for a busy machine; every wait ends as soon as it has come.
constexpr std::chrono::milliseconds kArrivalLimit{10000};

// Checks done() every few milliseconds until it holds or the time-out passes; done()'s last
// answer. For tests without an event loop (see RunEventsUntil for those with one).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kArrivalLimit);

// Path of qvclock-sim from the environment (QV_SIM, set by ctest for every test).
std::string SimPath();

// Runs the qvclock of this build (QV_QVCLOCK, set by ctest for every test) with args; when the
// variable is unset nothing runs and the result says so (exit -1).
ProgramResult RunQvclock(const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::function<void(pid_t pid)>& during = {});

// "10.77.0.11" for clock 1, and so on through the lab network.
std::string SimClockAddress(int clock);
uint32_t SimClockAddressValue(int clock);
// Clock n of qvclock-sim --seed 1 (address, MAC, serial, name, settings) as a scan on lan0
// reports it.
DeviceRecord SimClockRecord(int clock);
// The same on segment 1 or 2 of the two-segment lab ("10.77.128.11" for clock 1 of segment 2).
std::string SimClockAddress(int segment, int clock);
// The same on subnet 0, 1 or 2 of the routed lab ("10.77.32.11" for clock 1 of subnet 1).
std::string SubnetClockAddress(int subnet, int clock);
// True when a TCP connect to the command port (30998) at address is accepted within 100 ms.
bool CommandPortAccepts(const std::string& address);

// The inode of the TCP socket listening on address:port in this network namespace, 0 when
// none listens. A clock listens on a new socket after each restart.
unsigned long ListenerInode(const std::string& address, uint16_t port);

// The TCP sockets of this namespace as /proc/net/tcp lists them: addresses as "HHHHHHHH:PPPP"
// (the raw address's bytes and the port in hex), state in hex ("0A" listen, "06" time-wait).
struct TcpTableEntry {
    std::string local;
    std::string remote;
    std::string state;
    unsigned long inode = 0;
};
std::vector<TcpTableEntry> TcpTable();
// "PPPP" of a port as the table shows it.
std::string TcpTablePort(uint16_t port);

// Puts the two-segment lab's links and default route back as scripts/netlab made them (lan0
// and lan2 up, the default route out of lan0), whatever a test changed.
void RestoreTwoSegmentLab();

// Runs qvclock-sim for one test: starts it with the given arguments plus a --log file in a
// fresh directory of its own, waits for its "ready" line, and stops it (SIGTERM, then wait)
// when it goes; an exit code other than 0 then fails the test. Network tests only: the
// caller has passed RequireNetworkLab.
//
//     SimProcess sim;
//     ASSERT_TRUE(sim.Start({"--clocks", "8"}));
class SimProcess final {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Fails with the reason and what the simulator wrote on standard error when it does not
    // print "ready" within the time-out or exits first.
    testing::AssertionResult Start(const std::vector<std::string>& args,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Sends the signal (SIGTERM by default) and waits, with SIGKILL after a few seconds.
    // The exit code, 128 + signal when a signal ended it, -1 when it was not running.
    int Stop(int signal = SIGTERM);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // A directory that lives as long as this object (for --firmware-dir and test files).
    const std::string& Directory() const { return directory_; }
    std::string LogPath() const { return directory_ + "/sim.log"; }
    std::string ErrorOutput() const;

    // Every log entry so far.
    std::vector<SimLogEntry> Log() const;
    // How many log entries so far satisfy the predicate.
    size_t CountLog(const std::function<bool(const SimLogEntry&)>& match) const;
    // Waits until at least `count` entries satisfy the predicate; returns them (fewer on time-out).
    std::vector<SimLogEntry> WaitForLog(const std::function<bool(const SimLogEntry&)>& match, size_t count,
                                        std::chrono::milliseconds timeout = kArrivalLimit) const;

private:
    std::string directory_;
    pid_t pid_ = -1;
};
