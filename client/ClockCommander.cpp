#include "client/ClockCommander.h"

#include "client/ClockChannel.h"
#include "client/EngineReports.h"
#include "platform/core/HostClock.h"
#include "platform/core/Sockets.h"
#include "protocol/ChangePacket.h"
#include "protocol/ClockStatus.h"
#include "protocol/FormatText.h"
#include "protocol/RebootPacket.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"

namespace {

// Set on the sockets as the clock's other UDP exchanges do; no reply is read.
constexpr int kReBootReceiveTimeoutMs = 5000;
constexpr int kChangeReceiveTimeoutMs = 1000;

// A ReBoot's or a Change's datagram. To a device on a local segment, the broadcast out of the
// interface it answered on (it reaches that segment, not only the one of the default route);
// to a device a scan range found beyond a router, which no broadcast reaches, the same bytes
// to its own address.
int SendDeviceDatagram(DatagramSocket& socket, const std::string& packet, const DeviceRecord& device)
{
    const int length = static_cast<int>(packet.size());
    if (!device.Range.empty())
        return socket.SendTo(packet.data(), length, device.IPAddr, kDiscoveryPort);
    return socket.SendToThrough(packet.data(), length, kLimitedBroadcastAddress, kDiscoveryPort, device.Interface);
}

}  // namespace

ClockCommander::ClockCommander(CoreServices services, EngineReports& reports, ClockChannel* channel,
                               const EngineTags& tags)
    : services_(services), reports_(reports), channel_(channel), tags_(tags)
{
}

unsigned ClockCommander::SendClockCommand(const ClockCommandValues& values)
{
    const char* tag = tags_.clockCommand;
    char packet[kCommandBufferSize];
    const BuiltCommand built = BuildClockCommand(values, packet, sizeof packet);
    if (!built.Fits()) {
        // Values a status response left in the model can make the command too long; a cut
        // command would reach the clock without its end.
        const std::string why = Format("Clock Command Too Long: %zu Characters, At Most %zu! Nothing Sent!",
                                       built.needed, kCommandBufferSize - 1);
        reports_.StatusAndBox(tag, why, "CLOCK COMMAND TOO LONG!", MB_OK | MB_ICONERROR);
        return kResultFail;
    }
    const std::string text(packet, built.length);
    const unsigned result = channel_->Send(text);
    if (result == Sent)
        reports_.Status(tag, "Sent Date.Time Command: " + BlankedControlChars(text));
    else
        reports_.Status(tag, "Set Date and Time Failed!");
    return result;
}

unsigned ClockCommander::SendDateAndTime()
{
    const char* tag = tags_.dateAndTime;
    // The PC's local time, not UTC.
    CalendarTime now;
    char packet[kCommandBufferSize] = {};
    if (services_.clock.LocalNow(now)) {
        if (now.Year <= 1900)
            now.Year += 1900;
        if (BuildDateTimeCommand(now, packet, sizeof packet).Fits() && channel_->Send(packet) == Sent) {
            reports_.Status(tag, "Sent Date.Time Command: " + BlankedControlChars(packet));
            return kResultOk;
        }
    }
    reports_.Status(tag, "Set Date and Time Failed!");
    return kResultFail;
}

bool ClockCommander::ReBoot(const DeviceRecord& device)
{
    const char* tag = tags_.reboot;
    const auto socketError = [&](const char* text) { reports_.Box(tag, text, "SOCKET ERROR!", MB_OK | MB_ICONERROR); };
    const std::unique_ptr<DatagramSocket> socket = services_.sockets.Datagram();
    if (!socket->Create()) {
        socketError("Create Socket Failed!");
        return false;
    }
    if (!socket->SetBroadcast(true)) {
        socketError("setsockopt() SO_BROADCAST Failed!");
        return false;
    }
    if (!socket->SetReceiveTimeout(kReBootReceiveTimeoutMs)) {
        socketError("setsockopt() SO_RCVTIMEO Failed!");
        return false;
    }
    const std::string packet = BuildReBootPacket(device);
    const int length = static_cast<int>(packet.size());
    if (SendDeviceDatagram(*socket, packet, device) != length)
        socketError("send() Failed!");
    else
        reports_.Status(tag, "ReBoot Command Successful!");
    return true;
}

bool ClockCommander::Change(const DeviceRecord& device, const DeviceRecord& fields, bool dhcp)
{
    const char* tag = tags_.change;
    const std::unique_ptr<DatagramSocket> socket = services_.sockets.Datagram();
    const auto fail = [&](const char* text) {
        socket->Close();
        reports_.Box(tag, text, "Socket Error", MB_OK | MB_ICONERROR);
        return false;
    };
    if (!socket->Create())
        return fail("Error creating socket");
    if (!socket->SetBroadcast(true) || !socket->SetReceiveTimeout(kChangeReceiveTimeoutMs))
        return fail("setsockopt() failed");
    const std::string packet = BuildChangePacket(fields, dhcp);
    const int sent = SendDeviceDatagram(*socket, packet, device);
    socket->Close();
    if (sent != static_cast<int>(packet.size()))
        return fail("send() failed");
    return true;
}
