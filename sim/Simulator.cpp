/*
 * Runs every simulated clock of the process on one UDP socket and one TCP listener per clock, all
 * driven by EventLoop callbacks. Start builds each clock from the options (faults first, then
 * start items), may write clock 1's dump, and opens the sockets; byAddress_ maps each clock's
 * address to its index and routes unicast datagrams, so a Change that moves a clock must update
 * it. A datagram goes through OnUdpEvent to OnDatagram, which picks target clocks by destination
 * address and acts by PacketType; replies go out through AnswerUdp or the discovery pacer to
 * SendUdp, which keeps a backlog while the socket would block. TCP input builds up per Connection
 * until ProcessInput splits it into XML packets and hex record lines; records get one reply per
 * quiet batch, and the end-of-file record finishes the image. Restart closes a clock's listener
 * and connections, marks it restarting (so it ignores packets) and reopens the listener after
 * restartMs.
 */
#include "sim/Simulator.h"

#include "protocol/ChangePacket.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"
#include "transfer/HexReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;
// No UDP payload reaches 65536 bytes, and the buffer is one byte larger, so recvmsg never
// truncates a datagram.
constexpr size_t kMaxDatagram = 65536;
// Both kernel queues are enlarged, because one broadcast request can draw an answer from every
// clock at once.
constexpr int kUdpBufferBytes = 4 * 1024 * 1024;
constexpr int kListenBacklog = 64;
// A command connection holds at most this much unframed input; more drops the connection.
constexpr size_t kMaxConnectionInput = 64 * 1024;
// Unsent output beyond this means the peer stopped reading.
constexpr size_t kMaxConnectionOutput = 1024 * 1024;
// Records arriving within this quiet time belong to one batch and get one reply.
constexpr unsigned kBatchQuietMs = 5;
// Time between the end-of-file record and the restart into the new image.
constexpr unsigned kImageRestartDelayMs = 100;
// Descriptors beyond one per clock: the UDP socket, the loop, the log, standard streams.
constexpr rlim_t kSpareDescriptors = 256;

// Firmware batches are answered with a single line, not an XML packet; the three XML packets are
// sent only by the early, cmdreply and notstatus fault modes.
const char* const kFirmwareAck = "OK\n";
const char* const kFirmwareNak = "ERR\n";
const char* const kEarlyPacket = "<XML>\n<PacketType>Hello</PacketType>\n</XML>\n";
const char* const kCommandReplyPacket = "<XML>\n<PacketType>Acknowledge</PacketType>\n</XML>\n";
const char* const kNotStatusPacket = "<XML>\n<PacketType>Busy</PacketType>\n</XML>\n";

// Formats host-order values as "a.b.c.d:port" for logs and messages.
std::string Endpoint(uint32_t address, unsigned port)
{
    return DottedIp(address) + ":" + std::to_string(port);
}

// Converts the address and port from network byte order first.
std::string Endpoint(const sockaddr_in& a)
{
    return Endpoint(ntohl(a.sin_addr.s_addr), ntohs(a.sin_port));
}

// Reads errno at the moment of the call, so it must run before anything else that may change
// errno.
std::string Errno()
{
    return std::strerror(errno);
}

