#pragma once

#include "client/ClockChannel.h"
#include "client/ClockCommander.h"
#include "client/ClockSession.h"
#include "client/ConfigTransfer.h"
#include "client/EngineReports.h"
#include "client/FirmwareLoader.h"
#include "client/ManufactureRun.h"
#include "client/StatusQuery.h"
#include "client/TickLoop.h"
#include "platform/core/CoreServices.h"
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"
#include "protocol/DeviceRecord.h"
#include "protocol/SettingsChange.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One clock's part of an operation on many clocks: the same engines as the windows use,
// driven without boxes. Front ends (the command line, the fleet view) run many jobs at once
// with a JobRunner and show each job's state, progress and result their own way.

enum class JobState {
    Waiting,    // not started
    Running,
    Done,       // succeeded
    Failed,     // Error() says why
    Cancelled,  // stopped before it ended
};

// How a front end names a job's state: "waiting", "running N%" ("running" while percent is
// negative), "done", "failed: ERROR", "cancelled".
std::string JobStateText(JobState state, int percent, const std::string& error);

// The reports of one job: kept for its result, and passed on to the front end's log.
class JobReports final : public EngineReports {
public:
    // forward: where every report goes as well (may be null); with an address, each text after
    // "ADDRESS: ", so that the lines of jobs that run at once tell their clocks apart.
    explicit JobReports(EngineReports* forward, const std::string& address = {})
        : forward_(forward), prefix_(address.empty() ? std::string() : address + ": ")
    {
    }

    void Status(const std::string& sourceTag, const std::string& text) override;
    void Progress(const std::string& sourceTag, const std::string& text) override;
    void Log(const std::string& sourceTag, const std::string& text) override;
    int Box(const std::string& sourceTag, const std::string& text, const std::string& caption,
            unsigned flags) override;
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t wsaCode) override;
    void Transfer(size_t done, size_t total) override;

    // The first failure reported (a box with the error icon), with its caption; empty when none.
    const std::string& Failure() const { return failure_; }
    const std::string& LastStatus() const { return lastStatus_; }
    // 0-100, from the transfers reported.
    int Percent() const { return percent_; }
    // Called after each report that changes what a front end shows.
    std::function<void()> onChange;
    // Each status text and each box's text (its line breaks as blanks), as the engine gave them.
    std::function<void(const std::string& text)> onText;

private:
    EngineReports* forward_;
    std::string prefix_;
    std::string failure_;
    std::string lastStatus_;
    int percent_ = 0;
};

// A job's result as text for a terminal: a row of its command's table, or lines of its own.
struct JobText {
    std::vector<std::string> row;  // empty: no row
    std::string lines;             // UTF-8, each line ended
};

struct StatusSummary;

// One clock's job.
class ClockJob {
public:
    ClockJob(CoreServices services, const DeviceRecord& device, EngineReports* log);
    virtual ~ClockJob();
    ClockJob(const ClockJob&) = delete;
    ClockJob& operator=(const ClockJob&) = delete;

    // The job ended (Done, Failed or Cancelled).
    std::function<void(ClockJob& job)> onFinished;
    // Its state, progress or last status changed.
    std::function<void(ClockJob& job)> onChange;
    // A line of the job's own output, as it comes (the manufacturing test's steps).
    std::function<void(ClockJob& job, const std::string& line)> onOutput;

    void Start();
    // Every 10 ms while running.
    virtual void Tick() {}
    // Ends a running job cleanly (connections closed); a waiting one will not start. A job
    // whose work had all reached the clock ends done, the others cancelled.
    void Cancel();
    // A waiting job fails with `why` when it starts, without a packet sent.
    void RefuseStart(std::string why) { refusal_ = std::move(why); }

    JobState State() const { return state_; }
    bool Ended() const { return state_ == JobState::Done || state_ == JobState::Failed || state_ == JobState::Cancelled; }
    const std::string& Error() const { return error_; }
    int Percent() const { return reports_.Percent(); }
    const std::string& LastStatus() const { return reports_.LastStatus(); }
    const DeviceRecord& Device() const { return device_; }

