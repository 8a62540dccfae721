#pragma once

#include <cstdint>

// Addresses of the private network lab (10.77.0.0/16), first octet most significant.
inline constexpr uint32_t kLabNetwork = 0x0A4D0000;        // 10.77.0.0
inline constexpr uint32_t kLabNetmask = 0xFFFF0000;        // /16
inline constexpr uint32_t kLabPcAddress = 0x0A4D0001;      // 10.77.0.1, the PC
inline constexpr uint32_t kLabForeignAddress = 0x0A4DFFFE; // 10.77.255.254, answers no clock owns
inline constexpr uint32_t kLabFirstClockHost = 11;         // clock 1 is 10.77.0.11

// Where simulated clocks live. The one-segment lab has them all on the PC's own /16; the
// two-segment lab splits 10.77.0.0/16 into two /17 segments, each behind a link of its own
// (the PC's lan0 and lan2, the clocks' lan1 and lan3). The routed lab has the PC's /24
// (its clocks share the PC's namespace) and two /20 subnets behind a router.
struct LabSegment {
    uint32_t network;
    uint32_t netmask;
    uint32_t pcAddress;       // the PC's address on this segment (0 beyond the router)
    uint32_t gateway;         // the clocks' gateway: the PC, or the router in the routed lab
    uint32_t linkAddress;     // the clocks' end of the link (0 when the clocks share the PC's namespace)
    uint32_t foreignAddress;  // source of answers that no clock owns
};

inline constexpr LabSegment kLabOneSegment{kLabNetwork, kLabNetmask, kLabPcAddress, kLabPcAddress, 0,
                                           kLabForeignAddress};
inline constexpr LabSegment kLabSegment1{0x0A4D0000, 0xFFFF8000, 0x0A4D0001, 0x0A4D0001, 0x0A4D0002, 0x0A4D7FFE};
inline constexpr LabSegment kLabSegment2{0x0A4D8000, 0xFFFF8000, 0x0A4D8001, 0x0A4D8001, 0x0A4D8002, 0x0A4DFFFE};
inline constexpr int kLabSegments = 2;

// The routed lab. Subnet 0 is the PC's own segment 10.77.0.0/24 (the PC 10.77.0.1 on lan0,
// the router 10.77.0.254 on rt0). Behind the router: subnet 1, 10.77.32.0/20 (router
// 10.77.32.1 on rt1, the clocks' sub1 10.77.32.2), where the router forwards a directed
// broadcast to 10.77.47.255; subnet 2, 10.77.48.0/20 (router 10.77.48.1 on rt2, sub2
// 10.77.48.2), where it drops one to 10.77.63.255.
inline constexpr uint32_t kLabRouterAddress = 0x0A4D00FE;  // 10.77.0.254, the PC's gateway
inline constexpr LabSegment kLabRoutedPc{0x0A4D0000, 0xFFFFFF00, 0x0A4D0001, kLabRouterAddress, 0, 0x0A4D00FD};
inline constexpr LabSegment kLabSubnet1{0x0A4D2000, 0xFFFFF000, 0, 0x0A4D2001, 0x0A4D2002, 0x0A4D2FFE};
inline constexpr LabSegment kLabSubnet2{0x0A4D3000, 0xFFFFF000, 0, 0x0A4D3001, 0x0A4D3002, 0x0A4D3FFE};
inline constexpr int kLabRoutedSubnets = 2;  // behind the router; subnet 0 is the PC's own
inline constexpr int kLabBroadcastSubnet = 1;  // the one whose directed broadcast the router forwards

// Segment 1 or 2 of the two-segment lab.
constexpr const LabSegment& LabSegmentNumber(int segment)
{
    return segment == 2 ? kLabSegment2 : kLabSegment1;
}

// Subnet 0, 1 or 2 of the routed lab.
constexpr const LabSegment& LabSubnetNumber(int subnet)
{
    return subnet == 2 ? kLabSubnet2 : subnet == 1 ? kLabSubnet1 : kLabRoutedPc;
}

constexpr uint32_t LabSegmentBroadcast(const LabSegment& segment)
{
    return segment.network | ~segment.netmask;
}

// Address of simulated clock n (1-based) on a segment: from host 11 of its first /24
// upward, skipping last octets 0 and 255.
constexpr uint32_t LabClockAddress(const LabSegment& segment, int n)
{
    constexpr uint32_t kHostsInFirstRow = 255 - kLabFirstClockHost;  // .11 - .254
    constexpr uint32_t kHostsPerRow = 254;                           // .1 - .254
    const auto k = static_cast<uint32_t>(n - 1);
    if (k < kHostsInFirstRow)
        return segment.network | (kLabFirstClockHost + k);
    const uint32_t rest = k - kHostsInFirstRow;
    return segment.network + ((1 + rest / kHostsPerRow) << 8 | (1 + rest % kHostsPerRow));
}

// Most clocks a segment holds: those below its foreign address.
constexpr int LabSegmentCapacity(const LabSegment& segment)
{
    const uint32_t rows = ((segment.foreignAddress - segment.network) >> 8);  // whole /24s before the last
    const uint32_t last = segment.foreignAddress & 0xFF;
    if (rows == 0)
        return static_cast<int>(last - kLabFirstClockHost);
    return static_cast<int>(255 - kLabFirstClockHost + (rows - 1) * 254 + last - 1);
}

// The one-segment lab: from 10.77.0.11 upward through the /16.
constexpr uint32_t LabClockAddress(int n)
{
    return LabClockAddress(kLabOneSegment, n);
}

static_assert(LabClockAddress(1) == 0x0A4D000B);
static_assert(LabClockAddress(244) == 0x0A4D00FE);
static_assert(LabClockAddress(245) == 0x0A4D0101);
static_assert(LabClockAddress(498) == 0x0A4D01FE);
static_assert(LabClockAddress(499) == 0x0A4D0201);
static_assert(LabClockAddress(kLabSegment2, 1) == 0x0A4D800B);
static_assert(LabClockAddress(kLabSegment2, 245) == 0x0A4D8101);
static_assert(LabClockAddress(kLabSegment1, LabSegmentCapacity(kLabSegment1)) == 0x0A4D7FFD);
static_assert(LabClockAddress(kLabSegment2, LabSegmentCapacity(kLabSegment2)) == 0x0A4DFFFD);
static_assert(LabClockAddress(kLabOneSegment, LabSegmentCapacity(kLabOneSegment)) == 0x0A4DFFFD);
static_assert(LabClockAddress(kLabSubnet1, 1) == 0x0A4D200B);
static_assert(LabClockAddress(kLabSubnet2, 100) == 0x0A4D306E);
static_assert(LabClockAddress(kLabSubnet1, LabSegmentCapacity(kLabSubnet1)) == 0x0A4D2FFD);
static_assert(LabClockAddress(kLabRoutedPc, LabSegmentCapacity(kLabRoutedPc)) == 0x0A4D00FC);
static_assert(LabSegmentBroadcast(kLabSubnet1) == 0x0A4D2FFF && LabSegmentBroadcast(kLabSubnet2) == 0x0A4D3FFF);
