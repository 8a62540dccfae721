#pragma once

#include "client/EngineTags.h"
#include "client/TickLoop.h"
#include "platform/core/CoreServices.h"
#include "platform/core/NetInterfaces.h"
#include "protocol/DeviceRecord.h"
#include "protocol/ScanRange.h"

#include <QElapsedTimer>
#include <QTimer>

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

// One discovery round: a Request broadcast out of every interface that can broadcast, and to
// the scan ranges beyond the local segments (each host address by unicast, paced, or a
// subnet-directed broadcast); each new device's Response kept (one per MAC address, the first
// answer wins, with the interface or the range that found it), until the countdown of ticks
// of 10 ms, restarted by every new device and every send, runs out. Event-driven: the answers
// are read as they arrive, and the scanner counts its ticks itself unless its owner does.
class Scanner final {
public:
    static constexpr int kCountdownTicks = 100;
    // Unicast Requests a second, unless set.
    static constexpr int kDefaultRate = kDefaultScanRate;
    // Room for the answers of thousands of clocks to one broadcast.
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

    Scanner(CoreServices services, EngineReports& reports, const EngineTags& tags = kEngineTags);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // A new device answered (it is already in Records()).
    std::function<void(const DeviceRecord& record)> onRecord;
    // The round ended (Ended) or failed (Failed); its reports are made.
    std::function<void(ScanState state)> onEnded;

    // The interfaces the Request goes out of (by name); empty: every one that can broadcast.
    void SetInterfaceNames(std::vector<std::string> names) { interfaceNames_ = std::move(names); }
    // The ranges beyond the local segments, and whether the broadcast goes out as well.
    void SetRanges(std::vector<ScanRange> ranges) { ranges_ = std::move(ranges); }
    void SetBroadcast(bool on) { broadcast_ = on; }
    // Unicast Requests a second (kDefaultRate unless set).
    void SetRate(int perSecond) { rate_ = perSecond > 0 ? perSecond : kDefaultRate; }
    // Ticks without a new device that end a round (kCountdownTicks unless set).
    void SetCountdownTicks(int ticks) { countdownTicks_ = ticks > 0 ? ticks : kCountdownTicks; }
    // The owner calls Tick every 10 ms (a window whose timer counts the scan's ticks with its
    // others); otherwise, the default, the scanner's own tick loop does while a round listens.
    void SetOwnerTicks(bool owner) { ownerTicks_ = owner; }
    // Starts a round: the records of the last one go. False when it failed at once (reported,
    // onEnded called).
    bool Start(const std::string& productName, unsigned port);
    // One tick of 10 ms: the countdown runs; at its end the round ends. Called by the scanner's
    // own tick loop, or by an owner that counts the ticks.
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
    // Sends the unicast Requests that are due by the rate; true while more are to come.
    bool SendDue();
    // The range a device's address was reached through; null when a broadcast reached it.
    const ScanRange* RangeOf(uint32_t address) const;

    CoreServices services_;
    EngineReports& reports_;
    const char* tag_;  // the source tag of every report
    ScanState state_ = ScanState::Idle;
    int countdownTicks_ = kCountdownTicks;
    bool ownerTicks_ = false;
    TickLoop ticks_{[this] { Tick(); }};
    std::vector<std::string> interfaceNames_;
    std::vector<ScanRange> ranges_;
    bool broadcast_ = true;
    int rate_ = kDefaultRate;
    // The unicast sweep: the range and the address next to get a Request, and how many went.
    std::string request_;
    unsigned port_ = 0;
    size_t sweepRange_ = 0;
    uint64_t sweepNext_ = 0;
    uint64_t swept_ = 0;
    QElapsedTimer sweepClock_;
    QTimer sweepTimer_;
    std::vector<NetInterface> listed_;
    int countdown_ = 0;
    std::unique_ptr<DatagramSocket> socket_;
    std::vector<NetInterface> sentOn_;
    std::vector<DeviceRecord> records_;
    // The MacAddr of every record: a look-up costs the same for any number of devices.
    std::unordered_set<std::string> macs_;
    ScanFigures figures_;
};
