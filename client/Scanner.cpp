#include "client/Scanner.h"

#include "client/EngineReports.h"
#include "platform/core/HostInfo.h"
#include "platform/core/Sockets.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/Types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* kTag = "<REReVurudovIva::LocateMethod()> ";
// Set as the scan always has; the receives never wait.
constexpr int kReceiveTimeoutMs = 1000;
// Datagrams read in one go before the event loop has its turn again.
constexpr int kReadsPerWake = 256;

}  // namespace

Scanner::Scanner(CoreServices services, EngineReports& reports) : services_(services), reports_(reports) {}

Scanner::~Scanner() = default;

bool Scanner::Fail(const char* text)
{
    reports_.Progress(kTag, text);
    reports_.Box(kTag, text, "SOCKET ERROR", MB_OK | MB_ICONERROR);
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

    reports_.Progress(kTag, "Entry!");
    socket_ = services_.sockets.Datagram();
    if (!socket_->Create())
        return Fail("Error Creating Socket!");
    reports_.Progress(kTag, "Socket Create Ok!");
    if (!socket_->SetBroadcast(true))
        return Fail("Set Socket Option BROADCAST Failed!");
    reports_.Progress(kTag, "Set Socket Option BROADCAST Ok!");
    if (!socket_->SetReceiveTimeout(kReceiveTimeoutMs))
        return Fail("Set Socket Option RECEIVE TIMEOUT Failed!");
    reports_.Progress(kTag, "Set Socket Option RECEIVE TIMEOUT Ok!");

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
    const std::string request = BuildDiscoveryRequest(productName);
    const int length = static_cast<int>(request.size());
    std::vector<NetInterface> listed;
    if (!services_.host.Ipv4Interfaces(listed))
        listed.clear();
    std::string sentNames;
    for (const NetInterface& i : BroadcastInterfaces(listed)) {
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
        reports_.Log(kTag, "Send Discovery Packet Failed On " + i.name + ": " + why + "!");
    }
    if (sentOn_.empty())
        return Fail("Send Discovery Packet Failed!");
    reports_.Progress(kTag, "Sent Discovery Packet Ok!");
    reports_.Log(kTag, "Discovery Packet Sent On: " + sentNames);

    countdown_ = countdownTicks_;
    state_ = ScanState::Listening;
    socket_->WatchReadable([this] { OnReadable(); });
    return true;
}

void Scanner::OnReadable()
{
    // One byte more than a datagram may fill, so that the text always ends in a NUL.
    char buffer[kDiscoveryReceiveSize + 1];
    const KnownMac known = [this](const std::string& mac) { return Knows(mac); };
    for (int i = 0; i < kReadsPerWake && state_ == ScanState::Listening; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        DatagramArrival arrival;
        const int received =
            socket_->ReceiveNow(buffer, static_cast<int>(kDiscoveryReceiveSize), nullptr, nullptr, &arrival);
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
    socket_->WatchReadable({});
    figures_.ended = std::chrono::steady_clock::now();
    figures_.found = static_cast<int>(records_.size());
    state_ = ScanState::Ended;
    reports_.Progress(kTag, "Kill Discover Thread!");
    socket_->Close();
    char text[64];
    std::snprintf(text, sizeof text, "Found %d Devices!", figures_.found);
    reports_.Progress(kTag, text);
    if (onEnded)
        onEnded(state_);
}
