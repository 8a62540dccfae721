#pragma once

#include "platform/core/CoreServices.h"
#include "platform/core/NetInterfaces.h"
#include "protocol/DeviceRecord.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class DatagramSocket;
class EngineReports;

// Where a discovery round stands.
enum class ScanState {
    Idle,       // no round has run
    Sending,    // the socket is being made and the Request sent (its failure boxes show here)
    Listening,  // the Request went out; answers are taken until the countdown runs out
    Ended,      // the round is over: Records() holds its devices
    Failed,     // the socket could not be made or the Request sent on no interface
};

// Figures of a round, for diagnostics and benchmarks.
struct ScanFigures {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastAccepted;  // started when none
    std::chrono::steady_clock::time_point ended;         // the round ended
    int found = 0;
    int receiveBufferBytes = 0;  // SO_RCVBUF as the kernel reports it
};

// One discovery round: a Request broadcast out of every interface that can broadcast, each
// new device's Response kept (one per MAC address, the first answer wins, with the interface
// it came in on), until the countdown of ticks of 10 ms, restarted by every new device, runs
// out. Event-driven: the answers are read as they arrive.
class Scanner final {
public:
    static constexpr int kCountdownTicks = 100;
    // Room for the answers of thousands of clocks to one broadcast.
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

    Scanner(CoreServices services, EngineReports& reports);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // A new device answered (it is already in Records()).
    std::function<void(const DeviceRecord& record)> onRecord;
    // The round ended (Ended) or failed (Failed); its reports are made.
    std::function<void(ScanState state)> onEnded;

    // The interfaces the Request goes out of (by name); empty: every one that can broadcast.
    void SetInterfaceNames(std::vector<std::string> names) { interfaceNames_ = std::move(names); }
    // Ticks without a new device that end a round (kCountdownTicks unless set).
    void SetCountdownTicks(int ticks) { countdownTicks_ = ticks > 0 ? ticks : kCountdownTicks; }
    // Starts a round: the records of the last one go. False when it failed at once (reported,
    // onEnded called).
    bool Start(const std::string& productName, unsigned port);
    // One tick of 10 ms: the countdown runs; at its end the round ends.
    void Tick();
    // Ends a listening round now, as the countdown's end does.
    void Stop();

    ScanState State() const { return state_; }
    // A round is under way: from Start to its end.
    bool Running() const { return state_ == ScanState::Sending || state_ == ScanState::Listening; }
    int Countdown() const { return countdown_; }
    const std::vector<DeviceRecord>& Records() const { return records_; }
    bool Knows(const std::string& mac) const { return macs_.count(mac) != 0; }
    const ScanFigures& Figures() const { return figures_; }

private:
    bool Fail(const char* text);
    void OnReadable();
    void End();

    CoreServices services_;
    EngineReports& reports_;
    ScanState state_ = ScanState::Idle;
    int countdownTicks_ = kCountdownTicks;
    std::vector<std::string> interfaceNames_;
    int countdown_ = 0;
    std::unique_ptr<DatagramSocket> socket_;
    std::vector<NetInterface> sentOn_;
    std::vector<DeviceRecord> records_;
    // The MacAddr of every record: a look-up costs the same for any number of devices.
    std::unordered_set<std::string> macs_;
    ScanFigures figures_;
};
