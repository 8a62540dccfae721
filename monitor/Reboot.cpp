// Rebooting the clock: a ReBoot packet broadcast to the discovery port, then the monitor closes.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/DatagramSocket.h"
#include "platform/MessageBoxes.h"
#include "protocol/RebootPacket.h"
#include "protocol/Settings.h"

namespace {

// Set on the socket as the clock's other UDP exchanges do; no reply is read.
constexpr int kReBootReceiveTimeoutMs = 5000;

}  // namespace

void CMonitorDlg::OnButtonReBoot()
{
    status_.periodic = false;
    DoReBoot();
    CloseMonitor();
}

void CMonitorDlg::DoReBoot()
{
    const char* tag = "<CMonitorDlg::DoReBoot()> ";
    const auto socketError = [&](const char* text) { ReportBox(tag, text, "SOCKET ERROR!", MB_OK | MB_ICONERROR); };
    DatagramSocket socket;
    if (!socket.Create()) {
        socketError("Create Socket Failed!");
        return;
    }
    if (!socket.SetBroadcast(true)) {
        socketError("setsockopt() SO_BROADCAST Failed!");
        socket.Close();
        return;
    }
    if (!socket.SetReceiveTimeout(kReBootReceiveTimeoutMs)) {
        socketError("setsockopt() SO_RCVTIMEO Failed!");
        socket.Close();
        return;
    }
    const std::string packet = BuildReBootPacket(model_.device);
    const int length = static_cast<int>(packet.size());
    // Out of the interface the device answered on: the broadcast reaches its segment, not
    // only the one of the default route.
    if (socket.SendToThrough(packet.data(), length, kLimitedBroadcastAddress, kDiscoveryPort, model_.device.Interface)
        != length)
        socketError("send() Failed!");
    else
        ReportStatus(tag, "ReBoot Command Successful!");
    socket.Close();
    // In either outcome of the send: the main window then announces the reboot and scans.
    mainWindow_.SetDeviceRebooted();
}
