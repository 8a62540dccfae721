// The main window's configuration load: the standard configuration file into the device
// under a manufacturing test, in one LoadConfiguration datagram, and the device's verdict.
#include "app/REReVurudovIva.h"

#include "platform/DatagramSocket.h"
#include "platform/MessageBoxes.h"
#include "protocol/ConfigPackets.h"
#include "protocol/ConfigurationCheck.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"

#include <cstring>

unsigned REReVurudovIva::DoLoadConfiguration()
{
    const std::string tag = "<REReVurudovIva::DoLoadConfiguration()> ";
    const auto fail = [&](const char* text, const char* caption) {
        ReportStatus(tag, text);
        ReportBox(tag, text, caption, MB_OK | MB_ICONERROR);
        return kResultFail;
    };

    // The text stays after the call: the final check compares the status with it.
    ConfigurationText& file = manufacture_.configuration;
    switch (ReadConfigurationFile(kConfigurationFileName, file)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::OpenFailed:
        return fail("Open Configuration File Fail!", kConfigurationFileCaption);
    case ConfigReadStatus::ReadFailed:
        return fail("Read Configuration File Fail!", kConfigurationFileCaption);
    }
    if (!IsLoadableConfiguration(file.text, file.length))
        return fail("Invalid Configuration File!", kConfigurationFileCaption);
    const std::string_view body = ConfigurationBody(file.text, file.length).value_or(std::string_view());

    DatagramSocket socket;
    if (!socket.Create())
        return fail("Create Load Configuration Socket Failed!", kConfigurationSocketCaption);
    if (!socket.SetReceiveTimeout(kConfigurationReplyTimeoutMs))
        return fail("setsockopt() SO_RCVTIMEO Load Configuration Socket Failed!", kConfigurationSocketCaption);

    // One device, not a broadcast; the body carries the file's closing "</XML>\n".
    const std::string request = BuildLoadConfiguration(SelectedDevice, body, LoadClosing::BodyAsIs);
    const int length = static_cast<int>(request.size());
    if (socket.SendTo(request.data(), length, SelectedDevice.IPAddr, kDiscoveryPort) < length)
        return fail("send() Load Configuration Failed!", kConfigurationSocketCaption);
    ReportStatus(tag, "send() Load Configuration Successful!");

    // Only the device's own answer counts: datagrams from other senders are passed over.
    // The send went out, so the address is a dotted one.
    const uint32_t device = ParseIpv4(SelectedDevice.IPAddr).value_or(0);
    char reply[kConfigurationReceiveSize + 1];
    std::memset(reply, 0, sizeof reply);
    unsigned port = 0;
    const int received = socket.ReceiveFromAddress(reply, static_cast<int>(kConfigurationReceiveSize), device,
                                                   kConfigurationReplyTimeoutMs, &port);
    socket.Close();
    if (received < 0)
        return fail("Load Configuration Response Failed!", kConfigurationSocketCaption);
    reply[received] = '\0';
    ReportStatus(tag,
                 "Received From " + DottedIp(device) + ":" + std::to_string(port) + "=" + BlankedControlChars(reply));

    switch (JudgeLoadReply(reply, static_cast<size_t>(received))) {
    case LoadVerdict::Confirmation:
        ReportStatus(tag, "Load Configuration Confirmed!");
        return kResultOk;
    case LoadVerdict::Rejection:
        return fail("Load Configuration Rejected!", kLoadConfigurationCaption);
    case LoadVerdict::Unknown:
        break;
    }
    return fail("Unknown Load Configuration Response!", kLoadConfigurationCaption);
}
