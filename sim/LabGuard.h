#pragma once

#include <string>

// Where in the private network lab of scripts/netlab this process runs.
//   OneSegment     the one-segment lab: only lo, lan0 and lan1, lan0 carrying 10.77.0.1;
//   TwoSegmentPc   the PC of the two-segment lab: only lo, lan0 (10.77.0.1) and lan2 (10.77.128.1);
//   Segment1/2     the clocks' namespace of a segment: only lo and lan1 (10.77.0.2) or lan3 (10.77.128.2).
enum class LabPlace { Outside, OneSegment, TwoSegmentPc, Segment1, Segment2 };

// The place, or Outside with the reason in why.
LabPlace NetworkLabPlace(std::string* why = nullptr);

// True where the utility and the network tests may run: the one-segment lab or the PC of
// the two-segment lab. Otherwise false, with the reason in why.
bool InsideNetworkLab(std::string* why = nullptr);

// Ends the process with a clear message on standard error unless InsideNetworkLab().
// Every network test calls it before it opens a socket.
void RequireNetworkLab(const char* program);

// Moves this process into the clocks' namespace of segment 1 or 2 of the two-segment lab
// (scripts/netlab --segments 2 names it in QV_NETLAB_SEGMENT<N>) and checks that it is one;
// false with the reason in why.
bool EnterLabSegment(int segment, std::string* why);

// The simulator's guard: segment 0 wants the one-segment lab, 1 or 2 that segment's clock
// namespace, which it enters. Ends the process with a clear message otherwise, which names
// labCommand as the way to run it and then adds `hint` as a line of its own when not empty.
void RequireSimulatorPlace(const char* program, int segment, const std::string& labCommand,
                           const std::string& hint = {});
