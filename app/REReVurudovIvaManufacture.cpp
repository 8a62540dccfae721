// The manufacturing test: the Manufacturing button, one step of the sequence per main-window
// tick, the connect and receive notifications of its channel, and the final comparison.
#include "app/REReVurudovIva.h"

#include "platform/MessageBoxes.h"
#include "protocol/ChangePacket.h"
#include "protocol/ConfigurationCheck.h"
#include "protocol/Settings.h"

#include <cstdlib>
#include <cstring>

namespace {

// Waits, in ticks of MainTimer.
constexpr int32_t kStepDelayTicks = 50;       // between the operator's OK and the connect, and
                                              // before the date-and-time and status commands
constexpr int32_t kConnectTimeoutTicks = 300;
constexpr int32_t kLoadDelayTicks = 100;      // from the connect to the configuration load
constexpr int32_t kStatusTimeoutTicks = 300;  // also how long after the request success is shown

constexpr const char* kTag = "<REReVurudovIva::Manufacture()> ";
constexpr unsigned kErrorBox = MB_OK | MB_ICONERROR;

}  // namespace

bool ManufacturingStation()
{
    const char* value = std::getenv("QV_MANUFACTURING");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void REReVurudovIva::OnManufacturing()
{
    int selection = -1;
    int count = 0;
    DeviceRecord record;
    if (CurSelDev(selection, count, record) != kResultOk)
        return;
    SelectedDevice = SelectedDeviceFields::From(record);
    // A run under way starts over; its countdown is left as it is.
    ManufactureState = ManufactureStep::ConfirmLabel;
    RearmForCountdown();
}

void REReVurudovIva::RestartScan()
{
    ManufactureCountdown = 0;
    ManufactureState = ManufactureStep::Failed;
    CloseConnection();
    RearmForCountdown();
    OnButtonScan();
}

void REReVurudovIva::Manufacture()
{
    if (ManufactureCountdown != 0)
        --ManufactureCountdown;
    const bool due = ManufactureCountdown == 0;
    const std::string& address = SelectedDevice.IPAddr;
    const std::string& portText = SelectedDevice.CMDPort;

    switch (ManufactureState) {
    case ManufactureStep::Idle:
        return;
    case ManufactureStep::ConfirmLabel:
        if (ReportBox(kTag, "Validate MAC & Serial Number!", "VALIDATE MAC & SERIAL NUMBER!",
                      MB_OKCANCEL | MB_ICONQUESTION)
            == IDOK) {
            ManufactureCountdown = kStepDelayTicks;
            ManufactureState = ManufactureStep::ConnectDevice;
        } else {
            RestartScan();
        }
        return;
    case ManufactureStep::ConnectDevice: {
        if (!due)
            return;
        ReportStatus("<REReVurudovIva::OnManufacturing()> ",
                     "Connecting To " + address + ":" + CommandPortText(portText) + "!");
        ManufactureCountdown = kConnectTimeoutTicks;
        ManufactureState = ManufactureStep::AwaitConnect;
        OpenConnection(address, CommandPortNumber(portText));
        return;
    }
    case ManufactureStep::AwaitConnect:
        if (!due)
            return;
        ReportStatus(kTag, "Timeout Waiting TCP Connect!");
        ReportBox(kTag, "Timeout Waiting TCP Connect!", "TCP CONNECT FAILED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::LoadConfig:
        if (!due)
            return;
        if (DoLoadConfiguration() != kResultOk) {
            RestartScan();  // the load has reported why
            return;
        }
        ManufactureCountdown = kStepDelayTicks;
        ManufactureState = ManufactureStep::SetDateTime;
        return;
    case ManufactureStep::SetDateTime:
        if (!due)
            return;
        if (DoSetDateAndTime() != kResultOk) {
            ReportStatus(kTag, "Set Date & Time Failed!");
            ReportBox(kTag, "Set Date & Time Failed!", "SET DATE & TIME FAILED!", kErrorBox);
            RestartScan();
            return;
        }
        ReportStatus(kTag, "Set Date & Time Command OK!");
        ManufactureCountdown = kStepDelayTicks;
        ManufactureState = ManufactureStep::RequestStatus;
        return;
    case ManufactureStep::RequestStatus:
        if (!due)
            return;
        // The wait starts before the request, so an answer that comes at once finds it.
        ManufactureCountdown = kStatusTimeoutTicks;
        ManufactureState = ManufactureStep::AwaitStatus;
        if (DoStatusRequest() != kResultOk) {
            ReportStatus(kTag, "Status Request Failed!");
            ReportBox(kTag, "Status Request Failed!", "STATUS REQUEST FAILED!", kErrorBox);
            RestartScan();
            return;
        }
        ReportStatus(kTag, "Status Request OK!");
        return;
    case ManufactureStep::AwaitStatus:
        if (!due)
            return;
        ReportStatus(kTag, "Timeout Waiting TCP Status Response!");
        ReportBox(kTag, "Timeout Waiting TCP Status Response!", "TCP STATUS RESPONSE FAILED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::Validate:
        if (ValidateConfigurationStatus() != kResultOk) {
            ReportStatus(kTag, "Configuration & Status Validate Failed!");
            ReportBox(kTag, "Configuration & Status Validate Failed!", "CONFIGURATION STATUS FAILED!", kErrorBox);
            RestartScan();
            return;
        }
        ReportStatus(kTag, "Configuration & Status OK!");
        ManufactureState = ManufactureStep::Finish;
        [[fallthrough]];  // the Finish step runs in the same tick
    case ManufactureStep::Finish:
        // The success box waits for what is left of the status wait.
        if (!due) {
            CloseConnection();
            return;
        }
        ReportStatus(kTag, "Manufacturing Tests SUCCESSFUL!");
        ReportBox(kTag, "Manufacturing Tests SUCCESSFUL!\nReview TIME, Connect NEXT!", "MANUFACTURING TESTS SUCCESSFUL!",
                  kErrorBox);
        break;
    case ManufactureStep::ConnectionClosed:
        ReportBox(kTag, PeerClosedText(address, channel_.closeError), "TCP CONNECTION CLOSED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::Failed:
    default:
        if (!due)
            return;
        ReportStatus(kTag, "Manufacturing Tests FAILED!");
        ReportBox(kTag, "Manufacturing Tests FAILED!\nPut aside for Diagnosis!", "MANUFACTURING TESTS FAILED!",
                  kErrorBox);
        break;
    }
    ManufactureCountdown = 0;
    ManufactureState = ManufactureStep::Idle;
    CloseConnection();
    OnButtonScan();
}

void REReVurudovIva::OnConnect()
{
    const std::string tag = "<REReVurudovIva::OnConnect()> ";
    ManufactureCountdown = 0;
    ReportStatus(tag, "Connected To " + SelectedDevice.IPAddr + ":" + CommandPortText(SelectedDevice.CMDPort) + "!");
    // A descriptor of 0 still has to read as an open connection.
    const int handle = socket_.Handle();
    channel_.openMarker = handle > 0 ? static_cast<uint32_t>(handle) : ~0u;
    if (ManufactureState == ManufactureStep::AwaitConnect) {
        ManufactureCountdown = kLoadDelayTicks;
        ManufactureState = ManufactureStep::LoadConfig;
        return;
    }
    ReportStatus(tag, "Unexpected TCP Connect!");
    ReportBox(tag, "Unexpected TCP Connect!", "CONNECT ERROR!", kErrorBox);
    RestartScan();
}

void REReVurudovIva::OnClose(int error)
{
    ReportStatus("<REReVurudovIva::OnClose()> ", PeerClosedText(SelectedDevice.IPAddr, error));
    CloseConnection();
    switch (ManufactureState) {
    case ManufactureStep::LoadConfig:
    case ManufactureStep::SetDateTime:
    case ManufactureStep::RequestStatus:
    case ManufactureStep::AwaitStatus:
        // The box comes with the next tick, so that no step of the test runs under it.
        channel_.closeError = error;
        ManufactureCountdown = 0;
        ManufactureState = ManufactureStep::ConnectionClosed;
        return;
    default:
        return;  // no step of a test needs the connection now
    }
}

void REReVurudovIva::OnReceive()
{
    const std::string tag = "<REReVurudovIva::OnReceive()> ";
    const std::string& address = SelectedDevice.IPAddr;
    ManufactureBuffers& m = manufacture_;
    if (ManufactureState == ManufactureStep::AwaitStatus) {
        std::memset(m.status, 0, sizeof m.status);
        m.statusCount = socket_.Receive(m.status, static_cast<int>(sizeof m.status - 1), 0);
        if (m.statusCount > 0) {
            ManufactureState = ManufactureStep::Validate;  // the countdown runs on
            return;
        }
        ReportStatus(tag, "Error Receiving Status From " + address + "!");
        ReportBox(tag, "Status Response Receive Failed, Put Aside For Diagnosis!", "STATUS RESPONSE RECEIVE ERROR!",
                  kErrorBox);
        RestartScan();
        return;
    }

    // Anything else is shown and changes nothing.
    std::memset(m.unexpected, 0, sizeof m.unexpected);
    const int count = socket_.Receive(m.unexpected, static_cast<int>(sizeof m.unexpected - 1), 0);
    if (count <= 0) {
        ReportStatus(tag, "Unexpected Receive Error From " + address + "!");
        return;
    }
    std::string text = m.unexpected;
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    ReportStatus(tag, "Unexpected Receive From " + address + "! " + text);
}

unsigned REReVurudovIva::ValidateConfigurationStatus() const
{
    const ManufactureBuffers& m = manufacture_;
    const size_t statusLength = m.statusCount > 0 ? static_cast<size_t>(m.statusCount) : 0;
    return ::ValidateConfigurationStatus(m.configuration.text, m.configuration.length, m.status, statusLength);
}
