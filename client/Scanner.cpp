#include "client/Scanner.h"

#include "client/EngineReports.h"
#include "platform/core/HostInfo.h"
#include "platform/core/Sockets.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "protocol/Types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Set as the scan always has; the receives never wait.
constexpr int kReceiveTimeoutMs = 1000;
// Datagrams read in one go before the event loop has its turn again.
constexpr int kReadsPerWake = 256;
// How often the unicast sweep sends what its rate allows.
constexpr int kSweepIntervalMs = 5;

}  // namespace

Scanner::Scanner(CoreServices services, EngineReports& reports, const EngineTags& tags)
    : services_(services), reports_(reports), tag_(tags.scan)
{
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    sweepTimer_.callOnTimeout([this] {
        if (!SendDue())
            sweepTimer_.stop();
    });
}

Scanner::~Scanner() = default;

bool Scanner::Fail(const char* text)
{
    reports_.Progress(tag_, text);
    reports_.Box(tag_, text, "SOCKET ERROR", MB_OK | MB_ICONERROR);
    if (socket_)
        socket_->Close();
    state_ = ScanState::Failed;
    figures_.ended = std::chrono::steady_clock::now();
    if (onEnded)
        onEnded(state_);
    return false;
}

bool Scanner::Start(const std::string& productName, unsigned port)
{
    records_.clear();
    macs_.clear();
    sentOn_.clear();
    countdown_ = 0;
    figures_ = ScanFigures{};
    figures_.started = figures_.lastAccepted = figures_.ended = std::chrono::steady_clock::now();
    state_ = ScanState::Sending;

    reports_.Progress(tag_, "Entry!");
    socket_ = services_.sockets.Datagram();
    if (!socket_->Create())
        return Fail("Error Creating Socket!");
    reports_.Progress(tag_, "Socket Create Ok!");
    if (!socket_->SetBroadcast(true))
        return Fail("Set Socket Option BROADCAST Failed!");
    reports_.Progress(tag_, "Set Socket Option BROADCAST Ok!");
    if (!socket_->SetReceiveTimeout(kReceiveTimeoutMs))
        return Fail("Set Socket Option RECEIVE TIMEOUT Failed!");
    reports_.Progress(tag_, "Set Socket Option RECEIVE TIMEOUT Ok!");

    // A larger queue keeps the kernel from dropping answers that arrive together; the scan
    // works without it, so a refusal is not an error.
    socket_->SetReceiveBufferSize(kReceiveBufferBytes);
    figures_.receiveBufferBytes = socket_->ReceiveBufferSize();
    // Where each answer comes in, so that the record keeps its interface; without it the
    // routing table serves the device later, so a refusal is not an error.
    socket_->SetPacketInfo(true);

    // A PC may sit on several networks (a laptop's Wi-Fi holds the default route, its wired
    // port the clocks' switch), and a broadcast leaves through one interface only: the same
    // Request goes out of every interface that is up and can broadcast. A send that fails
    // costs that interface alone; it is logged without a box.
    request_ = BuildDiscoveryRequest(productName);
    port_ = port;
    const std::string& request = request_;
    const int length = static_cast<int>(request.size());
    listed_.clear();
    if (!services_.host.Ipv4Interfaces(listed_))
        listed_.clear();
    std::string sentNames;
    for (const NetInterface& i : BroadcastInterfaces(listed_)) {
        if (!broadcast_)
            break;
        if (!interfaceNames_.empty()
            && std::find(interfaceNames_.begin(), interfaceNames_.end(), i.name) == interfaceNames_.end())
            continue;
        const int sent = socket_->SendToThrough(request.data(), length, kLimitedBroadcastAddress, port, i.name);
        if (sent == length) {
            sentOn_.push_back(i);
            sentNames += (sentNames.empty() ? "" : ", ") + i.name;
            continue;
        }
        const std::string why = sent < 0 ? std::system_category().message(socket_->LastError())
                                         : std::to_string(sent) + " of " + std::to_string(length) + " bytes sent";
        reports_.Log(tag_, "Send Discovery Packet Failed On " + i.name + ": " + why + "!");
    }
    // Subnet-directed broadcasts go where the routing table sends them.
    bool rangeSent = false;
    for (const ScanRange& r : ranges_) {
        if (!r.directed)
            continue;
        const int sent = socket_->SendTo(request.data(), length, DottedIp(r.broadcast), port);
        if (sent == length) {
            rangeSent = true;
            reports_.Log(tag_, "Discovery Packet Sent To " + DottedIp(r.broadcast) + " (" + r.text + ")");
        } else {
            reports_.Log(tag_, "Send Discovery Packet Failed To " + DottedIp(r.broadcast) + " (" + r.text
                                   + "): " + std::system_category().message(socket_->LastError()) + "!");
        }
    }
    const bool sweeping = std::any_of(ranges_.begin(), ranges_.end(), [](const ScanRange& r) { return !r.directed; });
    if (sentOn_.empty() && !rangeSent && !sweeping)
        return Fail("Send Discovery Packet Failed!");
    reports_.Progress(tag_, "Sent Discovery Packet Ok!");
    if (!sentOn_.empty())
        reports_.Log(tag_, "Discovery Packet Sent On: " + sentNames);

    countdown_ = countdownTicks_;
    state_ = ScanState::Listening;
    socket_->WatchReadable([this] { OnReadable(); });
    if (!ownerTicks_)
        ticks_.Start();
    sweepRange_ = 0;
    sweepNext_ = 0;
    swept_ = 0;
    if (sweeping) {
        sweepClock_.start();
        if (SendDue())
            sweepTimer_.start(kSweepIntervalMs);
    }
    return true;
}