// Asks for wanted descriptors. When the hard limit is too low it first tries to raise both limits
// to wanted, which needs privilege; otherwise, or if that fails, it raises the soft limit as far
// as the hard one allows. Example: wanted 2256 with soft 1024 and hard 4096 sets soft to 2256.
// Failures are ignored here; a later socket() or accept4() reports them.
void RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    if (limit.rlim_max < wanted) {
        rlimit raised{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Writes one line to stderr, tagged with the clock's 1-based number.
void WarnClock(const SimClock& clock, const std::string& text)
{
    std::fprintf(stderr, "qvclock-sim: clock %d: %s\n", clock.number, text.c_str());
}

}  // namespace

// Only stores references and the lab segment; no socket opens before Start.
Simulator::Simulator(const SimOptions& options, EventLoop& loop, PacketLog& log)
    : options_(options),
      segment_(SimulatorSegment(options)),
      loop_(loop),
      log_(log)
{
}

// Closes every connection, listener and the UDP socket that is still open; a listener of a refuse
// clock or of a restarting clock is -1 and is skipped.
Simulator::~Simulator()
{
    for (auto& [id, connection] : connections_)
        close(connection.fd);
    for (ClockRuntime& rt : clocks_) {
        if (rt.listenFd >= 0)
            close(rt.listenFd);
    }
    if (udpFd_ >= 0)
        close(udpFd_);
}

// Builds every clock, writes the dump, then opens the UDP socket and then the listeners. The first
// failure ends Start with error set; descriptors already opened stay with the object, and the
// destructor closes them.
bool Simulator::Start(std::string& error)
{
    // Two descriptors per clock (its listener plus room for a connection) and the spare ones:
    // 60000 clocks ask for 120256.
    RaiseDescriptorLimit(static_cast<rlim_t>(options_.clocks) * 2 + kSpareDescriptors);

    clocks_.resize(static_cast<size_t>(options_.clocks));
    for (int n = 1; n <= options_.clocks; ++n) {
        ClockRuntime& rt = clocks_[static_cast<size_t>(n - 1)];
        // The segment's netmask and gateway replace the MakeClock defaults, and the gateway also
        // serves as the first DNS server.
        rt.clock = MakeClock(n, LabClockAddress(segment_, n), options_.seed);
        rt.clock.network.subnetMask = segment_.netmask;
        rt.clock.network.gateway = segment_.gateway;
        rt.clock.network.dns1 = segment_.gateway;
        // Faults are applied after MakeClock so they override the generated identity and port.
        if (const auto it = options_.faults.find(n); it != options_.faults.end())
            rt.faults = it->second;
        if (rt.faults.otherType)
            rt.clock.identity.productType = kOtherProductType;
        if (rt.faults.port != 0)
            rt.clock.network.cmdPort = rt.faults.port;
        if (!rt.faults.firmwareVer.empty())
            rt.clock.identity.firmwareVer = rt.faults.firmwareVer;
        if (!rt.faults.serialNum.empty())
            rt.clock.identity.serialNum = rt.faults.serialNum;
        if (!rt.faults.devName.empty())
            rt.clock.identity.devName = rt.faults.devName;
        // clocks_[0] is already built because n counts upward; for clock 1 itself this copies its
        // own MAC.
        if (rt.faults.dupMac)
            rt.clock.identity.macAddr = clocks_[0].clock.identity.macAddr;
        // Start items are applied after the faults, so a --set FirmWareVer overrides a fw: fault.
        ApplyStartItems(options_, rt.clock);
        // byAddress_ is the lookup OnDatagram uses for unicast destinations and AddressFree uses
        // for taken addresses.
        byAddress_[rt.clock.network.ip] = static_cast<size_t>(n - 1);
    }
    // The dump is written before any socket opens and shows clock 1 after its faults and start
    // items; with a crlf fault on clock 1 it has CR LF line ends.
    if (!options_.dumpFile.empty() && !WriteDumpFile(error))
        return false;

    // A single listener failure aborts Start; a clock with the refuse fault has no listener and
    // counts as opened.
    if (!OpenUdp(error))
        return false;
    for (size_t i = 0; i < clocks_.size(); ++i) {
        if (!OpenListener(i, error))
            return false;
    }
    return true;
}

// Reports a failed open, a short write or a failed close as one error. The file is closed even
// after a short write.
bool Simulator::WriteDumpFile(std::string& error) const
{
    const std::string dump = LineEnds(0, DumpPacket(clocks_[0].clock));
    std::FILE* f = std::fopen(options_.dumpFile.c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(dump.data(), 1, dump.size(), f) == dump.size();
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        error = "cannot write " + options_.dumpFile + ": " + Errno();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------- UDP

bool Simulator::OpenUdp(std::string& error)
{
    // One socket bound to INADDR_ANY on the discovery port serves every clock. Only IP_PKTINFO is
    // required: it reports each datagram's destination address, which tells which clocks are
    // addressed, and it lets replies choose their source address. The results of the other options
    // are not checked.
    udpFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (udpFd_ < 0) {
        error = "UDP socket: " + Errno();
        return false;
    }
    const int on = 1;
    setsockopt(udpFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(udpFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(udpFd_, SOL_SOCKET, SO_RCVBUF, &kUdpBufferBytes, sizeof kUdpBufferBytes);
    setsockopt(udpFd_, SOL_SOCKET, SO_SNDBUF, &kUdpBufferBytes, sizeof kUdpBufferBytes);
    if (setsockopt(udpFd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        error = "IP_PKTINFO: " + Errno();
        return false;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(kDiscoveryPort));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(udpFd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = "bind 0.0.0.0:10004: " + Errno();
        return false;
    }
    // Watch returns 0 on failure; only read interest is asked for until a send would block.
    udpToken_ = loop_.Watch(udpFd_, EPOLLIN, [this](uint32_t events) { OnUdpEvent(events); });
    if (udpToken_ == 0) {
        error = "epoll: " + Errno();
        return false;
    }
    return true;
}

// On EPOLLOUT it sends backlog entries in order until one would block; an empty backlog drops
// write interest so the loop stops waking for it. It then reads datagrams until recvmsg fails,
// EAGAIN included.
void Simulator::OnUdpEvent(uint32_t events)
{
    if (events & EPOLLOUT) {
        while (!udpBacklog_.empty() && TrySendUdp(udpBacklog_.front()))
            udpBacklog_.pop_front();
        if (udpBacklog_.empty())
            loop_.Rewatch(udpToken_, EPOLLIN);
    }
    if (!(events & EPOLLIN))
        return;
    std::vector<char>& buffer = datagramBuffer_;
    // The buffer is a member so its size survives from call to call, and resize allocates only
    // once.
    buffer.resize(kMaxDatagram + 1);
    for (;;) {
        sockaddr_in peer{};
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(udpFd_, &msg, 0);
        if (n < 0)
            return;  // EAGAIN: drained
        // destination stays 0 when no IP_PKTINFO message arrives.
        uint32_t destination = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                // CMSG_DATA need not be aligned for in_pktinfo, so the data is copied out instead
                // of read in place.
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        OnDatagram(std::string_view(buffer.data(), static_cast<size_t>(n)), peer, destination);
    }
}

void Simulator::OnDatagram(std::string_view bytes, const sockaddr_in& peer, uint32_t destination)
{
    const PacketText packet(bytes);
    const std::string type = packet.Tag("PacketType").value_or("");

    std::vector<size_t> targets;
    const auto addressed = byAddress_.find(destination);
    const bool unicast = addressed != byAddress_.end();
    if (unicast) {
        targets.push_back(addressed->second);
    } else if (destination == kLimitedBroadcast || destination == LabSegmentBroadcast(segment_)) {
        targets.reserve(clocks_.size());
        for (size_t i = 0; i < clocks_.size(); ++i)
            targets.push_back(i);
    }
    // Clocks that take part: awake, not deaf, and for device packets identified by them.
    const bool change = type == "Change";
    // A Change names its clock by MAC address or serial number (requireBoth false) because it may
    // edit the other one; the other device packets need both.
    const bool devicePacket = change || type == "ReBoot" || type == "DumpConfiguration" || type == "LoadConfiguration";
    std::vector<size_t> active;
    for (size_t i : targets) {
        const ClockRuntime& rt = clocks_[i];
        if (rt.restarting || rt.faults.silent)
            continue;
        // A LoadConfiguration sent unicast to a clock it does not identify stays active so
        // HandleLoad can send a Rejection; a broadcast one is ignored by clocks it does not name.
        if (devicePacket && !Identifies(rt.clock, packet, !change)) {
            if (!(unicast && type == "LoadConfiguration"))  // answered with a Rejection below
                continue;
        }
        active.push_back(i);
    }

    // The log names the addressed clock for unicast, even if it ignored the packet, and the first
    // identified clock for a broadcast device packet; 0 otherwise.
    int logClock = 0;
    if (unicast)
        logClock = clocks_[addressed->second].clock.number;
    else if (devicePacket && !active.empty())
        logClock = clocks_[active.front()].clock.number;
    log_.Write(logClock, "udp", Endpoint(peer), Endpoint(destination, kDiscoveryPort), bytes);

    // Only a Request with the right vendor and product name is answered. The pacer is started only
    // when no tick is pending and some answers were queued; slow clocks and unlimited pacing send
    // without the queue.
    if (type == "Request") {
        if (!IsDiscoveryRequest(packet))
            return;
        for (size_t i : active)
            QueueDiscoveryAnswer(i, peer);
        if (pacerTimer_ == 0 && !discoveryQueue_.empty())
            PaceDiscoveryAnswers();
    } else if (change) {
        HandleChange(active, packet);
    } else if (type == "ReBoot") {
        // A ReBoot restarts each addressed clock at once.
        for (size_t i : active)
            Restart(i, 0);
    } else if (type == "DumpConfiguration") {
        for (size_t i : active) {
            // The foreign copy is clock i's dump with its name and intensity changed, so a
            // receiver that takes the copy for the clock's own dump shows values different from
            // the clock's.
            AnswerUdp(
                i, peer, [this, i] { return DumpPacket(clocks_[i].clock); },
                [this, i] {
                    SimClock other = clocks_[i].clock;
                    other.identity.devName = "FOREIGN";
                    other.settings.intensity = 1;
                    return DumpPacket(other);
                });
        }
    } else if (type == "LoadConfiguration") {
        HandleLoad(active, unicast, packet, peer);
    }
}

// Applies the Change clock by clock; a refused Change leaves that clock unchanged and is only
// warned about. byAddress_ is updated before the next clock in the loop, so AddressFree also
// counts an address taken earlier in the same packet.
void Simulator::HandleChange(const std::vector<size_t>& targets, const PacketText& packet)
{
    for (size_t i : targets) {
        ClockRuntime& rt = clocks_[i];
        const uint32_t oldAddress = rt.clock.network.ip;
        std::string why;
        if (!ApplyChange(rt.clock, packet, [this](uint32_t a) { return AddressFree(a); }, why)) {
            WarnClock(rt.clock, "Change refused: " + why);
            continue;
        }
        // The old key must go, or the old address would still route unicast datagrams to this
        // clock and still count as taken.
        if (rt.clock.network.ip != oldAddress) {
            byAddress_.erase(oldAddress);
            byAddress_[rt.clock.network.ip] = i;
        }
        // The restart closes the listener on the old address; the reopened listener binds the
        // current address and port.
        Restart(i, 0);
    }
}

void Simulator::HandleLoad(const std::vector<size_t>& targets, bool unicast, const PacketText& packet,
                           const sockaddr_in& peer)
{
    // The Sequence text is echoed in each reply, or left empty when the packet has none.
    const std::string sequence = packet.Tag("Sequence").value_or("");
    for (size_t i : targets) {
        ClockRuntime& rt = clocks_[i];
        bool confirmed = false;
        std::string why;
        // Identification is checked again because unicast packets that do not identify the clock
        // were let through in OnDatagram. ApplyConfiguration applies all items or none.
        if (rt.faults.reject)
            why = "rejects every load";
        else if (!Identifies(rt.clock, packet, true))
            why = "identification missing or not this clock's";
        else
            confirmed = ApplyConfiguration(rt.clock, packet, why);
        // Only unicast rejections are warned about.
        if (!confirmed && unicast)
            WarnClock(rt.clock, "LoadConfiguration rejected: " + why);
        // The decision is captured now, but the reply is built when it is sent, after any slow
        // delay, from the clock's state at that time. The foreign copy is always a Rejection.
        AnswerUdp(
            i, peer, [this, i, confirmed, sequence] { return LoadReplyPacket(clocks_[i].clock, confirmed, sequence); },
            [this, i, sequence] { return LoadReplyPacket(clocks_[i].clock, false, sequence); });
    }
}

// The IP_PKTINFO source address makes the datagram leave from d.from (the clock's or the foreign
// address) although the socket is bound to INADDR_ANY. Returns false only for a full send buffer,
// which the caller keeps queued; any other error is reported and the datagram dropped, so one bad
// destination cannot stall the backlog.
bool Simulator::TrySendUdp(const PendingDatagram& d)
{
    iovec iov{const_cast<char*>(d.bytes.data()), d.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&d.to);
    msg.msg_namelen = sizeof d.to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(d.from);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    if (sendmsg(udpFd_, &msg, MSG_DONTWAIT) >= 0)
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
        return false;
    std::fprintf(stderr, "qvclock-sim: send from %s to %s: %s\n", DottedIp(d.from).c_str(), Endpoint(d.to).c_str(),
                 Errno().c_str());
    return true;  // not retried
}

// Sends at once only when nothing is queued, so a new datagram never passes older ones waiting in
// the backlog. Write interest is added when the backlog goes from empty to non-empty and removed
// by OnUdpEvent when it drains.
void Simulator::SendUdp(uint32_t from, const sockaddr_in& to, std::string bytes)
{
    // Answers only ever go to the lab or to the loopback network.
    const uint32_t target = ntohl(to.sin_addr.s_addr);
    // Targets outside the lab network and the loopback network get nothing.
    if ((target & kLabNetmask) != kLabNetwork && !IsLoopbackAddress(target))
        return;
    PendingDatagram datagram{from, to, std::move(bytes)};
    if (udpBacklog_.empty() && TrySendUdp(datagram))
        return;
    if (udpBacklog_.empty())
        loop_.Rewatch(udpToken_, EPOLLIN | EPOLLOUT);
    udpBacklog_.push_back(std::move(datagram));
}

// For a clock with the crlf fault, adds CR before each LF that lacks one: "A\nB\r\n" becomes
// "A\r\nB\r\n". Other clocks get the text unchanged. The reserve assumes about one line end per 16
// bytes.
std::string Simulator::LineEnds(size_t clock, std::string bytes) const
{
    if (!clocks_[clock].faults.crlf)
        return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// Both packets are built when the send runs, after any slow delay, and nothing is sent if the
// clock is restarting by then. With the foreign fault the foreign copy leaves before the real
// answer.
void Simulator::AnswerUdp(size_t clock, const sockaddr_in& to, std::function<std::string()> make,
                          std::function<std::string()> makeForeign)
{
    auto send = [this, clock, to, make = std::move(make), makeForeign = std::move(makeForeign)] {
        const ClockRuntime& rt = clocks_[clock];
        if (rt.restarting)
            return;
        if (rt.faults.foreign && makeForeign)
            SendUdp(segment_.foreignAddress, to, LineEnds(clock, makeForeign()));
        SendUdp(rt.clock.network.ip, to, LineEnds(clock, make()));
    };
    const unsigned delay = clocks_[clock].faults.slowMs;
    if (delay == 0)
        send();
    else
        loop_.After(std::chrono::milliseconds(delay), std::move(send));
}

// Slow clocks bypass the pacer and answer after their delay unless restarting by then; with pacing
// off the answer leaves now; otherwise it waits in discoveryQueue_ for PaceDiscoveryAnswers.
void Simulator::QueueDiscoveryAnswer(size_t clock, const sockaddr_in& to)
{
    if (clocks_[clock].faults.slowMs != 0) {
        loop_.After(std::chrono::milliseconds(clocks_[clock].faults.slowMs), [this, clock, to] {
            if (!clocks_[clock].restarting)
                SendDiscoveryAnswer(clock, to);
        });
        return;
    }
    if (options_.answersPerMs == 0) {
        SendDiscoveryAnswer(clock, to);
        return;
    }
    discoveryQueue_.push_back({clock, to});
}

void Simulator::PaceDiscoveryAnswers()
{
    // Answers leave at answersPerMs per millisecond of real time since the queue started,
    // so a late tick catches up, but never more than a few milliseconds' worth at once.
    static constexpr unsigned kMaxCatchUpMs = 4;
    // pacerTimer_ is 0 here when no tick was pending, which starts a new run with its own start
    // time and count.
    const auto now = EventLoop::Clock::now();
    if (pacerTimer_ == 0) {
        pacerStart_ = now;
        pacerSent_ = 0;
    }
    // Cleared because the tick that called this has fired; it is set again below only while
    // answers remain.
    pacerTimer_ = 0;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - pacerStart_).count();
    // Example with 20 per ms: a tick at 9 ms elapsed, with 60 already sent, allows 20 × 10 = 200,
    // owes 140, and the cap lets 20 × 4 = 80 leave now. The inner min keeps the subtraction from
    // wrapping.
    const uint64_t allowed = static_cast<uint64_t>(options_.answersPerMs) * static_cast<uint64_t>(elapsedMs + 1);
    const uint64_t burst = std::min<uint64_t>(allowed - std::min(allowed, pacerSent_),
                                              static_cast<uint64_t>(options_.answersPerMs) * kMaxCatchUpMs);
    for (uint64_t sent = 0; sent < burst && !discoveryQueue_.empty(); ++sent) {
        const DiscoveryAnswer answer = discoveryQueue_.front();
        discoveryQueue_.pop_front();
        // An answer of a clock that began restarting counts toward the pace even though nothing is
        // sent.
        ++pacerSent_;
        if (!clocks_[answer.clock].restarting)
            SendDiscoveryAnswer(answer.clock, answer.to);
    }
    if (!discoveryQueue_.empty())
        pacerTimer_ = loop_.After(std::chrono::milliseconds(1), [this] { PaceDiscoveryAnswers(); });
}

// Junk datagrams leave before the Response, which goes out twice with the foreign fault, foreign
// copy first. A claim fault changes only the IPAddr the Response names; every datagram still
// leaves from the clock's own address. ParseFault checked the claimed text, so the value_or
// fallback keeps the real address only for text it did not check.
void Simulator::SendDiscoveryAnswer(size_t clock, const sockaddr_in& to)
{
    const ClockRuntime& rt = clocks_[clock];
    if (rt.faults.junk) {
        for (std::string& junk : JunkDatagrams(rt.clock))
            SendUdp(rt.clock.network.ip, to, std::move(junk));
    }
    SimClock claimed = rt.clock;
    if (!rt.faults.claimedIp.empty())
        claimed.network.ip = ParseIpv4(rt.faults.claimedIp).value_or(claimed.network.ip);
    const std::string response = LineEnds(clock, ResponsePacket(claimed, !rt.faults.noOptional));
    if (rt.faults.foreign)
        SendUdp(segment_.foreignAddress, to, response);
    SendUdp(rt.clock.network.ip, to, response);
}

// Builds five datagrams: 96 pseudo-random bytes, half of a real Response, a Response with a
// 3000-byte ProductName, a packet with misplaced tags, and an empty datagram.
std::vector<std::string> Simulator::JunkDatagrams(const SimClock& clock)
{
    static constexpr size_t kBinaryBytes = 96;
    static constexpr size_t kOversizedBytes = 3000;
    std::vector<std::string> junk;

    std::string binary(kBinaryBytes, '\0');
    // A linear congruential step seeded from the seed and the clock number, so a clock sends the
    // same bytes every time for a given seed.
    uint32_t x = static_cast<uint32_t>(options_.seed * 2654435761u + static_cast<unsigned>(clock.number));
    for (char& c : binary) {
        x = x * 1664525u + 1013904223u;  // any byte, NUL and 128-255 included
        c = static_cast<char>(x >> 24);
    }
    // The bytes start with '<' and have a NUL at index 10, so a reader that stops at the first NUL
    // sees a short text beginning like a tag.
    binary[0] = '<';
    binary[10] = '\0';
    junk.push_back(binary);

    const std::string response = ResponsePacket(clock, true);
    junk.push_back(response.substr(0, response.size() / 2));

    std::string oversized = "<XML>\n<PacketType>Response</PacketType>\n<ProductName>";
    oversized.append(kOversizedBytes, 'Z');
    oversized += "</ProductName>\n</XML>\n";
    junk.push_back(oversized);

    junk.push_back("<XML>\n<PacketType>Response<ProductName></PacketType>\nZEVuzUradaz</ProductName>\n"
                   "</MacAddr>\n<MacAddr>02:4D:JU:NK:00:00\n<ProductType><ProductType></ProductType>\n"
                   "<SerialNum>\n</XML>\n<XML>");
    junk.push_back(std::string());
    return junk;
}

// ---------------------------------------------------------------------------------- TCP

bool Simulator::OpenListener(size_t clock, std::string& error)
{
    // A refuse clock gets no listener and still counts as opened; listenFd stays -1, so
    // connections are refused. Otherwise the socket is bound to the clock's current address and
    // command port, which after a Change may be new ones.
    ClockRuntime& rt = clocks_[clock];
    if (rt.faults.refuse)
        return true;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "TCP socket for clock " + std::to_string(rt.clock.number) + ": " + Errno();
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(rt.clock.network.cmdPort));
    address.sin_addr.s_addr = htonl(rt.clock.network.ip);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0) {
        error = "listen on " + Endpoint(address) + ": " + Errno();
        close(fd);
        return false;
    }
    const uint64_t token = loop_.Watch(fd, EPOLLIN, [this, clock](uint32_t) { OnAccept(clock); });
    if (token == 0) {
        error = "epoll: " + Errno();
        close(fd);
        return false;
    }
    rt.listenFd = fd;
    rt.listenToken = token;
    return true;
}

// Does nothing when no listener is open, so restarting a clock that has none is harmless.
void Simulator::CloseListener(size_t clock)
{
    ClockRuntime& rt = clocks_[clock];
    if (rt.listenFd < 0)
        return;
    loop_.Unwatch(rt.listenToken);
    close(rt.listenFd);
    rt.listenFd = -1;
    rt.listenToken = 0;
}

// Accepts until accept4 fails, EAGAIN included. A drop clock closes each connection at once.
// TCP_NODELAY sends small writes, such as "OK" lines and the halves of a split status, without
// waiting to be coalesced.
void Simulator::OnAccept(size_t clock)
{
    ClockRuntime& rt = clocks_[clock];
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = accept4(rt.listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (rt.faults.drop) {
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        // The local endpoint is kept only for the log lines of this connection.
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);

        // Ids only grow, so a timer or callback left over for a closed connection never finds a
        // newer one under its id.
        const uint64_t id = nextConnectionId_++;
        const uint64_t token =
            loop_.Watch(fd, EPOLLIN | EPOLLRDHUP, [this, id](uint32_t events) { OnConnectionEvent(id, events); });
        if (token == 0) {
            close(fd);
            continue;
        }
        Connection& c = connections_[id];
        c.id = id;
        c.fd = fd;
        c.token = token;
        c.clock = clock;
        c.peer = Endpoint(peer);
        c.local = Endpoint(local);
        rt.connections.insert(id);
        // The early packet goes out before the peer sends anything.
        if (rt.faults.early)
            AnswerTcp(id, [] { return std::string(kEarlyPacket); }, false);
    }
}

// Returns null once the connection is closed; callers look it up again after any call that may
// close it.
Simulator::Connection* Simulator::FindConnection(uint64_t id)
{
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

// Write readiness is handled first, and the flush may close the connection. A hangup or error also
// goes on to recv, which then reports 0 or an error; reading goes on until EAGAIN.
void Simulator::OnConnectionEvent(uint64_t id, uint32_t events)
{
    Connection* c = FindConnection(id);
    if (!c)
        return;
    if (events & EPOLLOUT) {
        FlushTcp(*c);
        if (!(c = FindConnection(id)))
            return;
    }
    if (!(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            CloseConnection(id);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                CloseConnection(id);
            return;
        }
        const std::string_view segment(buffer, static_cast<size_t>(n));
        // Every received segment is logged before framing, even one that ends the connection.
        log_.Write(clocks_[c->clock].clock.number, "tcp", c->peer, c->local, segment);
        // Checked before appending, so buffered input never exceeds 64 KiB. ProcessInput removes
        // complete frames, so only unfinished input counts toward the limit.
        if (c->input.size() + segment.size() > kMaxConnectionInput) {
            WarnClock(clocks_[c->clock].clock, "connection from " + c->peer + " sent too much unframed data");
            CloseConnection(id);
            return;
        }
        c->input.append(segment);
        // Handling a packet may close the connection, so it is looked up again before the next
        // recv.
        ProcessInput(id);
        if (!(c = FindConnection(id)))
            return;
    }
}

// The stream mixes XML packets with hex record lines that start with ':', and the loop takes whole
// frames off the front until only an unfinished one is left. Example: "…</XML>\r\n" ends its
// packet after the LF; a buffer ending right after "</XML>" waits, since the next byte may be CR
// or LF. A byte after "</XML>" that is not LF is left for the next frame.
void Simulator::ProcessInput(uint64_t id)
{
    Connection* c = FindConnection(id);
    bool records = false;
    while (c && !c->input.empty()) {
        std::string& in = c->input;
        // Whatever precedes a packet or a record (line ends, noise) is skipped.
        const size_t start = in.find_first_of("<:");
        if (start == std::string::npos) {
            in.clear();
            break;
        }
        in.erase(0, start);
        // A record ends at LF; a trailing CR is removed before parsing.
        if (in[0] == ':') {
            const size_t end = in.find('\n');
            if (end == std::string::npos)
                break;  // the rest of the record is still on its way
            std::string line = in.substr(0, end);
            in.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            HandleRecordLine(*c, line);
            records = true;
            // After the end-of-file record FinishImage clears the input, so anything after it in
            // the buffer is dropped and no batch timer is set.
            if (c->imageDone) {
                FinishImage(id);
                return;
            }
            continue;
        }
        // A packet ends with "</XML>" and its line end.
        const size_t close = in.find("</XML>");
        if (close == std::string::npos)
            break;
        size_t end = close + 6;
        if (end < in.size() && in[end] == '\r')
            ++end;
        if (end >= in.size())
            break;  // wait for the line feed
        if (in[end] == '\n')
            ++end;
        const std::string packet = in.substr(0, end);
        in.erase(0, end);
        HandleTcpPacket(id, packet);
        // The packet handler may have closed the connection.
        c = FindConnection(id);
    }
    // The batch timer only concerns input that held records.
    if (!c || !records)
        return;
    // One reply per batch: wait until the records stop coming, and never inside a record.
    loop_.Cancel(c->batchTimer);
    c->batchTimer = 0;
    // Every chunk with records cancels the timer and starts a new 5 ms one, so a burst gets one
    // reply. While the buffer starts with an unfinished record no timer runs, and the next chunk
    // sets it.
    if (!c->input.empty() && c->input[0] == ':')
        return;
    c->batchTimer = loop_.After(std::chrono::milliseconds(kBatchQuietMs), [this, id] { FinishBatch(id); });
}

void Simulator::HandleRecordLine(Connection& c, std::string_view line)
{
    // Records up to 255 bytes long are accepted; type 1 is the end-of-file record.
    static constexpr unsigned kAnyRecordLength = 255;
    static constexpr uint32_t kEndOfFileType = 1;
    HexRecordInfo info;
    ++c.batchRecords;
    // A bad record marks both the batch and the whole image bad but is not added to the image;
    // later records are still read.
    if (ParseHexRecordText(line.data(), line.size(), info, kAnyRecordLength) != HexTextStatus::Ok) {
        c.batchBad = true;
        c.imageBad = true;
        // At most 80 characters of the record go into the warning.
        WarnClock(clocks_[c.clock].clock, "bad firmware record: " + std::string(line.substr(0, 80)));
        return;
    }
    // Good records build the image as text, one line each, ending in LF.
    c.image.append(line);
    c.image += '\n';
    if (info.type == kEndOfFileType)
        c.imageDone = true;
}

// Answers one batch after its 5 ms of quiet. batchesEnded counts from 1, so a closeBatch or
// resetBatch of 0 never matches: with fwclose:2 the first batch gets "OK" and the second closes
// the connection. The close fault is checked before the reset fault. Otherwise the reply is "ERR"
// if any record of the batch was bad, else "OK".
void Simulator::FinishBatch(uint64_t id)
{
    Connection* c = FindConnection(id);
    if (!c)
        return;
    c->batchTimer = 0;
    const bool bad = c->batchBad;
    c->batchRecords = 0;
    c->batchBad = false;
    const ClockFaults& faults = clocks_[c->clock].faults;
    ++c->batchesEnded;
    if (c->batchesEnded == faults.closeBatch) {
        CloseConnection(id);
        return;
    }
    if (c->batchesEnded == faults.resetBatch) {
        ResetConnection(id);
        return;
    }
    if (faults.noFirmwareReply || faults.silent)
        return;
    AnswerTcp(id, [bad] { return std::string(bad ? kFirmwareNak : kFirmwareAck); }, false);
}

// Runs right after the end-of-file record and cancels the batch timer, so the final batch gets no
// reply unless the clock has the eofReply fault. A bad image is answered with "ERR" and causes no
// restart. A good one is written to a ".part" file and renamed, so the ".hex" file appears only
// complete.
void Simulator::FinishImage(uint64_t id)
{
    Connection* c = FindConnection(id);
    const size_t clock = c->clock;
    ClockRuntime& rt = clocks_[clock];
    loop_.Cancel(c->batchTimer);
    c->batchTimer = 0;
    if (c->imageBad) {
        WarnClock(rt.clock, "firmware image discarded: it held a bad record");
        if (!rt.faults.noFirmwareReply && !rt.faults.silent)
            AnswerTcp(id, [] { return std::string(kFirmwareNak); }, false);
    } else if (!options_.firmwareDir.empty()) {
        const std::string path = options_.firmwareDir + "/clock" + std::to_string(rt.clock.number) + ".hex";
        const std::string partial = path + ".part";
        std::FILE* f = std::fopen(partial.c_str(), "wb");
        const bool written = f && std::fwrite(c->image.data(), 1, c->image.size(), f) == c->image.size();
        if (f && std::fclose(f) == 0 && written)
            std::rename(partial.c_str(), path.c_str());
        else
            WarnClock(rt.clock, "cannot write " + path + ": " + Errno());
    }
    // Decided before imageBad is reset below. A silent clock never restarts into a new image.
    const bool restart = !c->imageBad && !rt.faults.silent;
    if (rt.faults.eofReply && !rt.faults.silent)
        AnswerTcp(id, [] { return std::string(kFirmwareAck); }, false);
    // The image state and the input are cleared, so a second image on the same connection starts
    // fresh.
    c->image.clear();
    c->imageBad = false;
    c->imageDone = false;
    c->batchRecords = 0;
    c->batchBad = false;
    c->input.clear();
    // The delay lets the reply already queued leave before the restart closes the connection.
    if (restart)
        Restart(clock, kImageRestartDelayMs);
}

// A silent clock reads TCP packets and answers none. ClockQuery is answered with a status built at
// send time, and only that answer may be split or cut. ClockCommand is applied, and answered only
// with the cmdreply fault.
void Simulator::HandleTcpPacket(uint64_t id, std::string_view bytes)
{
    Connection* c = FindConnection(id);
    const size_t clock = c->clock;
    ClockRuntime& rt = clocks_[clock];
    if (rt.faults.silent)
        return;
    const PacketText packet(bytes);
    const std::string type = packet.Tag("PacketType").value_or("");
    if (type == "ClockQuery") {
        if (rt.faults.notStatus)
            AnswerTcp(id, [] { return std::string(kNotStatusPacket); }, false);
        else
            AnswerTcp(id, [this, clock] { return StatusPacket(clocks_[clock].clock, std::time(nullptr)); }, true);
    } else if (type == "ClockCommand") {
        ApplyClockCommand(rt.clock, packet, std::time(nullptr));
        if (rt.faults.commandReply)
            AnswerTcp(id, [] { return std::string(kCommandReplyPacket); }, false);
    }
}

// The status faults are applied in this order: statusHead, then statusCut, then split. With
// statusHead the bytes up to and including the line end after "</PacketType>" are sent (half the
// packet if there is none) and the connection stays open. The slow delay comes before all of them.
void Simulator::AnswerTcp(uint64_t id, std::function<std::string()> make, bool splittable)
{
    auto send = [this, id, make = std::move(make), splittable] {
        Connection* c = FindConnection(id);
        if (!c)
            return;
        const size_t clock = c->clock;
        const std::string bytes = LineEnds(clock, make());
        const ClockFaults& faults = clocks_[clock].faults;
        if (splittable && faults.statusHead) {
            const size_t typeEnd = bytes.find("</PacketType>");
            const size_t lineEnd = typeEnd == std::string::npos ? std::string::npos : bytes.find('\n', typeEnd);
            SendTcp(id, std::string_view(bytes).substr(0, lineEnd == std::string::npos ? bytes.size() / 2 : lineEnd + 1));
            return;
        }
        if (splittable && faults.statusCut) {
            SendTcp(id, std::string_view(bytes).substr(0, bytes.size() / 2));
            CloseConnection(id);
            return;
        }
        const unsigned pause = faults.splitMs;
        // Example: a 300-byte status with split:50 sends 150 bytes now and the other 150 after 50
        // ms; SendTcp does nothing if the connection closed in between.
        if (!splittable || pause == 0 || bytes.size() < 2) {
            SendTcp(id, bytes);
            return;
        }
        const size_t half = bytes.size() / 2;
        SendTcp(id, std::string_view(bytes).substr(0, half));
        std::string rest = bytes.substr(half);
        loop_.After(std::chrono::milliseconds(pause), [this, id, rest = std::move(rest)] { SendTcp(id, rest); });
    };
    const Connection* c = FindConnection(id);
    const unsigned delay = c ? clocks_[c->clock].faults.slowMs : 0;
    if (delay == 0)
        send();
    else
        loop_.After(std::chrono::milliseconds(delay), std::move(send));
}

// New bytes queue behind unsent output, so order is kept.
void Simulator::SendTcp(uint64_t id, std::string_view bytes)
{
    Connection* c = FindConnection(id);
    if (!c)
        return;
    c->output.append(bytes);
    FlushTcp(*c);
}

// Sends until the socket would block; MSG_NOSIGNAL makes a write to a closed peer fail with an
// error instead of raising SIGPIPE. Write interest is changed only when it differs from the state
// stored in c, so the connection is not re-registered on every send.
void Simulator::FlushTcp(Connection& c)
{
    while (!c.output.empty()) {
        const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            CloseConnection(c.id);
            return;
        }
        c.output.erase(0, static_cast<size_t>(n));
    }
    // More than 1 MiB left unsent closes the connection.
    if (c.output.size() > kMaxConnectionOutput) {
        CloseConnection(c.id);
        return;
    }
    const bool wantWrite = !c.output.empty();
    if (wantWrite != c.wantWrite) {
        c.wantWrite = wantWrite;
        loop_.Rewatch(c.token, EPOLLIN | EPOLLRDHUP | (wantWrite ? EPOLLOUT : 0u));
    }
}

// Removes the connection from the loop, its batch timer, the clock's set and connections_; any
// Connection reference to it is invalid afterwards.
void Simulator::CloseConnection(uint64_t id)
{
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    loop_.Unwatch(c.token);
    loop_.Cancel(c.batchTimer);
    close(c.fd);
    clocks_[c.clock].connections.erase(id);
    connections_.erase(it);
}

void Simulator::ResetConnection(uint64_t id)
{
    Connection* c = FindConnection(id);
    if (!c)
        return;
    // A zero linger time makes the close send RST.
    const linger abort{1, 0};
    // The linger option applies to the close inside CloseConnection.
    setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    CloseConnection(id);
}

// ------------------------------------------------------------------------------- restart

void Simulator::Restart(size_t clock, unsigned delayMs)
{
    // A new restart cancels a pending one. With no delay, or while the clock is already down, the
    // clock goes down at once and a restart during the down time begins a new full restartMs.
    // While restarting is set, OnDatagram skips the clock and pending answers are dropped.
    ClockRuntime& rt = clocks_[clock];
    loop_.Cancel(rt.restartTimer);
    auto finish = [this, clock] {
        ClockRuntime& r = clocks_[clock];
        r.restartTimer = 0;
        CloseListener(clock);
        // The set is copied because CloseConnection erases ids from it while the loop runs.
        const std::set<uint64_t> open = r.connections;
        for (uint64_t id : open)
            CloseConnection(id);
        r.restarting = true;
        r.restartTimer = loop_.After(std::chrono::milliseconds(options_.restartMs), [this, clock] {
            ClockRuntime& up = clocks_[clock];
            up.restartTimer = 0;
            up.restarting = false;
            std::string error;
            // If the listener cannot reopen, the clock only warns and answers UDP packets without
            // TCP.
            if (!OpenListener(clock, error))
                WarnClock(up.clock, "after restart: " + error);
        });
    };
    if (delayMs == 0 || rt.restarting) {
        finish();
        return;
    }
    rt.restartTimer = loop_.After(std::chrono::milliseconds(delayMs), std::move(finish));
}

bool Simulator::AddressFree(uint32_t address) const
{
    // An address is free when it lies in the clock segment and is none of the PC, gateway, link or
    // foreign addresses, nor a clock's current address.
    return (address & segment_.netmask) == segment_.network && address != segment_.pcAddress
           && address != segment_.gateway && address != segment_.linkAddress && address != segment_.foreignAddress
           && byAddress_.count(address) == 0;
}

}  // namespace sim
