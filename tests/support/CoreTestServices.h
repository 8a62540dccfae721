#pragma once

#include "platform/core/CoreServices.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/HostZoneRules.h"
#include "platform/core/Sockets.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

// Test doubles of the host services the clock engines use: each records what it was asked
// and answers from what the test prepared.

// A clock standing still at a time the test sets.
class FixedClock final : public HostClock {
public:
    FixedClock();  // 2015-04-21 12:00:00, a Tuesday

    int64_t NowSeconds() override { return seconds; }
    bool LocalNow(CalendarTime& out) override;

    // Sets the broken-down local time (Second..Year, DstFlag as given; Weekday and YearDay
    // are computed) and the seconds, counted as if local time were UTC.
    void Set(const CalendarTime& time);
    // Moves both forward (or back) by the given seconds, keeping them consistent.
    void Advance(int64_t delta);

    CalendarTime local;
    int64_t seconds = 0;
    bool failLocal = false;
};

class FakeHostInfo final : public HostInfo {
public:
    bool StartSocketLayer() override;
    void EndSocketLayer() override { ++ends; }
    bool HostName(std::string& out) override;
    bool Ipv4Addresses(const std::string& host, std::vector<uint32_t>& out) override;
    bool Ipv4Interfaces(std::vector<NetInterface>& out) override;

    std::string name = "testhost";
    std::vector<uint32_t> addresses{0x0A4D0001u};  // 10.77.0.1
    // The one-segment lab's PC interface; systemInterfaces lists the real ones instead.
    std::vector<NetInterface> interfaces{{"lan0", 0x0A4D0001u, true, 0xFFFF0000u}};
    bool systemInterfaces = false;
    bool failInterfaces = false;
    bool failStart = false;
    bool failName = false;
    bool failLookup = false;
    int starts = 0;
    int ends = 0;
    std::vector<std::string> lookedUp;
};

class FakeZoneRules final : public HostZoneRules {
public:
    bool ZoneSeconds(int& out) override;
    bool DstBiasSeconds(int& out) override;
    bool Rules(ZoneTransition& daylightOut, ZoneTransition& standardOut) override;

    // New York by default.
    int zoneSeconds = 18000;
    int dstBiasSeconds = -3600;
    bool hasRules = true;
    ZoneTransition daylight{3, 2, 0, 2, 0, 0};
    ZoneTransition standard{11, 1, 0, 2, 0, 0};
    bool failZone = false;
    bool failBias = false;
};

// One of each double, and the CoreServices bundle that hands them to an engine under test.
// Outside the network lab nothing may leave: every send and connect of these calls fails
// with EPERM.
inline void RefuseAllTraffic(SocketCalls& calls)
{
    calls.sendto = [](int, const void*, size_t, int, const sockaddr*, socklen_t) -> ssize_t {
        errno = EPERM;
        return -1;
    };
    calls.sendmsg = [](int, const msghdr*, int) -> ssize_t {
        errno = EPERM;
        return -1;
    };
    calls.send = [](int, const void*, size_t, int) -> ssize_t {
        errno = EPERM;
        return -1;
    };
    calls.connect = [](int, const sockaddr*, socklen_t) {
        errno = EPERM;
        return -1;
    };
}

struct CoreTestServices {
    CoreTestServices() = default;
    CoreTestServices(const CoreTestServices&) = delete;
    CoreTestServices& operator=(const CoreTestServices&) = delete;

    FixedClock clock;
    FakeHostInfo host;
    FakeZoneRules zone;
    // Real sockets; a test changes sockets.calls to make their system calls fail or record.
    PosixSocketFactory sockets;
    CoreServices bundle{clock, host, zone, sockets};

    CoreServices& services() { return bundle; }
};
