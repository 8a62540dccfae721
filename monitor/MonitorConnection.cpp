// The monitor's connection to its clock: the address check before a connect, the connect
// and receive notifications, and the close.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "protocol/ChangePacket.h"
#include "protocol/TextParsers.h"

namespace {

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
        ReportStatusAndBox(tag, text, "NO DEVICE ADDRESS!", MB_OK | MB_ICONWARNING);
        return;
    }
    address_->setEnabled(false);
    session_.Channel().Connect(address, model_.device.CMDPort);
}

void CMonitorDlg::OnConnect()
{
    const char* tag = "<CMonitorDlg::OnConnect()> ";
    ReportStatus(tag, std::string(tag) + "Connected To " + model_.deviceAddress + ":" +
                          CommandPortText(model_.device.CMDPort) + "!");
    EnableCommands(true);
}

void CMonitorDlg::OnReceive()
{
    if (session_.Loader().Receive() != 0)
        return;
    if (session_.Query().Receive() != 0)
        return;
    const char* tag = "<CMonitorDlg::OnReceive()> ";
    char buffer[kFallbackReceiveMax + 1];
    const int n = session_.Channel().Receive(buffer, kFallbackReceiveMax);
    if (n <= 0) {
        const std::string text = "Error Receiving Status From " + model_.deviceAddress + "!";
        ReportStatusAndBox(tag, text, "RECEIVE ERROR", MB_OK | MB_ICONWARNING);
        EnableCommands(false);
        return;
    }
    buffer[n] = '\0';
    BlankControlChars(buffer);
    ReportStatus(tag, "Unknown Receive Packet From " + model_.deviceAddress + ":" + buffer + "!");
}

void CMonitorDlg::CloseConnection()
{
    session_.Channel().Close();
}
