// The monitor's TCP connection to its clock: connect, send, receive dispatch, close.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/Ipv4AddressEdit.h"
#include "platform/MessageBoxes.h"
#include "protocol/ChangePacket.h"
#include "protocol/FormatText.h"
#include "protocol/Report.h"
#include "protocol/Settings.h"
#include "protocol/SocketErrors.h"
#include "protocol/TextParsers.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr int kSendBufferBytes = 1024;
// Receive buffers keep one byte for the terminator beyond the most that is read.
constexpr int kFallbackReceiveMax = 1023;

}  // namespace

void CMonitorDlg::ConnectClock()
{
    const std::string address = address_->Text();
    // A blank or unreadable address shows as 0.0.0.0, which Linux would connect to this
    // PC itself; a loopback address names this PC too. Neither is a clock's address.
    const uint32_t value = address_->Address();
    if (NamesThisPc(value)) {
        const char* tag = "<CMonitorDlg::ConnectClock()> ";
        const std::string text = "No Usable Device Address (" + address + "), Not Connected!";
        ReportStatus(tag, text);
        ReportBox(tag, text, "NO DEVICE ADDRESS!", MB_OK | MB_ICONWARNING);
        return;
    }
    address_->setEnabled(false);
    DoTCPConnect(address, model_.device.CMDPort);
}

void CMonitorDlg::DoTCPConnect(const std::string& address, const std::string& portText)
{
    const char* tag = "<CMonitorDlg::DoTCPConnect()> ";
    const uint16_t port = CommandPortNumber(portText);
    ReportStatus(tag, "Connecting To " + address + ":" + CommandPortText(portText) + "!");
    CloseConnection();
    send_.total = 0;
    send_.sent = 0;
    socket_.SetOwner(this);

    const auto fail = [&](const char* statusFormat, const char* boxText, const char* caption) {
        const int err = socket_.LastError();
        ReportStatus(tag, Format(statusFormat, err));
        mainWindow_.SocketErrorBox(tag, boxText, caption, WsaCodeFromErrno(err));
    };
    if (!socket_.Create())
        fail("TCP Socket Create() FAILED=0x%d!", "TCP Socket Create() FAILED!", "TCP SOCKET CREATE FAILED!");
    if (!socket_.SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1))
        fail("TCP_NODELAY FAILED=0x%d!", "TCP_NODELAY FAILED!", "TCP_NODELAY FAILED!");
    if (!socket_.SetSockOpt(SOL_SOCKET, SO_SNDBUF, kSendBufferBytes))
        fail("TCP SO_SNDBUF FAILED=0x%d!", "TCP SO_SNDBUF FAILED!", "SO_SNDBUF FAILED!");
    if (!socket_.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1))
        fail("TCP SO_REUSEADDR FAILED=0x%d!", "TCP SO_REUSEADDR FAILED!", "SO_REUSEADDR FAILED!");
    if (!socket_.Connect(address, port) && WsaCodeFromErrno(socket_.LastError()) != kWsaWouldBlock)
        fail("TCP Connect FAILED=0x%d!", "TCP Connect FAILED!", "TCP CONNECT FAILED!");

    // The connection counts as open whatever became of the create and the connect; a failed
    // create leaves handle -1, which reads as a non-zero flag too.
    send_.openFlag = static_cast<uint32_t>(socket_.Handle());
    if (send_.openFlag == 0)
        send_.openFlag = ~0u;
}

void CMonitorDlg::OnConnect()
{
    const char* tag = "<CMonitorDlg::OnConnect()> ";
    ReportStatus(tag, std::string(tag) + "Connected To " + model_.deviceAddress + ":" +
                          CommandPortText(model_.device.CMDPort) + "!");
    EnableCommands(true);
}

unsigned CMonitorDlg::SocketSend(const std::string& packet)
{
    const char* tag = "<CMonitorDlg::SocketSend()> ";
    send_.pending = packet;
    send_.total = static_cast<int32_t>(packet.size());
    const int accepted = socket_.Send(send_.pending.data(), send_.total, 0);
    send_.sent = static_cast<uint32_t>(accepted);
    if (accepted >= 0) {
        send_.byteCounter += accepted;
        return Sent;
    }
    const int err = socket_.LastError();
    send_.lastError = err;
    if (WsaCodeFromErrno(err) == kWsaWouldBlock) {
        ReportStatus(tag, "Send WOULDBLOCK!");
        return WouldBlock;
    }
    ReportStatus(tag, Format("TCP Socket Send Fail Code=%d!", err));
    mainWindow_.SocketErrorBox(tag, "TCP Socket Send Fail! ", "TCP SOCKET SEND FAIL", WsaCodeFromErrno(err));
    return SendFailed;
}

void CMonitorDlg::OnSend()
{
    const char* tag = "<CMonitorDlg::OnSend()> ";
    switch (SendRest(socket_, send_)) {
    case SendRestOutcome::Done:
    case SendRestOutcome::SocketFull:
        return;
    case SendRestOutcome::WouldBlock:
        ReportStatus(tag, "Send WOULDBLOCK!");
        return;
    case SendRestOutcome::Failed:
        break;
    }
    ReportStatus(tag, Format("<CMonitorDlg::OnSend()> Socket Send Fail Code=0x%04x!", send_.lastError));
    ReportBox(tag, "Socket Send Fail!", "SOCKET SEND FAIL", MB_OK | MB_ICONERROR);
    CloseConnection();
}

void CMonitorDlg::OnReceive()
{
    if (FUReceiveN() != 0)
        return;
    if (SQReceiveN() != 0)
        return;
    const char* tag = "<CMonitorDlg::OnReceive()> ";
    char buffer[kFallbackReceiveMax + 1];
    const int n = socket_.Receive(buffer, kFallbackReceiveMax, 0);
    if (n <= 0) {
        const std::string text = "Error Receiving Status From " + model_.deviceAddress + "!";
        ReportStatus(tag, text);
        ReportBox(tag, text, "RECEIVE ERROR", MB_OK | MB_ICONWARNING);
        EnableCommands(false);
        return;
    }
    buffer[n] = '\0';
    BlankControlChars(buffer);
    ReportStatus(tag, "Unknown Receive Packet From " + model_.deviceAddress + ":" + buffer + "!");
}

void CMonitorDlg::OnClose(int error)
{
    ReportStatus("<CMonitorDlg::OnClose()> ", PeerClosedText(model_.deviceAddress, error));
    CloseConnection();
    // The box comes with the next tick, where the timer stands still while it is open.
    if (firmware_.state == FirmwareUpdateState::AwaitingResponse) {
        firmware_.closeError = error;
        firmware_.state = FirmwareUpdateState::ConnectionClosed;
    }
}

void CMonitorDlg::CloseConnection()
{
    if (send_.openFlag != 0) {
        socket_.Close();
        send_.openFlag = 0;
    }
}
