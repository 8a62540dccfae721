#pragma once

#include <cstdint>

// Addresses of the private network lab (10.77.0.0/16), first octet most significant.
inline constexpr uint32_t kLabNetwork = 0x0A4D0000;        // 10.77.0.0
inline constexpr uint32_t kLabNetmask = 0xFFFF0000;        // /16
inline constexpr uint32_t kLabPcAddress = 0x0A4D0001;      // 10.77.0.1, the PC
inline constexpr uint32_t kLabForeignAddress = 0x0A4DFFFE; // 10.77.255.254, answers no clock owns
inline constexpr uint32_t kLabFirstClockHost = 11;         // clock 1 is 10.77.0.11

// Address of simulated clock n (1-based): from 10.77.0.11 upward through the /16, skipping
// last octets 0 and 255.
constexpr uint32_t LabClockAddress(int n)
{
    constexpr uint32_t kHostsInFirstRow = 255 - kLabFirstClockHost;  // .11 - .254
    constexpr uint32_t kHostsPerRow = 254;                           // .1 - .254
    const auto k = static_cast<uint32_t>(n - 1);
    if (k < kHostsInFirstRow)
        return kLabNetwork | (kLabFirstClockHost + k);
    const uint32_t rest = k - kHostsInFirstRow;
    return kLabNetwork | (1 + rest / kHostsPerRow) << 8 | (1 + rest % kHostsPerRow);
}

static_assert(LabClockAddress(1) == 0x0A4D000B);
static_assert(LabClockAddress(244) == 0x0A4D00FE);
static_assert(LabClockAddress(245) == 0x0A4D0101);
static_assert(LabClockAddress(498) == 0x0A4D01FE);
static_assert(LabClockAddress(499) == 0x0A4D0201);