    // What the job found or sent, as named fields beside the clock's own, "ok" and "error".
    virtual QJsonObject Result() const { return {}; }
    // The result as text: by default a row of IP, name and state.
    virtual JobText Text() const;
    // What the job's status read found; null unless it is a status job that read one.
    virtual const StatusSummary* StatusRead() const { return nullptr; }
    // Whether the job sends anything to the clock (two clocks that claim one address are never
    // both sent to); a job that shows what the scan found sends nothing.
    virtual bool SendsToClock() const { return true; }

protected:
    virtual void Begin() = 0;
    // Whether the job connects or sends to the clock's own address (checked before it begins).
    virtual bool UsesClockAddress() const { return true; }
    // Stops the engines when the job is cancelled.
    virtual void Stop() {}
    // Everything the job had to send has reached the clock without a failure, and only the
    // winding down is left: a cancel now ends it done.
    virtual bool Delivered() const { return false; }
    void Succeed();
    // Fails with the failure reported, else with `why`; a detail (a file's strerror) after it.
    void Fail(const std::string& why, const std::string& detail = {});

    CoreServices services_;
    DeviceRecord device_;
    JobReports reports_;

private:
    void End(JobState state, const std::string& error);

    JobState state_ = JobState::Waiting;
    std::string error_;
    std::string refusal_;
};

// A job over the clock's session: the connect, with its time-out, comes first; the session
// routes the clock's bytes, its close and the ticks to the job's exchange.
class ChannelJob : public ClockJob {
public:
    // Ticks of 10 ms a connect may take.
    static constexpr int kConnectTicks = 300;

    ChannelJob(CoreServices services, const DeviceRecord& device, EngineReports* log);
    void Tick() override;

protected:
    void Begin() override;
    void Stop() override;
    // The connection is up.
    virtual void Connected() = 0;
    // A tick once connected: the session's, unless the job says otherwise.
    virtual void TickConnected() { session_.Tick(); }
    // The clock ended the connection (reported, and closed here; a firmware load told): the
    // job fails unless it says otherwise.
    virtual void PeerClosed(int error);

    ClockSession session_;

private:
    int connectTicks_ = 0;
    bool connected_ = false;
};

// What a status read found, in the forms the front ends show.
struct StatusSummary {
    StatusRecord record;
    StatusUpdate shown;         // as the monitor's form shows it
    std::string clockTime;      // "YYYY-MM-DD HH:MM:SS", the clock's local time
    int64_t offsetSeconds = 0;  // clock's local time minus the PC's, when read
    bool hasOffset = false;     // the clock's date and time could be read
    std::string zone;           // "UTC-05:00"
    std::string dstRule;        // "M3.2.0/02:00:00,M11.1.0/02:00:00"; empty: no daylight saving
    std::string dstShift;       // "01:00"
    double batteryVolts = 0;
};

// The summary of a ClockStatus read at the host's local time `hostNow`.
StatusSummary SummariseStatus(const StatusRecord& record, const CalendarTime& hostNow);

// Reads the clock's whole status: its parts up to the closing line, within the time-out.
class StatusJob final : public ChannelJob {
public:
    StatusJob(CoreServices services, const DeviceRecord& device, EngineReports* log);
    const StatusSummary& Summary() const { return summary_; }
    QJsonObject Result() const override;
    JobText Text() const override;
    const StatusSummary* StatusRead() const override;

protected:
    void Connected() override;

private:
    StatusSummary summary_;
};

// Reads the clock's whole status, then sends the ClockCommand that applies a change.
class SetClockJob final : public ChannelJob {
public:
    SetClockJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                const ClockSettingsChange& change, const TimeZoneRecord& hostZone, bool dryRun);
    // The command sent (or, dry, that would have been).
    const std::string& Command() const { return command_; }
    QJsonObject Result() const override;
    JobText Text() const override;

protected:
    void Connected() override;
    void TickConnected() override;

private:
    void SendCommand(const StatusRecord& status);

    ClockSettingsChange change_;
    TimeZoneRecord hostZone_;
    bool dryRun_;
    int64_t readAt_ = 0;
    bool sent_ = false;
    std::string command_;
};

