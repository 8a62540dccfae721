#pragma once

#include "sim/LabAddresses.h"

#include <map>
#include <string>
#include <vector>

// Command line of qvclock-sim.
namespace sim {

struct SimClock;

// Fault modes of one clock (--fault I=MODE[:ARG]); several may be combined.
struct ClockFaults {
    bool silent = false;     // answers nothing, applies nothing
    unsigned slowMs = 0;     // every answer delayed by this much
    bool crlf = false;       // CR LF line ends in every packet it sends
    bool dupMac = false;     // the MAC address of clock 1
    bool noOptional = false; // Response without CMDPort, DNSHostName, Announce, DNS1, DNS2
    bool otherType = false;  // another ProductType
    bool refuse = false;     // no TCP listener
    bool drop = false;       // TCP connections closed right after accept
    unsigned splitMs = 0;    // ClockStatus in two TCP segments this far apart (0 = whole)
    bool statusHead = false; // ClockStatus up to its PacketType line only, never the rest
    bool statusCut = false;  // the first half of a ClockStatus, then the connection closed
    bool reject = false;     // Rejection of every LoadConfiguration
    bool noFirmwareReply = false;
    // The connection is closed (or reset, RST) instead of answering this firmware batch of it,
    // counted from 1 (0 = never).
    unsigned closeBatch = 0;
    unsigned resetBatch = 0;
    bool foreign = false;    // a copy of each UDP answer from a foreign lab address first
    bool junk = false;       // junk datagrams to the scanner before the Response
    bool commandReply = false;  // answers a ClockCommand (which no clock should)
    bool eofReply = false;      // answers the firmware batch with the end-of-file record too
    bool early = false;         // sends a packet as soon as a connection is accepted
    bool notStatus = false;     // answers ClockQuery with a packet that is not a ClockStatus
    unsigned port = 0;          // command port other than 30998 (0 = default)
    std::string firmwareVer;    // firmware version other than the default (empty = default)
    std::string serialNum;      // serial number other than its own (empty = its own)
    std::string claimedIp;      // IPAddr its Response names instead of its own (empty = its own)
    std::string devName;        // device name other than its own, any bytes (empty = its own)
};

// An item clocks start with instead of their own (--set I[-J]=TAG:VALUE), as ApplyStatusItem
// takes it.
struct StartItem {
    int first = 0;  // clock numbers, 1-based, first <= last
    int last = 0;
    std::string tag;
    std::string value;
};

struct SimOptions {
    int clocks = 0;
    std::map<int, ClockFaults> faults;  // by clock number, 1-based
    std::vector<StartItem> items;       // applied in this order, after the faults
    std::string logPath;
    std::string firmwareDir;
    // Where clock 1's configuration dump is written at start (empty: nowhere).
    std::string dumpFile;
    unsigned restartMs = 1500;
    unsigned long long seed = 1;
    // 0: the one-segment lab; 1 or 2: that segment of the two-segment lab.
    int segment = 0;
    // 0, 1 or 2: that subnet of the routed lab (0 the PC's own segment, 1 and 2 behind the
    // router); -1: not the routed lab.
    int subnet = -1;
    // Discovery answers leave at most this many per millisecond, as on a real segment where
    // they queue on the wire (0 = all at once).
    unsigned answersPerMs = 20;
    bool help = false;
};

// Most clocks one process serves: the lab's /16 less the reserved addresses, rounded down.
inline constexpr int kMaxClocks = 60000;

// Where the clocks live, by --segment and --subnet.
const LabSegment& SimulatorSegment(const SimOptions& options);

// Sets the start items of the options that name clock.number on the clock.
void ApplyStartItems(const SimOptions& options, SimClock& clock);

// Parses argv; false with a message in error on a bad command line.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The help text; labCommand is the command that makes the network lab.
std::string SimUsage(const char* program, const std::string& labCommand);

}  // namespace sim
