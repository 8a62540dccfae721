/*
 * Test-side network helpers for the simulator's lab tests: UDP and TCP probes over POSIX sockets,
 * builders for the clocks' packets, and readers of their tags and date texts. UdpProbe sends
 * requests, including broadcasts, and collects the answers by first waiting under kArrivalLimit
 * for an expected count, then until a quiet spell passes. TcpProbe connects once in its
 * constructor; after a failed connect its calls return false or nothing. ChangePacket builds on
 * LineTag, which reads tags through the utility's own TagValue, so the tests read packets the way
 * the utility does.
 */
#include "tests/sim/SimWire.h"

#include "protocol/TagCodec.h"
#include "tests/support/SimProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// A large receive buffer keeps the kernel from dropping answers when many clocks reply to one
// broadcast at once.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

bool WaitReadable(int fd, Ms timeout)
{
    pollfd p{fd, POLLIN, 0};
    // poll returns 0 on time-out and -1 on error, and both count as not readable.
    return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

// Returns 0 when either text fails to parse. timegm reads the fields as UTC, so the difference of
// two readings is free of host zone and daylight saving; for example, "12/31/2025" "23:59:59" to
// "01/01/2026" "00:00:01" gives 2.
long long CivilSeconds(const std::string& date, const std::string& time)
{
    std::tm tm{};
    if (std::sscanf(date.c_str(), "%d/%d/%d", &tm.tm_mon, &tm.tm_mday, &tm.tm_year) != 3
        || std::sscanf(time.c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3)
        return 0;
    // struct tm counts months from 0 and years from 1900.
    tm.tm_mon -= 1;
    tm.tm_year -= 1900;
    return static_cast<long long>(timegm(&tm));
}

}  // namespace

UdpProbe::UdpProbe() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
}

UdpProbe::~UdpProbe()
{
    if (fd_ >= 0)
        close(fd_);
}

bool UdpProbe::SendTo(const std::string& address, const std::string& bytes, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Returns false for anything that is not a dotted IPv4 address, so no datagram goes out.
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        return false;
    // Success means the whole datagram was sent, not just part of it.
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
           == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> UdpProbe::Receive(Ms timeout)
{
    if (!WaitReadable(fd_, timeout))
        return std::nullopt;
    // 65536 bytes is more than any UDP payload can hold, so no datagram is truncated.
    std::string buffer(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0)
        return std::nullopt;
    Datagram d;
    // buffer was filled only up to n bytes, so only those bytes are kept.
    d.bytes = buffer.substr(0, static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = text;
    d.port = ntohs(from.sin_port);
    d.at = std::chrono::steady_clock::now();
    return d;
}

std::vector<Datagram> UdpProbe::ReceiveUntilQuiet(Ms quiet)
{
    std::vector<Datagram> all;
    // Each wait starts over after every datagram, so the loop ends only after a full quiet spell
    // with nothing arriving.
    while (auto d = Receive(quiet))
        all.push_back(std::move(*d));
    return all;
}

std::vector<Datagram> UdpProbe::ReceiveAtLeast(size_t count, Ms quiet)
{
    // One deadline covers the whole loop; for example, with count 3 the third datagram must arrive
    // within kArrivalLimit of the call, not of the second datagram.
    const auto deadline = std::chrono::steady_clock::now() + kArrivalLimit;
    std::vector<Datagram> all;
    while (all.size() < count) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= Ms(0))
            break;
        auto d = Receive(left);
        if (!d)
            break;
        all.push_back(std::move(*d));
    }
    // Drains whatever follows even after the count is reached, so callers comparing sets also see
    // answers that should not have come.
    for (Datagram& d : ReceiveUntilQuiet(quiet))
        all.push_back(std::move(d));
    return all;
}

TcpProbe::TcpProbe(const std::string& address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // On failure, errno is kept in error_ and fd_ stays -1, so Connected() is false and later
    // calls return nothing.
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error_ = errno;
        close(fd);
        return;
    }
    fd_ = fd;
}

