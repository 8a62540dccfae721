#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Raw sockets and packet texts for the simulator's own tests (inside the network lab).

using Ms = std::chrono::milliseconds;

struct Datagram {
    std::string bytes;
    std::string from;  // dotted address
    uint16_t port = 0;
    std::chrono::steady_clock::time_point at;
};

// The addresses the datagrams came from.
inline std::set<std::string> Senders(const std::vector<Datagram>& datagrams)
{
    std::set<std::string> senders;
    for (const Datagram& d : datagrams)
        senders.insert(d.from);
    return senders;
}

// A UDP socket on an ephemeral port of the PC side, allowed to broadcast.
class UdpProbe final {
public:
    UdpProbe();
    ~UdpProbe();
    UdpProbe(const UdpProbe&) = delete;
    UdpProbe& operator=(const UdpProbe&) = delete;

    bool SendTo(const std::string& address, const std::string& bytes, uint16_t port = 10004);
    bool Broadcast(const std::string& bytes) { return SendTo("255.255.255.255", bytes); }
    std::optional<Datagram> Receive(Ms timeout);
    // Everything that arrives until nothing came for `quiet`.
    std::vector<Datagram> ReceiveUntilQuiet(Ms quiet);
    // What must come: waits up to kArrivalLimit for `count` datagrams, then takes whatever
    // follows until nothing came for `quiet`.
    std::vector<Datagram> ReceiveAtLeast(size_t count, Ms quiet);

private:
    int fd_ = -1;
};

// A TCP connection to a clock.
class TcpProbe final {
public:
    TcpProbe(const std::string& address, uint16_t port);
    ~TcpProbe();
    TcpProbe(const TcpProbe&) = delete;
    TcpProbe& operator=(const TcpProbe&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int ConnectError() const { return error_; }  // errno of a failed connect
    bool Send(const std::string& bytes);
    // One receive: the bytes, "" when the peer closed, nothing on time-out.
    std::optional<std::string> ReceiveOnce(Ms timeout);
    // Everything until nothing came for `quiet` (or the peer closed).
    std::string ReceiveUntilQuiet(Ms quiet);
    // An answer that must come: waits up to kArrivalLimit for its first bytes, then takes
    // whatever follows until nothing came for `quiet` (or the peer closed).
    std::string ReceiveAnswer(Ms quiet);
    // Everything until what arrived ends with `ending` (or the time-out, or the peer's close).
    std::string ReceiveUntilEnding(const std::string& ending, Ms timeout);
    // Waits for the peer's close (end of stream or reset); false on time-out or data.
    bool ClosedByPeer(Ms timeout);
    // Waits for the peer's close: 0 for an end of stream, the errno of a reset (ECONNRESET);
    // nothing on time-out or data.
    std::optional<int> PeerEnding(Ms timeout);

private:
    int fd_ = -1;
    int error_ = 0;
};

// "<XML>\n<PacketType>type</PacketType>\n" + "<Tag>value</Tag>\n" per tag + "</XML>\n".
std::string MakePacket(const std::string& type, const std::vector<std::pair<std::string, std::string>>& tags);
std::string RequestPacket();
// A Change that gives the clock of a Response its own settings but those replaced (a tag
// not in the Response is added).
std::string ChangePacket(const std::string& response,
                         const std::vector<std::pair<std::string, std::string>>& replace);

// Value of <name> read as the utility's scanner reads it (close tag with its line feed).
std::optional<std::string> LineTag(const std::string& packet, const std::string& name);

// The utility's discovery rules: PacketType, ProductName, ProductType and every required tag
// present with a line feed after its close tag.
bool IsValidClockResponse(const std::string& packet);

// Seconds between two "MM/DD/YYYY" "hh:mm:ss" clock readings (b - a).
long long ClockSecondsBetween(const std::string& dateA, const std::string& timeA, const std::string& dateB,
                              const std::string& timeB);
// The host's local date and time in the clock's formats.
std::pair<std::string, std::string> HostLocalDateTime();
