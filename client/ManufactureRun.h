#pragma once

#include "client/ClockChannel.h"
#include "client/ClockCommander.h"
#include "client/ConfigTransfer.h"
#include "platform/core/CoreServices.h"
#include "protocol/DeviceRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class EngineReports;

// The steps of the manufacturing test, one per tick of 10 ms; a value not named here acts
// as Failed.
enum class ManufactureStep : int32_t {
    Idle = 0,           // nothing
    ConfirmLabel = 1,   // the operator validates MAC address and serial number
    ConnectDevice = 2,  // starts the TCP connection
    AwaitConnect = 3,   // waits for the connect notification
    LoadConfig = 4,     // loads the configuration file into the device
    SetDateTime = 5,    // sends the PC's date and time
    RequestStatus = 6,  // sends the status request
    AwaitStatus = 7,    // waits for the status response
    Validate = 8,       // compares status and configuration
    Finish = 9,         // announces success
    Failed = 10,        // announces failure
    ConnectionClosed = 11,  // the device ended the connection during the test: its box, then Failed
};

// True on a factory station: QV_MANUFACTURING=1 in the environment.
bool ManufacturingStation();

// What the test reads and keeps between its steps.
struct ManufactureBuffers {
    // A status read takes at most 2047 bytes, so its terminator always fits.
    static constexpr size_t kStatusSize = 2048;
    // Data outside the status wait: at most 1023 bytes a read.
    static constexpr size_t kUnexpectedSize = 1024;

    char status[kStatusSize] = {};
    int32_t statusCount = 0;  // bytes of the last status read (its result, 0 or -1 included)
    char unexpected[kUnexpectedSize] = {};
};

// The production check of one freshly connected clock: the operator's confirmation, the
// connection, the standard configuration loaded, the PC's date and time set, the status
// asked for and compared with the configuration; then success or failure, and a new scan.
// One step per Tick; the boxes (the confirmation among them) go through the reports.
class ManufactureRun final {
public:
    // Waits, in ticks of 10 ms.
    static constexpr int32_t kStepDelayTicks = 50;  // between the operator's OK and the connect, and
                                                    // before the date-and-time and status commands
    static constexpr int32_t kConnectTimeoutTicks = 300;
    static constexpr int32_t kLoadDelayTicks = 100;      // from the connect to the configuration load
    static constexpr int32_t kStatusTimeoutTicks = 300;  // also how long after the request success is shown

    ManufactureRun(CoreServices services, EngineReports& reports, const EngineTags& tags = kEngineTags);
    ManufactureRun(const ManufactureRun&) = delete;
    ManufactureRun& operator=(const ManufactureRun&) = delete;

    // The run is over, or a step failed: the front end scans again for the next clock.
    std::function<void()> onScanAgain;

    // Starts the test on a device; a run under way starts over, its countdown left as it is.
    void Start(const DeviceRecord& device);
    // One step.
    void Tick();
    // Closes the connection when it is open.
    void CloseConnection() { channel_.Close(); }
    // Ends a run at once, without its announcement: back to Idle, the connection closed.
    void Abort();
    // The standard configuration file (kConfigurationFileName unless set).
    void SetConfigurationPath(std::string path) { configurationPath_ = std::move(path); }
    // The last run ended with its success announced.
    bool Passed() const { return passed_; }

    // The connection of the quiet open (tests reach it directly).
    void OpenConnection(const std::string& address, unsigned port) { channel_.ConnectQuietly(address, port); }
    unsigned SendPacket(const std::string& packet) { return channel_.Send(packet); }

    bool Idle() const { return step == ManufactureStep::Idle; }
    const SendState& Channel() const { return channel_.State(); }
    ClockChannel& Connection() { return channel_; }
    const ManufactureBuffers& Buffers() const { return buffers_; }
    const ConfigurationText& Configuration() const { return transfer_.StandardFile(); }
    // The standard configuration load alone: kResultOk when the device confirmed it.
    unsigned LoadConfiguration();

    ManufactureStep step = ManufactureStep::Idle;
    int32_t countdown = 0;

private:
    void RestartScan();
    void OnConnected();
    void OnReceive();
    // The device ended the connection: a test that still needs it fails.
    void OnPeerClosed(int error);
    unsigned RequestStatus();
    // 0 when the status agrees with the configuration in all twelve values, else 65535.
    unsigned Validate() const;
    void Announce(const char* status, const char* box, const char* caption);

    CoreServices services_;
    EngineReports& reports_;
    const EngineTags& tags_;
    ClockChannel channel_;
    ClockCommander commander_;
    ConfigTransfer transfer_;
    DeviceRecord device_;
    ManufactureBuffers buffers_;
    std::string configurationPath_ = kConfigurationFileName;
    int closeError_ = 0;  // how the device ended the connection last
    bool passed_ = false;
};
