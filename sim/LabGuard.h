#pragma once

#include <string>

// True when this process runs inside the private network lab of scripts/netlab: its only
// interfaces are lo, lan0 and lan1, and lan0 carries the lab's PC address 10.77.0.1.
// Otherwise false, with the reason in why.
bool InsideNetworkLab(std::string* why = nullptr);

// Ends the process with a clear message on standard error unless InsideNetworkLab().
// Every network test and the simulator call it before they open a socket.
void RequireNetworkLab(const char* program);