TcpProbe::~TcpProbe()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TcpProbe::Send(const std::string& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed peer into a failed return instead of a SIGPIPE that
    // would end the test process.
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> TcpProbe::ReceiveOnce(Ms timeout)
{
    if (fd_ < 0 || !WaitReadable(fd_, timeout))
        return std::nullopt;
    std::string buffer(65536, '\0');
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    // A receive error and an orderly close both return "", which callers read as the peer having
    // closed.
    if (n <= 0)
        return std::string();
    return buffer.substr(0, static_cast<size_t>(n));
}

std::string TcpProbe::ReceiveUntilQuiet(Ms quiet)
{
    std::string all;
    for (;;) {
        const auto chunk = ReceiveOnce(quiet);
        if (!chunk || chunk->empty())
            return all;
        all += *chunk;
    }
}

std::string TcpProbe::ReceiveAnswer(Ms quiet)
{
    // The first bytes may take up to kArrivalLimit; after them only the shorter quiet spell
    // applies.
    const auto first = ReceiveOnce(kArrivalLimit);
    if (!first || first->empty())
        return "";
    return *first + ReceiveUntilQuiet(quiet);
}

std::string TcpProbe::ReceiveUntilEnding(const std::string& ending, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    // Stops once the received text ends with the ending; for example, with ending "OK" the text
    // "xxOK" stops the loop, while "OKxx" keeps waiting.
    while (all.size() < ending.size() || all.compare(all.size() - ending.size(), ending.size(), ending) != 0) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= Ms(0))
            break;
        const auto chunk = ReceiveOnce(left);
        if (!chunk || chunk->empty())
            break;
        all += *chunk;
    }
    return all;
}

bool TcpProbe::ClosedByPeer(Ms timeout)
{
    const std::optional<int> ending = PeerEnding(timeout);
    return ending && (*ending == 0 || *ending == ECONNRESET);
}

std::optional<int> TcpProbe::PeerEnding(Ms timeout)
{
    if (fd_ < 0 || !WaitReadable(fd_, timeout))
        return std::nullopt;
    char c = 0;
    // A byte that arrives is consumed and yields nothing, so a peer that sends data is not taken
    // for a closed one.
    const ssize_t n = recv(fd_, &c, 1, 0);
    if (n > 0)
        return std::nullopt;
    // errno is read right after recv, before any other call can overwrite it.
    return n == 0 ? 0 : errno;
}

std::string MakePacket(const std::string& type, const std::vector<std::pair<std::string, std::string>>& tags)
{
    std::string packet = "<XML>\n<PacketType>" + type + "</PacketType>\n";
    // Values are inserted as they are given, one tag per line, each close tag followed by a line
    // feed as LineTag expects.
    for (const auto& [name, value] : tags)
        packet += "<" + name + ">" + value + "</" + name + ">\n";
    return packet + "</XML>\n";
}

std::string RequestPacket()
{
    return MakePacket("Request", {{"VendorName", "Velorand"}, {"ProductName", "ZEVuzUradaz"}});
}

std::string ChangePacket(const std::string& response, const std::vector<std::pair<std::string, std::string>>& replace)
{
    // The tags follow a fixed order; any tag missing from the Response is sent with an empty
    // value.
    std::vector<std::pair<std::string, std::string>> tags{{"VendorName", "Velorand"}};
    for (const char* name : {"ProductName", "ProductType", "MacAddr", "SerialNum", "DevName", "IPAddr", "CMDPort",
                             "SubnetMask", "Gateway", "DHCP", "DNS1", "DNS2", "DNSHostName", "Announce"})
        tags.emplace_back(name, LineTag(response, name).value_or(""));
    // A replaced name overwrites every entry with that name, and a name not among the copied tags
    // is appended at the end.
    for (const auto& [name, value] : replace) {
        bool found = false;
        for (auto& tag : tags) {
            if (tag.first == name) {
                tag.second = value;
                found = true;
            }
        }
        if (!found)
            tags.emplace_back(name, value);
    }
    return MakePacket("Change", tags);
}

std::optional<std::string> LineTag(const std::string& packet, const std::string& name)
{
    char value[kTagValueSize];
    const std::string open = "<" + name + ">";
    // The close tag includes its line feed, so a value whose close tag is not followed by "\n"
    // reads as absent.
    const std::string close = "</" + name + ">\n";
    if (!TagValue(open.c_str(), close.c_str(), packet.c_str(), static_cast<unsigned>(packet.size()), value))
        return std::nullopt;
    return std::string(value);
}

bool IsValidClockResponse(const std::string& packet)
{
    // An absent tag is an empty optional, which never equals a string, so a missing tag also fails
    // these checks.
    if (LineTag(packet, "PacketType") != "Response" || LineTag(packet, "ProductName") != "ZEVuzUradaz"
        || LineTag(packet, "ProductType") != "ZIZIZAduza")
        return false;
    for (const char* name : {"MacAddr", "SerialNum", "FirmWareVer", "IPAddr", "DevName", "DHCP", "SubnetMask", "Gateway"}) {
        if (!LineTag(packet, name))
            return false;
    }
    return true;
}

long long ClockSecondsBetween(const std::string& dateA, const std::string& timeA, const std::string& dateB,
                              const std::string& timeB)
{
    return CivilSeconds(dateB, timeB) - CivilSeconds(dateA, timeA);
}

std::pair<std::string, std::string> HostLocalDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[32];
    char time[32];
    // The output uses the "MM/DD/YYYY" and "hh:mm:ss" forms that CivilSeconds parses, taken in the
    // host's local zone.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {date, time};
}