// Loads a firmware image into the clock.
class FirmwareJob final : public ChannelJob {
public:
    // image: read and checked once (ReadFirmwareFile), shared by every clock's job.
    FirmwareJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                std::shared_ptr<const FirmwareImage> image);

protected:
    void Connected() override;
    void PeerClosed(int error) override;
    void Stop() override;
    bool Delivered() const override;

private:
    std::shared_ptr<const FirmwareImage> image_;
    bool loaded_ = false;
};

// Dumps the clock's configuration into a file, or loads a file into it.
class ConfigJob final : public ClockJob {
public:
    enum class Direction { Dump, Load };
    ConfigJob(CoreServices services, const DeviceRecord& device, EngineReports* log, Direction direction,
              std::string path);
    // Loads a configuration read and checked once (what its LoadConfiguration carries), shared
    // by every clock's job; path names its file.
    ConfigJob(CoreServices services, const DeviceRecord& device, EngineReports* log, std::string path,
              std::string body);
    QJsonObject Result() const override;

protected:
    void Begin() override;
    void Stop() override;

private:
    ConfigTransfer transfer_;
    Direction direction_;
    std::string path_;
    std::optional<std::string> body_;  // a load's configuration, read before
};

// ReBoot or Change: one datagram each, no answer.
class DatagramJob final : public ClockJob {
public:
    enum class Command { ReBoot, Change };
    // fields/dhcp: the Change's settings (ignored for ReBoot).
    DatagramJob(CoreServices services, const DeviceRecord& device, EngineReports* log, Command command,
                const DeviceRecord& fields = {}, bool dhcp = false);

protected:
    void Begin() override;
    // Only a clock beyond a router gets its datagram at its address; the others by broadcast.
    bool UsesClockAddress() const override { return !device_.Range.empty(); }

private:
    ClockCommander commander_;
    Command command_;
    DeviceRecord fields_;
    bool dhcp_;
};

// The manufacturing test of one clock, its confirmation given.
class TestJob final : public ClockJob {
public:
    TestJob(CoreServices services, const DeviceRecord& device, EngineReports* log, std::string configPath);
    void Tick() override;
    QJsonObject Result() const override;
    JobText Text() const override;

protected:
    void Begin() override;
    void Stop() override;

private:
    ManufactureRun run_;
    std::vector<std::string> steps_;  // each step's text, as printed
};

// Why a job may not connect or send to `address`, the address a clock claims: empty when it
// may (see ClockAddressRefusal; this PC's addresses from its interfaces).
std::string RefusedClockAddress(HostInfo& host, const std::string& address);

// Runs jobs, at most `parallel` at once, ticking the running ones once for every 10 ms that
// pass (a late timer is caught up, so their waits keep to real time). Cancel stops starting
// new jobs and ends the running ones. A job for the IP address of an earlier job of the runner
// fails with "IP address shared with another clock" and sends nothing: two clocks that claim
// one address are never both sent to, and which got what is never in doubt.
class JobRunner final {
public:
    // Clocks at once unless the user says otherwise.
    static constexpr int kDefaultParallel = 8;
    explicit JobRunner(int parallel);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    std::function<void(ClockJob& job)> onJobStarted;
    std::function<void(ClockJob& job)> onJobFinished;
    std::function<void()> onAllFinished;

    ClockJob& Add(std::unique_ptr<ClockJob> job);
    void Start();
    void Cancel();
    void SetParallel(int parallel) { parallel_ = parallel > 0 ? parallel : 1; }

    bool Finished() const;
    bool Cancelled() const { return cancelled_; }
    const std::vector<std::unique_ptr<ClockJob>>& Jobs() const { return jobs_; }

private:
    void Tick();
    void StartMore();
    int Running() const;

    int parallel_;
    bool started_ = false;
    bool cancelled_ = false;
    bool announced_ = false;
    std::vector<std::unique_ptr<ClockJob>> jobs_;
    size_t next_ = 0;
    std::unordered_set<std::string> addresses_;  // of the jobs started
    TickLoop ticks_{[this] { Tick(); }};
};
