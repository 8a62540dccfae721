// Configuration dump into a file and load from a file: one UDP request and its reply each.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/DatagramSocket.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "protocol/ConfigPackets.h"
#include "protocol/Report.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "transfer/ConfigurationFile.h"

#include <algorithm>
#include <cstring>

namespace {

FileDialogRequest ConfigurationDialog(bool save, const char* title)
{
    FileDialogRequest request;
    request.save = save;
    request.title = title;
    request.initialName = kConfigurationFileName;
    request.filter = kConfigurationFileFilter;
    request.defaultExtension = kConfigurationFileExtension;
    return request;
}

}  // namespace

// The request-reply exchange both handlers make. Reports its failures with boxes; false then.
// reply (kConfigurationReceiveSize + 1 bytes) gets the device's datagram, terminated.
bool CMonitorDlg::ExchangeConfiguration(const char* tag, const std::string& request, char* reply, int& length,
                                        const char* sentText)
{
    DatagramSocket socket;
    if (!socket.Create()) {
        ReportBox(tag, "Create Socket Failed!", kConfigurationSocketCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!socket.SetReceiveTimeout(kConfigurationReplyTimeoutMs)) {
        ReportBox(tag, "setsockopt() SO_RCVTIMEO Failed!", kConfigurationSocketCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    const int size = static_cast<int>(request.size());
    if (socket.SendTo(request.data(), size, model_.deviceAddress, kDiscoveryPort) < size) {
        ReportBox(tag, "send() Failed!", kConfigurationSocketCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    ReportStatus(tag, sentText);

    // Only the device's own answer counts; the send succeeded, so its address is dotted.
    const uint32_t device = ParseIpv4(model_.deviceAddress).value_or(0);
    unsigned port = 0;
    std::fill(reply, reply + kConfigurationReceiveSize + 1, '\0');
    length = socket.ReceiveFromAddress(reply, static_cast<int>(kConfigurationReceiveSize), device,
                                       kConfigurationReplyTimeoutMs, &port);
    socket.Close();
    if (length < 0) {
        ReportBox(tag, "recvfrom() Failed!", kConfigurationSocketCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    reply[length] = '\0';
    ReportStatus(tag,
                 "Received From " + DottedIp(device) + ":" + std::to_string(port) + "=" + BlankedControlChars(reply));
    return true;
}

void CMonitorDlg::OnClickedConfigdump()
{
    const char* tag = "<CMonitorDlg::OnClickedConfigdump()> ";
    status_.periodic = false;
    std::string path;
    if (!services_.files.Choose(this, ConfigurationDialog(true, "Save Clock Configuration"), path))
        return;
    configPath_ = path;

    // The reason goes to the log only, before the status line that sums it up.
    const auto fileFailed = [&](const char* text, int error) {
        mainWindow_.StLoLog(ComposeReport(MessageMode(), tag,
                                          "Configuration File " + path + ": " + std::strerror(error) + "!"));
        ReportStatus(tag, text);
        ReportBox(tag, text, kConfigurationFileCaption, MB_OK | MB_ICONERROR);
    };
    // A file the dump may not make is refused before the clock is asked.
    int error = 0;
    if (CheckConfigurationTarget(path, &error) != ConfigWriteStatus::Ok) {
        fileFailed("Create Configuration File Fail!", error);
        return;
    }

    char reply[kConfigurationReceiveSize + 1];
    int length = 0;
    if (!ExchangeConfiguration(tag, BuildDumpConfiguration(model_.device), reply, length,
                               "Dump Configuration Command Successful!"))
        return;
    // The reply byte for byte, whatever it holds.
    switch (WriteConfigurationFile(path, std::string_view(reply, static_cast<size_t>(length)), &error)) {
    case ConfigWriteStatus::Ok:
        ReportStatus(tag, "Configuration Dump OK!");
        break;
    case ConfigWriteStatus::CreateFailed:
        fileFailed("Create Configuration File Fail!", error);
        break;
    case ConfigWriteStatus::WriteFailed:
        fileFailed("Write Configuration File Fail!", error);
        break;
    }
}

void CMonitorDlg::OnClickedConfigload()
{
    const char* tag = "<CMonitorDlg::OnClickedConfigload()> ";
    status_.periodic = false;
    std::string path;
    if (!services_.files.Choose(this, ConfigurationDialog(false, "Load Clock Configuration"), path))
        return;
    configPath_ = path;

    ConfigurationText file;
    switch (ReadConfigurationFile(path, file)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::OpenFailed:
        ReportStatus(tag, "Open Configuration File Fail!");
        ReportBox(tag, "Open Configuration File Fail!", kConfigurationFileCaption, MB_OK | MB_ICONERROR);
        return;
    case ConfigReadStatus::ReadFailed:
        ReportStatus(tag, "Read Configuration File Fail!");
        ReportBox(tag, "Read Configuration File Fail!", kConfigurationFileCaption, MB_OK | MB_ICONERROR);
        return;
    }
    const std::string_view body = ConfigurationBody(file.text, file.length).value_or(std::string_view());
    const std::string request = BuildLoadConfiguration(model_.device, body, LoadClosing::AddIfMissing);

    char reply[kConfigurationReceiveSize + 1];
    int length = 0;
    if (!ExchangeConfiguration(tag, request, reply, length, "Load Configuration Command Successful!"))
        return;
    switch (JudgeLoadReply(reply, static_cast<size_t>(length))) {
    case LoadVerdict::Confirmation:
        ReportStatus(tag, "Load Configuration Confirmed!");
        break;
    case LoadVerdict::Rejection:
        ReportStatus(tag, "Load Configuration Command Rejected!");
        ReportBox(tag, "Load Configuration Rejected!", kLoadConfigurationCaption, MB_OK | MB_ICONERROR);
        break;
    case LoadVerdict::Unknown:
        ReportBox(tag, "Unknown Load Configuration Response!", kLoadConfigurationCaption, MB_OK | MB_ICONERROR);
        break;
    }
}
