// The main window's TCP channel to the device under a manufacturing test: open, send with
// resumption of a partial send, close, and the status request and date-and-time command.
#include "app/REReVurudovIva.h"

#include "platform/HostClock.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "protocol/ChangePacket.h"
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"
#include "protocol/FormatText.h"
#include "protocol/SocketErrors.h"
#include "protocol/TextParsers.h"

void REReVurudovIva::OpenConnection(const std::string& address, unsigned port)
{
    // An earlier attempt, connected or still connecting, goes first.
    if (socket_.Handle() >= 0) {
        socket_.Close();
        channel_.openMarker = 0;
    }
    // What was left of a packet belongs to the earlier connection, never to this one.
    channel_.pending.clear();
    channel_.total = 0;
    channel_.sent = 0;
    // Only a dotted clock address is connected: 0.0.0.0 and loopback addresses would reach
    // this PC itself, and a name would be looked up. Nothing is reported either way; with no
    // connect notification the sequence's connect time-out follows.
    const std::optional<uint32_t> value = ParseIpv4(address);
    if (!value || NamesThisPc(*value))
        return;
    socket_.SetOwner(this);
    if (socket_.Create())
        socket_.Connect(address, port);
}

void REReVurudovIva::CloseConnection()
{
    if (channel_.openMarker == 0)
        return;
    socket_.Close();
    channel_.openMarker = 0;
}

unsigned REReVurudovIva::SocketSend(const std::string& packet)
{
    const std::string tag = "<REReVurudovIva::SocketSend()> ";
    channel_.pending = packet;
    channel_.total = static_cast<int32_t>(packet.size());
    const int accepted = socket_.Send(channel_.pending.data(), channel_.total, 0);
    // A failure leaves -1 here, which as an unsigned number is never below total: nothing
    // of the packet goes out later.
    channel_.sent = static_cast<uint32_t>(accepted);
    if (accepted >= 0)
        return Sent;
    const int error = socket_.LastError();
    channel_.lastError = error;
    if (WsaCodeFromErrno(error) == kWsaWouldBlock) {
        ReportStatus(tag, "Send WOULDBLOCK!");
        return WouldBlock;
    }
    ReportStatus(tag, Format("TCP Socket Send Fail Code=%d!", error));
    SocketErrorBox(tag, "TCP Socket Send Fail!", "TCP SOCKET SEND FAIL", WsaCodeFromErrno(error));
    return SendFailed;
}

void REReVurudovIva::OnSend()
{
    const std::string tag = "<REReVurudovIva::OnSend()> ";
    switch (SendRest(socket_, channel_)) {
    case SendRestOutcome::Done:
    case SendRestOutcome::SocketFull:
        return;
    case SendRestOutcome::WouldBlock:
        ReportStatus(tag, "Send WOULDBLOCK!");
        return;
    case SendRestOutcome::Failed:
        break;
    }
    ReportStatus(tag, Format("Socket Send Fail Code=0x%04x!", channel_.lastError));
    ReportBox(tag, "Socket Send Fail!", "SOCKET SEND FAIL", MB_OK | MB_ICONERROR);
    CloseConnection();
}

unsigned REReVurudovIva::DoStatusRequest()
{
    const std::string tag = "<REReVurudovIva::DoStatusRequest()> ";
    char packet[kCommandBufferSize] = {};
    if (BuildClockQuery(packet, sizeof packet) != 0 && SocketSend(packet) == Sent) {
        ReportStatus(tag, "Sent Status Request: " + BlankedControlChars(packet));
        return kResultOk;
    }
    ReportStatus(tag, "Send Status Request Failed!");
    return kResultFail;
}

unsigned REReVurudovIva::DoSetDateAndTime()
{
    const std::string tag = "<REReVurudovIva::DoSetDateAndTime()> ";
    // The PC's local time, not UTC.
    CalendarTime now;
    char packet[kCommandBufferSize] = {};
    if (services_.clock.LocalNow(now)) {
        if (now.Year <= 1900)
            now.Year += 1900;
        if (BuildDateTimeCommand(now, packet, sizeof packet).Fits() && SocketSend(packet) == Sent) {
            ReportStatus(tag, "Sent Date.Time Command: " + BlankedControlChars(packet));
            return kResultOk;
        }
    }
    ReportStatus(tag, "Set Date and Time Failed!");
    return kResultFail;
}
