/*
 * Drives one clock's TCP command connection through a platform socket whose connect, send-ready,
 * receive and close notifications call back into the channel. Connect opens with a status report
 * for each step, while ConnectQuietly opens silently and only for an acceptable dotted address.
 * Send hands a packet to the socket once, and each send-ready notification resumes SendRest from
 * the bytes already accepted. SendState holds the open flag, the pending packet and its progress;
 * Send, SendRest and Close share it, and owners read it through State. The socket is made on first
 * need and kept across reconnects.
 */
#include "client/ClockChannel.h"

#include "client/EngineReports.h"
#include "protocol/ChangePacket.h"
#include "protocol/FormatText.h"
#include "protocol/SocketErrors.h"
#include "protocol/TextParsers.h"
#include "protocol/Types.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Commands are short: a small send buffer hands each to the network at once.
constexpr int kSendBufferBytes = 1024;

}  // namespace

std::string PeerClosedText(const std::string& address, int error)
{
    if (error == 0)
        return "Connection Closed By " + address + "!";
    if (error == ECONNRESET)
        return "Connection Reset By " + address + "!";
    return "Connection To " + address + " Lost Code=" + std::to_string(error) + "!";
}

ClockChannel::ClockChannel(SocketFactory& sockets, EngineReports& reports, const ChannelTexts& texts)
    : sockets_(sockets), reports_(reports), texts_(texts)
{
}

ClockChannel::~ClockChannel()
{
    // Closes the socket directly rather than through Close(), so a socket whose flag is still 0,
    // such as a quiet connect in progress, is closed too.
    if (socket_)
        socket_->Close();
}

void ClockChannel::MakeSocket()
{
    // One socket serves the channel for its whole life; the callbacks capture this, which holds
    // because the channel owns the socket.
    if (socket_)
        return;
    socket_ = sockets_.Tcp();
    socket_->onConnect = [this](int error) { OnConnect(error); };
    socket_->onSend = [this](int error) { OnSendReady(error); };
    // Receive notifications that carry an error are dropped; only a clean one reaches the owner,
    // who then reads with Receive.
    socket_->onReceive = [this](int error) {
        if (error == 0 && onReceive)
            onReceive();
    };
    socket_->onClose = [this](int error) { OnClose(error); };
}

int ClockChannel::LastError() const
{
    return socket_ ? socket_->LastError() : 0;
}

int ClockChannel::Handle() const
{
    return socket_ ? socket_->Handle() : -1;
}

void ClockChannel::Connect(const std::string& address, const std::string& portText)
{
    const char* tag = texts_.connectTag;
    const uint16_t port = CommandPortNumber(portText);
    reports_.Status(tag, "Connecting To " + address + ":" + CommandPortText(portText) + "!");
    // A previous connection with a non-zero open flag is shut before the socket is reused.
    Close();
    address_ = address;
    // total and sent restart at 0, so a send-ready on the new connection has nothing of the old
    // packet to resume.
    state_.total = 0;
    state_.sent = 0;
    MakeSocket();

    // Each failing step reports a status line and an error box with the socket's last errno, and
    // the later steps still run; owners detect the failure through their reports, as
    // ChannelJob::Begin does.
    const auto fail = [&](const char* statusFormat, const char* boxText, const char* caption) {
        const int err = socket_->LastError();
        reports_.Status(tag, Format(statusFormat, err));
        reports_.SocketErrorBox(tag, boxText, caption, WsaCodeFromErrno(err));
    };
    if (!socket_->Create())
        fail("TCP Socket Create() FAILED=0x%d!", "TCP Socket Create() FAILED!", "TCP SOCKET CREATE FAILED!");
    if (!socket_->SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1))
        fail("TCP_NODELAY FAILED=0x%d!", "TCP_NODELAY FAILED!", "TCP_NODELAY FAILED!");
    if (!socket_->SetSockOpt(SOL_SOCKET, SO_SNDBUF, kSendBufferBytes))
        fail("TCP SO_SNDBUF FAILED=0x%d!", "TCP SO_SNDBUF FAILED!", "SO_SNDBUF FAILED!");
    if (!socket_->SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1))
        fail("TCP SO_REUSEADDR FAILED=0x%d!", "TCP SO_REUSEADDR FAILED!", "SO_REUSEADDR FAILED!");
    // The connect is non-blocking: would-block means it is under way, and its outcome arrives
    // later in OnConnect.
    if (!socket_->Connect(address, port) && WsaCodeFromErrno(socket_->LastError()) != kWsaWouldBlock)
        fail("TCP Connect FAILED=0x%d!", "TCP Connect FAILED!", "TCP CONNECT FAILED!");

    // A failed create leaves handle -1, which reads as a non-zero flag too.
    state_.openFlag = static_cast<uint32_t>(socket_->Handle());
    // Descriptor 0 is valid but would read as "no connection", so it becomes ~0.
    if (state_.openFlag == 0)
        state_.openFlag = ~0u;
}

