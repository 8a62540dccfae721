#pragma once

#include <string>

// Where in the private network lab of scripts/netlab this process runs; each place has
// exactly these interfaces, carrying these addresses.
//   OneSegment     the one-segment lab: lo, lan0 and lan1, lan0 carrying 10.77.0.1;
//   TwoSegmentPc   the PC of the two-segment lab: lo, lan0 (10.77.0.1) and lan2 (10.77.128.1);
//   Segment1/2     the clocks' namespace of a segment: lo and lan1 (10.77.0.2) or lan3 (10.77.128.2);
//   RoutedPc       the PC of the routed lab: lo and lan0 (10.77.0.1);
//   Router         the routed lab's router: lo, rt0 (10.77.0.254), rt1 (10.77.32.1), rt2 (10.77.48.1);
//   Subnet1/2      the clocks' namespace of a routed subnet: lo and sub1 (10.77.32.2) or sub2 (10.77.48.2).
enum class LabPlace { Outside, OneSegment, TwoSegmentPc, Segment1, Segment2, RoutedPc, Router, Subnet1, Subnet2 };

// The place, or Outside with the reason in why.
LabPlace NetworkLabPlace(std::string* why = nullptr);

// True where the utility and the network tests may run: the one-segment lab or the PC of
// the two-segment or the routed lab. Otherwise false, with the reason in why.
bool InsideNetworkLab(std::string* why = nullptr);

// Ends the process with a clear message on standard error unless InsideNetworkLab().
// Every network test calls it before it opens a socket.
void RequireNetworkLab(const char* program);

// Moves this process into the clocks' namespace of segment 1 or 2 of the two-segment lab
// (scripts/netlab --segments 2 names it in QV_NETLAB_SEGMENT<N>) and checks that it is one;
// false with the reason in why.
bool EnterLabSegment(int segment, std::string* why);

// Moves this process into the clocks' namespace of subnet 1 or 2 of the routed lab
// (scripts/netlab --routed names it in QV_NETLAB_SUBNET<N>) and checks that it is one;
// false with the reason in why.
bool EnterLabSubnet(int subnet, std::string* why);

// The simulator's guard. Without a subnet (-1): segment 0 wants the one-segment lab, 1 or 2
// that segment's clock namespace, which it enters. Subnet 0 wants the PC of the routed lab,
// 1 or 2 that subnet's clock namespace, which it enters. Ends the process with a clear
// message otherwise, which names labCommand as the way to run it and then adds `hint` as a
// line of its own when not empty.
void RequireSimulatorPlace(const char* program, int segment, int subnet, const std::string& labCommand,
                           const std::string& hint = {});