bool Scanner::SendDue()
{
    if (state_ != ScanState::Listening)
        return false;
    // As many as the rate allows since the sweep began (the first at once).
    const uint64_t due =
        static_cast<uint64_t>(sweepClock_.nsecsElapsed()) * static_cast<uint64_t>(rate_) / 1000000000u + 1;
    const int length = static_cast<int>(request_.size());
    while (swept_ < due && sweepRange_ < ranges_.size()) {
        const ScanRange& r = ranges_[sweepRange_];
        if (r.directed || r.first + sweepNext_ > r.last) {
            if (!r.directed)
                reports_.Log(tag_, "Discovery Packet Sent To " + std::to_string(r.Size()) + " Addresses Of " + r.text);
            ++sweepRange_;
            sweepNext_ = 0;
            continue;
        }
        const uint32_t address = static_cast<uint32_t>(r.first + sweepNext_++);
        // A send that fails costs that address alone (no route, a full queue): the sweep goes on.
        socket_->SendTo(request_.data(), length, DottedIp(address), port_);
        ++swept_;
        // The end rule counts from the last send as from the last new answer.
        countdown_ = countdownTicks_;
    }
    return sweepRange_ < ranges_.size();
}

const ScanRange* Scanner::RangeOf(uint32_t address) const
{
    if (OnInterfaceNetwork(address, sentOn_))
        return nullptr;
    for (const ScanRange& r : ranges_) {
        if (r.Holds(address))
            return &r;
    }
    return nullptr;
}

void Scanner::OnReadable()
{
    // One byte more than a datagram may fill, so that the text always ends in a NUL.
    char buffer[kDiscoveryReceiveSize + 1];
    const KnownMac known = [this](const std::string& mac) { return Knows(mac); };
    for (int i = 0; i < kReadsPerWake && state_ == ScanState::Listening; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        DatagramArrival arrival;
        uint32_t from = 0;
        const int received =
            socket_->ReceiveNow(buffer, static_cast<int>(kDiscoveryReceiveSize), &from, nullptr, &arrival);
        if (received < 0) {
            const int error = socket_->LastError();
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            continue;  // a datagram too long, or a failed receive: dropped
        }
        DeviceRecord record;
        // A clock heard on two interfaces answers twice with one MacAddr: the second is
        // dropped like any repeated MAC.
        if (!ParseDiscoveryResponse(buffer, static_cast<size_t>(received), known, record))
            continue;
        // A device beyond the local segments is the range's; one on them, the interface's.
        const ScanRange* range = RangeOf(from);
        if (range)
            record.Range = range->text;
        else
            record.Interface = InterfaceOfAnswer(arrival.interfaceIndex, arrival.localAddress, sentOn_);
        countdown_ = countdownTicks_;
        figures_.lastAccepted = std::chrono::steady_clock::now();
        macs_.insert(record.MacAddr);
        records_.push_back(std::move(record));
        if (onRecord)
            onRecord(records_.back());
    }
}

void Scanner::Tick()
{
    if (state_ != ScanState::Listening || countdown_ == 0)
        return;
    if (--countdown_ == 0)
        End();
}

void Scanner::Stop()
{
    if (state_ == ScanState::Listening)
        End();
}

void Scanner::End()
{
    ticks_.Stop();
    sweepTimer_.stop();
    socket_->WatchReadable({});
    figures_.ended = std::chrono::steady_clock::now();
    figures_.found = static_cast<int>(records_.size());
    state_ = ScanState::Ended;
    reports_.Progress(tag_, "Kill Discover Thread!");
    socket_->Close();
    char text[64];
    std::snprintf(text, sizeof text, "Found %d Devices!", figures_.found);
    reports_.Progress(tag_, text);
    if (onEnded)
        onEnded(state_);
}