void ClockChannel::ConnectQuietly(const std::string& address, unsigned port)
{
    MakeSocket();
    // An earlier attempt, connected or still connecting, goes first.
    if (socket_->Handle() >= 0) {
        socket_->Close();
        // The flag drops to 0 so that OnConnect sets it from the new attempt's handle.
        state_.openFlag = 0;
    }
    address_ = address;
    // What was left of a packet belongs to the earlier connection, never to this one.
    state_.pending.clear();
    state_.total = 0;
    state_.sent = 0;
    // 0.0.0.0 and loopback addresses would reach this PC itself, a multicast one no clock, and
    // a name would be looked up. With no connect notification the caller's connect time-out
    // follows.
    const std::optional<uint32_t> value = ParseIpv4(address);
    // ClockAddressRefusal gets an empty list of this host's addresses here, so only the checks on
    // the address itself apply.
    if (!value || !ClockAddressRefusal(*value, {}).empty())
        return;
    // Connect's return value is not used: completion or failure comes through OnConnect.
    if (socket_->Create())
        socket_->Connect(address, port);
}

void ClockChannel::OnConnect(int error)
{
    // A failed connect leaves the open flag as it was and only tells the owner.
    if (error != 0) {
        if (onConnectFailed)
            onConnectFailed(error);
        return;
    }
    // A descriptor of 0 still has to read as an open connection.
    const int handle = socket_->Handle();
    // A flag Connect already set is kept; a quiet connect gets its flag here, e.g. handle 5 gives
    // 5 and handle 0 gives ~0.
    if (state_.openFlag == 0)
        state_.openFlag = handle > 0 ? static_cast<uint32_t>(handle) : ~0u;
    if (onConnected)
        onConnected();
}

unsigned ClockChannel::Send(const std::string& packet)
{
    const char* tag = texts_.sendTag;
    MakeSocket();
    // The packet is copied into pending because SendRest later reads the rest from it, after the
    // caller's string may be gone.
    state_.pending = packet;
    state_.total = static_cast<int32_t>(packet.size());
    // The socket may take only part: of a 300-byte packet with 200 accepted, sent becomes 200 and
    // the next send-ready sends bytes 200 to 299.
    const int accepted = socket_->Send(state_.pending.data(), state_.total, 0);
    // A failure leaves -1 here, which as an unsigned number is never below total: nothing of
    // the packet goes out later.
    state_.sent = static_cast<uint32_t>(accepted);
    if (accepted >= 0) {
        state_.byteCounter += accepted;
        return Sent;
    }
    const int err = socket_->LastError();
    state_.lastError = err;
    // Would-block gets a status line only, without a box; the connection stays as it is.
    if (WsaCodeFromErrno(err) == kWsaWouldBlock) {
        reports_.Status(tag, "Send WOULDBLOCK!");
        return WouldBlock;
    }
    reports_.Status(tag, Format("TCP Socket Send Fail Code=%d!", err));
    reports_.SocketErrorBox(tag, texts_.sendFailBoxText, "TCP SOCKET SEND FAIL", WsaCodeFromErrno(err));
    return SendFailed;
}

ClockChannel::RestOutcome ClockChannel::SendRest()
{
    const auto total = static_cast<uint32_t>(state_.total);
    // Each pass sends from offset sent and stops when the whole packet is out or the socket takes
    // no more.
    while (state_.sent < total) {
        const int accepted =
            socket_->Send(state_.pending.data() + state_.sent, static_cast<int>(total - state_.sent), 0);
        if (accepted == 0)
            return RestOutcome::SocketFull;  // the next send-ready notification goes on
        if (accepted < 0) {
            state_.lastError = socket_->LastError();
            // Only would-block leaves the connection in use; any other errno makes OnSendReady
            // report it and close.
            return WsaCodeFromErrno(state_.lastError) == kWsaWouldBlock ? RestOutcome::WouldBlock
                                                                         : RestOutcome::Failed;
        }
        state_.sent += static_cast<uint32_t>(accepted);
    }
    return RestOutcome::Done;
}

void ClockChannel::OnSendReady(int error)
{
    if (error != 0)
        return;
    const char* tag = texts_.sendReadyTag;
    switch (SendRest()) {
    // No report is needed: the packet is out, or the next notification continues it.
    case RestOutcome::Done:
    case RestOutcome::SocketFull:
        return;
    case RestOutcome::WouldBlock:
        reports_.Status(tag, "Send WOULDBLOCK!");
        return;
    case RestOutcome::Failed:
        break;
    }
    reports_.Status(tag, Format(texts_.sendRestFailFormat, state_.lastError));
    reports_.Box(tag, "Socket Send Fail!", "SOCKET SEND FAIL", MB_OK | MB_ICONERROR);
    // Only a hard failure closes the channel; owners learn of it through the reports, as no
    // callback is made.
    Close();
}

int ClockChannel::Receive(char* buffer, int length)
{
    if (!socket_)
        return -1;
    return socket_->Receive(buffer, length, 0);
}

void ClockChannel::OnClose(int error)
{
    reports_.Status(texts_.closedTag, PeerClosedText(address_, error));
    // Close runs before onPeerClosed, so the owner's handler already sees IsOpen() false.
    Close();
    if (onPeerClosed)
        onPeerClosed(error);
}

void ClockChannel::Close()
{
    // Closing depends on the open flag, not the socket: a second Close does nothing, and a quiet
    // connect still pending (flag 0) is left open.
    if (state_.openFlag == 0)
        return;
    if (socket_)
        socket_->Close();
    state_.openFlag = 0;
}
