/*
 * Runs the factory test as a tick-driven state machine. Start takes the device and sets
 * ConfirmLabel. Each Tick lowers countdown and then runs the current step, which either waits for
 * zero or acts and sets the next step and its wait. Channel callbacks wired in the constructor
 * move the steps between ticks: a connect moves AwaitConnect to LoadConfig, a status answer moves
 * AwaitStatus to Validate, and a close mid-test moves to ConnectionClosed. Failures go through
 * RestartScan to Failed. Either announcement ends in Idle with the connection closed and
 * onScanAgain called.
 */
#include "client/ManufactureRun.h"

#include "client/EngineReports.h"
#include "protocol/ChangePacket.h"
#include "protocol/ClockStatus.h"
#include "protocol/ConfigurationCheck.h"
#include "protocol/TextParsers.h"
#include "protocol/Types.h"

#include <cstdlib>
#include <cstring>

namespace {

// Announce uses these flags for the success box as well.
constexpr unsigned kErrorBox = MB_OK | MB_ICONERROR;

}  // namespace

bool ManufacturingStation()
{
    // Only the exact text "1" counts; an unset variable or any other text gives false.
    const char* value = std::getenv("QV_MANUFACTURING");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

ManufactureRun::ManufactureRun(CoreServices services, EngineReports& reports, const EngineTags& tags)
    : services_(services),
      reports_(reports),
      tags_(tags),
      channel_(services.sockets, reports, tags.channel),
      commander_(services, reports, &channel_, tags),
      transfer_(services, reports, tags)
{
    channel_.onConnected = [this] { OnConnected(); };
    channel_.onReceive = [this] { OnReceive(); };
    channel_.onPeerClosed = [this](int error) { OnPeerClosed(error); };
}

void ManufactureRun::Start(const DeviceRecord& device)
{
    device_ = device;
    // The countdown is not reset, and ConfirmLabel does not wait on it.
    passed_ = false;
    step = ManufactureStep::ConfirmLabel;
}

void ManufactureRun::Abort()
{
    // Unlike RestartScan, nothing is announced and onScanAgain is not called.
    countdown = 0;
    step = ManufactureStep::Idle;
    channel_.Close();
}

void ManufactureRun::RestartScan()
{
    countdown = 0;
    // With countdown at 0 the Failed step is due on the next Tick, so failure is announced there.
    step = ManufactureStep::Failed;
    channel_.Close();
    if (onScanAgain)
        onScanAgain();
}

void ManufactureRun::Announce(const char* status, const char* box, const char* caption)
{
    reports_.Status(tags_.manufactureStep, status);
    reports_.Box(tags_.manufactureStep, box, caption, kErrorBox);
}

void ManufactureRun::Tick()
{
    // The countdown is lowered before the step runs, so one set to 50 is due on the 50th following
    // tick (about 500 ms). A countdown of 0 stays 0, so every tick is due.
    if (countdown != 0)
        --countdown;
    const bool due = countdown == 0;
    const std::string& address = device_.IPAddr;
    const std::string& portText = device_.CMDPort;

    switch (step) {
    case ManufactureStep::Idle:
        return;
    case ManufactureStep::ConfirmLabel:
        // This step ignores the countdown. Only IDOK goes on; Cancel or any other answer restarts.
        if (reports_.Box(tags_.manufactureStep, "Validate MAC & Serial Number!", "VALIDATE MAC & SERIAL NUMBER!",
                         MB_OKCANCEL | MB_ICONQUESTION)
            == IDOK) {
            countdown = kStepDelayTicks;
            step = ManufactureStep::ConnectDevice;
        } else {
            RestartScan();
        }
        return;
    case ManufactureStep::ConnectDevice:
        if (!due)
            return;
        reports_.Status(tags_.manufactureStart,
                        "Connecting To " + address + ":" + CommandPortText(portText) + "!");
        countdown = kConnectTimeoutTicks;
        // The step is set before the connect, so a connect notification at any later point finds
        // AwaitConnect; in any other step OnConnected reports an unexpected connect.
        step = ManufactureStep::AwaitConnect;
        channel_.ConnectQuietly(address, CommandPortNumber(portText));
        return;
    case ManufactureStep::AwaitConnect:
        if (!due)
            return;
        // Reaching zero here means OnConnected never came, since it would have changed the step.
        reports_.StatusAndBox(tags_.manufactureStep, "Timeout Waiting TCP Connect!", "TCP CONNECT FAILED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::LoadConfig:
        if (!due)
            return;
        // The load waits for the device, so this tick lasts as long as the transfer.
        if (LoadConfiguration() != kResultOk) {
            RestartScan();  // the load has reported why
            return;
        }
        countdown = kStepDelayTicks;
        step = ManufactureStep::SetDateTime;
        return;
    case ManufactureStep::SetDateTime:
        if (!due)
            return;
        if (commander_.SendDateAndTime() != kResultOk) {
            reports_.StatusAndBox(tags_.manufactureStep, "Set Date & Time Failed!", "SET DATE & TIME FAILED!",
                                  kErrorBox);
            RestartScan();
            return;
        }
        reports_.Status(tags_.manufactureStep, "Set Date & Time Command OK!");
        countdown = kStepDelayTicks;
        step = ManufactureStep::RequestStatus;
        return;
    case ManufactureStep::RequestStatus:
        if (!due)
            return;
        // The wait starts before the request, so an answer that comes at once finds it.
        countdown = kStatusTimeoutTicks;
        step = ManufactureStep::AwaitStatus;
        // On failure the step is already AwaitStatus, and RestartScan replaces it with Failed.
        if (RequestStatus() != kResultOk) {
            reports_.StatusAndBox(tags_.manufactureStep, "Status Request Failed!", "STATUS REQUEST FAILED!", kErrorBox);
            RestartScan();
            return;
        }
        reports_.Status(tags_.manufactureStep, "Status Request OK!");
        return;
    case ManufactureStep::AwaitStatus:
        if (!due)
            return;
        reports_.StatusAndBox(tags_.manufactureStep, "Timeout Waiting TCP Status Response!",
                              "TCP STATUS RESPONSE FAILED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::Validate:
        // Validate does not wait on the countdown: it runs on the first tick after OnReceive,
        // while the status timeout keeps counting.
        if (Validate() != kResultOk) {
            reports_.StatusAndBox(tags_.manufactureStep, "Configuration & Status Validate Failed!",
                                  "CONFIGURATION STATUS FAILED!", kErrorBox);
            RestartScan();
            return;
        }
        reports_.Status(tags_.manufactureStep, "Configuration & Status OK!");
        step = ManufactureStep::Finish;
        [[fallthrough]];  // the Finish step runs in the same tick
    case ManufactureStep::Finish:
        // The success box waits for what is left of the status wait.
        if (!due) {
            // An answer 100 ticks after the request leaves about 200 ticks (about 2 s) before
            // success is shown.
            channel_.Close();
            return;
        }
        // Only this path sets passed_; Start clears it.
        passed_ = true;
        Announce("Manufacturing Tests SUCCESSFUL!", "Manufacturing Tests SUCCESSFUL!\nReview TIME, Connect NEXT!",
                 "MANUFACTURING TESTS SUCCESSFUL!");
        break;
    case ManufactureStep::ConnectionClosed:
        // OnPeerClosed zeroed the countdown, so this box comes on the first tick after the close.
        reports_.Box(tags_.manufactureStep, PeerClosedText(address, closeError_), "TCP CONNECTION CLOSED!", kErrorBox);
        RestartScan();
        return;
    case ManufactureStep::Failed:
    default:
        // Any step value not named above also lands here and is treated as Failed.
        if (!due)
            return;
        Announce("Manufacturing Tests FAILED!", "Manufacturing Tests FAILED!\nPut aside for Diagnosis!",
                 "MANUFACTURING TESTS FAILED!");
        break;
    }
    // The common ending of both announcements.
    countdown = 0;
    step = ManufactureStep::Idle;
    channel_.Close();
    if (onScanAgain)
        onScanAgain();
}

unsigned ManufactureRun::LoadConfiguration()
{
    return transfer_.LoadStandard(device_, ConfigTransfer::Wait::Blocking, configurationPath_)
                   == ConfigTransfer::Outcome::Ok
               ? kResultOk
               : kResultFail;
}

void ManufactureRun::OnConnected()
{
    const std::string tag = tags_.manufactureConnected;
    countdown = 0;
    reports_.Status(tag, "Connected To " + device_.IPAddr + ":" + CommandPortText(device_.CMDPort) + "!");
    // A connect in any other step counts as an error. The countdown was zeroed above, so Failed is
    // announced on the next tick.
    if (step == ManufactureStep::AwaitConnect) {
        countdown = kLoadDelayTicks;
        step = ManufactureStep::LoadConfig;
        return;
    }
    reports_.StatusAndBox(tag, "Unexpected TCP Connect!", "CONNECT ERROR!", kErrorBox);
    RestartScan();
}

void ManufactureRun::OnPeerClosed(int error)
{
    // A close in any other step, AwaitConnect included, is left to that step's own timeout or
    // ending.
    switch (step) {
    case ManufactureStep::LoadConfig:
    case ManufactureStep::SetDateTime:
    case ManufactureStep::RequestStatus:
    case ManufactureStep::AwaitStatus:
        // The box comes with the next tick, so that no step of the test runs under it.
        closeError_ = error;
        countdown = 0;
        step = ManufactureStep::ConnectionClosed;
        return;
    default:
        return;  // no step of a test needs the connection now
    }
}

void ManufactureRun::OnReceive()
{
    const std::string tag = tags_.manufactureReceive;
    const std::string& address = device_.IPAddr;
    ManufactureBuffers& m = buffers_;
    if (step == ManufactureStep::AwaitStatus) {
        std::memset(m.status, 0, sizeof m.status);
        // The count, including 0 or -1, is kept for Validate, which uses it as the status length.
        m.statusCount = channel_.Receive(m.status, static_cast<int>(sizeof m.status - 1));
        // A read of 0 or less is a failed status answer.
        if (m.statusCount > 0) {
            step = ManufactureStep::Validate;  // the countdown runs on
            return;
        }
        reports_.Status(tag, "Error Receiving Status From " + address + "!");
        reports_.Box(tag, "Status Response Receive Failed, Put Aside For Diagnosis!", "STATUS RESPONSE RECEIVE ERROR!",
                     kErrorBox);
        RestartScan();
        return;
    }

    // Anything else is shown and changes nothing.
    std::memset(m.unexpected, 0, sizeof m.unexpected);
    const int count = channel_.Receive(m.unexpected, static_cast<int>(sizeof m.unexpected - 1));
    if (count <= 0) {
        reports_.Status(tag, "Unexpected Receive Error From " + address + "!");
        return;
    }
    // The text stops at the first NUL, and newlines become spaces so the status line stays one
    // line.
    std::string text = m.unexpected;
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    reports_.Status(tag, "Unexpected Receive From " + address + "! " + text);
}

unsigned ManufactureRun::RequestStatus()
{
    const std::string tag = tags_.manufactureStatusRequest;
    char packet[kCommandBufferSize] = {};
    // The send happens only when the query was built, that is when BuildClockQuery returned
    // nonzero.
    if (BuildClockQuery(packet, sizeof packet) != 0 && channel_.Send(packet) == Sent) {
        reports_.Status(tag, "Sent Status Request: " + BlankedControlChars(packet));
        return kResultOk;
    }
    reports_.Status(tag, "Send Status Request Failed!");
    return kResultFail;
}

unsigned ManufactureRun::Validate() const
{
    const ManufactureBuffers& m = buffers_;
    const ConfigurationText& file = transfer_.StandardFile();
    // A negative count is given to the check as length 0.
    const size_t statusLength = m.statusCount > 0 ? static_cast<size_t>(m.statusCount) : 0;
    return ::ValidateConfigurationStatus(file.text, file.length, m.status, statusLength);
}
