#include "client/ClockJobs.h"

#include "client/ClockResults.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "protocol/ChangePacket.h"
#include "protocol/ClockCommand.h"
#include "protocol/FormatText.h"
#include "protocol/SocketErrors.h"
#include "protocol/TextParsers.h"
#include "protocol/Types.h"

#include <QJsonArray>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

constexpr int kTickMs = 10;

std::string Cut(const std::string& text, int limit)
{
    return text.size() > static_cast<size_t>(limit) ? text.substr(0, static_cast<size_t>(limit)) : text;
}

}  // namespace

// ---- JobReports

void JobReports::Status(const std::string& sourceTag, const std::string& text)
{
    lastStatus_ = text;
    if (forward_)
        forward_->Status(sourceTag, prefix_ + text);
    if (onText)
        onText(text);
    if (onChange)
        onChange();
}

void JobReports::Progress(const std::string& sourceTag, const std::string& text)
{
    if (forward_)
        forward_->Progress(sourceTag, prefix_ + text);
}

void JobReports::Log(const std::string& sourceTag, const std::string& text)
{
    if (forward_)
        forward_->Log(sourceTag, prefix_ + text);
}

int JobReports::Box(const std::string& sourceTag, const std::string& text, const std::string& caption,
                    unsigned flags)
{
    // A job asks no questions: a box that asks is answered OK, a failure is kept.
    if ((flags & 0xF0) == MB_ICONERROR && failure_.empty())
        failure_ = text;
    if (forward_)
        forward_->Box(sourceTag, prefix_ + text, caption, flags);
    if (onText) {
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        onText(line);
    }
    if (onChange)
        onChange();
    return IDOK;
}

int JobReports::SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                               int32_t wsaCode)
{
    const std::string description = LookupSocketError(wsaCode).description;
    if (failure_.empty())
        failure_ = text + (text.empty() || text.back() == ' ' ? "" : " ") + description;
    lastStatus_ = description;
    if (forward_)
        forward_->SocketErrorBox(sourceTag, prefix_ + text, caption, wsaCode);
    if (onChange)
        onChange();
    return IDOK;
}

void JobReports::Transfer(size_t done, size_t total)
{
    percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (onChange)
        onChange();
}

// ---- ClockJob

ClockJob::ClockJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log)
    : services_(services), device_(device), reports_(log, device.IPAddr)
{
    reports_.onChange = [this] {
        if (onChange)
            onChange(*this);
    };
}

ClockJob::~ClockJob() = default;

JobText ClockJob::Text() const
{
    return {{device_.IPAddr, device_.DevName, JobStateText(state_, -1, error_)}, {}};
}

void ClockJob::Start()
{
    if (state_ != JobState::Waiting)
        return;
    state_ = JobState::Running;
    if (onChange)
        onChange(*this);
    if (!refusal_.empty()) {
        End(JobState::Failed, refusal_);
        return;
    }
    if (UsesClockAddress()) {
        const std::string refused = RefusedClockAddress(services_.host, device_.IPAddr);
        if (!refused.empty()) {
            End(JobState::Failed, "IP address refused: " + refused);
            return;
        }
    }
    Begin();
}

void ClockJob::Cancel()
{
    if (Ended())
        return;
    const bool running = state_ == JobState::Running;
    const bool delivered = running && Delivered();
    if (running)
        Stop();
    if (delivered)
        Succeed();
    else
        End(JobState::Cancelled, "Cancelled!");
}

void ClockJob::Succeed()
{
    End(JobState::Done, {});
}

void ClockJob::Fail(const std::string& why, const std::string& detail)
{
    const std::string& failure = reports_.Failure().empty() ? why : reports_.Failure();
    End(JobState::Failed, detail.empty() ? failure : failure + " " + detail);
}

void ClockJob::End(JobState state, const std::string& error)
{
    if (Ended())
        return;
    state_ = state;
    error_ = error;
    if (state == JobState::Failed)
        reports_.Log("<ClockJob::End()> ", "Failed: " + error);
    if (onChange)
        onChange(*this);
    if (onFinished)
        onFinished(*this);
}

// ---- ChannelJob

ChannelJob::ChannelJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log)
    : ClockJob(services, device, log), channel_(services.sockets, reports_, kMonitorChannelTexts)
{
    channel_.onConnected = [this] {
        if (State() != JobState::Running || connected_)
            return;
        connected_ = true;
        Connected();
    };
    channel_.onConnectFailed = [this](int error) {
        if (State() != JobState::Running)
            return;
        channel_.Close();
        Fail("TCP Connect FAILED! " + std::system_category().message(error));
    };
    channel_.onReceive = [this] {
        if (State() == JobState::Running)
            Received();
    };
    channel_.onPeerClosed = [this](int error) {
        if (State() == JobState::Running)
            PeerClosed(error);
    };
}

void ChannelJob::PeerClosed(int error)
{
    Fail(PeerClosedText(device_.IPAddr, error));
}

void ChannelJob::Begin()
{
    connectTicks_ = kConnectTicks;
    connected_ = false;
    channel_.Connect(device_.IPAddr, device_.CMDPort);
    if (!reports_.Failure().empty()) {
        channel_.Close();
        Fail("TCP Connect FAILED!");
    }
}

void ChannelJob::Stop()
{
    channel_.Close();
}

void ChannelJob::Tick()
{
    if (State() != JobState::Running)
        return;
    if (!connected_) {
        if (--connectTicks_ <= 0) {
            channel_.Close();
            Fail("Timeout Waiting TCP Connect!");
        }
        return;
    }
    TickConnected();
}

// ---- Status

StatusSummary SummariseStatus(const StatusRecord& record, const CalendarTime& hostNow)
{
    StatusSummary s;
    s.record = record;
    s.shown = ComputeStatusUpdate(record, hostNow.Year);
    if (const std::optional<CalendarTime> clock = ClockTimeOf(record)) {
        s.clockTime = Format("%04d-%02d-%02d %02d:%02d:%02d", clock->Year, clock->Month, clock->Day, clock->Hour,
                             clock->Minute, clock->Second);
        s.offsetSeconds = CalendarSeconds(*clock) - CalendarSeconds(hostNow);
        s.hasOffset = true;
    }
    const ZoneTexts z = FormatClockZone(s.shown.clockZone);
    s.zone = Format("UTC%c%02d:%s", s.shown.utcSign == UtcPlus ? '+' : '-', s.shown.clockZone.ZoneSeconds / 3600,
                    z.utcMinutes.c_str());
    s.dstShift = Format("%02d:%s", s.shown.clockZone.DstBiasSeconds / 3600, z.dstMinutes.c_str());
    if (s.shown.clockZone.DstBiasSeconds != 0)
        s.dstRule = DstRuleText(s.shown.clockZone.DstBegin) + "," + DstRuleText(s.shown.clockZone.DstEnd);
    s.batteryVolts = ParseDecimal(record.Battery.c_str()) / 100.0;
    return s;
}

StatusJob::StatusJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log)
    : ChannelJob(services, device, log), query_(channel_, reports_)
{
    query_.SetAddressText(device.IPAddr);
    query_.SetWholeStatus(true);
    query_.onStatus = [this](const StatusRecord& record) {
        CalendarTime now;
        services_.clock.LocalNow(now);
        summary_ = SummariseStatus(record, now);
        channel_.Close();
        Succeed();
    };
    query_.onSendFailed = [this] {
        channel_.Close();
        Fail("Send Status Request Failed!");
    };
    query_.onTimeout = [this] {
        channel_.Close();
        Fail("Status Response Timeout!");
    };
    query_.onReceiveFailed = [this] {
        channel_.Close();
        Fail("Error Receiving Status Response!");
    };
}

void StatusJob::Connected()
{
    query_.Begin(0);
    query_.Query();
}

void StatusJob::Received()
{
    query_.Receive();
}

void StatusJob::TickConnected()
{
    query_.Tick();
}

std::string JobStateText(JobState state, int percent, const std::string& error)
{
    switch (state) {
    case JobState::Waiting:
        return "waiting";
    case JobState::Running:
        return percent < 0 ? "running" : "running " + std::to_string(percent) + "%";
    case JobState::Done:
        return "done";
    case JobState::Failed:
        return "failed: " + error;
    case JobState::Cancelled:
        return "cancelled";
    }
    return {};
}

// ---- Set clock

ClockCommandValues CommandForChange(const StatusRecord& status, const ClockSettingsChange& change,
                                    const TimeZoneRecord& hostZone, const CalendarTime& hostNow,
                                    int64_t elapsedSeconds)
{
    // What the monitor's form holds after its status read.
    const StatusUpdate u = ComputeStatusUpdate(status, hostNow.Year);
    ClockCommandValues v;
    v.intensityLevel = change.intensity.value_or(u.intensityLevel);
    v.colon = change.colon.value_or(u.colon);
    v.format = change.format.value_or(u.format);

    TimeZoneRecord zone = u.clockZone;
    int sign = u.utcSign;
    if (change.zoneFromHost) {
        ClockOffsetFromHost(hostZone.ZoneSeconds, zone.ZoneSeconds, sign);
    } else if (change.zoneSecondsEast) {
        const int32_t east = *change.zoneSecondsEast;
        sign = east < 0 ? UtcMinus : UtcPlus;
        zone.ZoneSeconds = east < 0 ? -east : east;
    }
    if (change.dstFromHost) {
        zone.DstBiasSeconds = hostZone.DstBiasSeconds;
        zone.DstBegin = hostZone.DstBegin;
        zone.DstEnd = hostZone.DstEnd;
    } else if (change.dstOff) {
        zone.DstBiasSeconds = 0;
        zone.DstBegin = CalendarTime{};
        zone.DstEnd = CalendarTime{};
    } else if (change.dstRules) {
        constexpr int32_t kDefaultShiftSeconds = 3600;
        if (change.dstShiftSeconds)
            zone.DstBiasSeconds = *change.dstShiftSeconds;
        else if (zone.DstBiasSeconds == 0)
            zone.DstBiasSeconds = kDefaultShiftSeconds;
        zone.DstBegin = change.dstRules->first;
        zone.DstEnd = change.dstRules->second;
    }
    const ZoneTexts texts = FormatClockZone(zone);
    v.utcSign = sign;
    v.utcHours = Cut(texts.utcHours, kCommandUtcChars);
    v.utcMinutes = Cut(texts.utcMinutes, kCommandUtcChars);
    v.dstHours = Cut(texts.dstHours, kCommandUtcChars);
    v.dstMinutes = Cut(texts.dstMinutes, kCommandUtcChars);
    v.dstBegin = zone.DstBegin;
    v.dstEnd = zone.DstEnd;

    v.ntpUpdate = u.ntpUpdate;
    v.ntpInterval = u.ntpInterval;
    v.ntpServer = u.ntpServer;
    if (change.ntpServer) {
        v.ntpUpdate = !change.ntpServer->empty();
        if (v.ntpUpdate)
            v.ntpServer = *change.ntpServer;
    }
    if (change.ntpHours)
        v.ntpInterval = std::to_string(*change.ntpHours);
    v.ntpInterval = Cut(v.ntpInterval, kCommandNtpIntervalChars);
    v.ntpServer = Cut(v.ntpServer, kCommandNtpServerChars);
    v.ntpEpoch = Cut(u.ntpEpoch, kCommandNtpEpochChars);
    v.ntpNow = false;

    switch (change.time) {
    case ClockSettingsChange::TimeSource::Host:
        v.time = hostNow;
        break;
    case ClockSettingsChange::TimeSource::Given:
        v.time = change.givenTime;
        break;
    case ClockSettingsChange::TimeSource::Clock:
        // The clock's own time as read, moved on by the time since; the PC's when unreadable.
        if (const std::optional<CalendarTime> clock = ClockTimeOf(status))
            v.time = CalendarFromSeconds(CalendarSeconds(*clock) + elapsedSeconds);
        else
            v.time = hostNow;
        break;
    }
    return v;
}

SetClockJob::SetClockJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log,
                         const ClockSettingsChange& change, const TimeZoneRecord& hostZone, bool dryRun)
    : ChannelJob(services, device, log),
      query_(channel_, reports_),
      commander_(services, reports_, &channel_),
      change_(change),
      hostZone_(hostZone),
      dryRun_(dryRun)
{
    query_.SetAddressText(device.IPAddr);
    // Nothing is sent unless the whole status was read: what it left out would be sent as blanks.
    query_.SetWholeStatus(true);
    query_.onStatus = [this](const StatusRecord& record) { SendCommand(record); };
    query_.onSendFailed = [this] {
        channel_.Close();
        Fail("Send Status Request Failed!");
    };
    query_.onTimeout = [this] {
        channel_.Close();
        Fail("Status Response Timeout!");
    };
    query_.onReceiveFailed = [this] {
        channel_.Close();
        Fail("Error Receiving Status Response!");
    };
}

void SetClockJob::Connected()
{
    query_.Begin(0);
    readAt_ = services_.clock.NowSeconds();
    query_.Query();
}

void SetClockJob::Received()
{
    if (query_.Receive() != 0)
        return;
    // Anything the clock sends after the command (some answer it) is read and dropped.
    char discard[1024];
    channel_.Receive(discard, sizeof discard);
}

void SetClockJob::SendCommand(const StatusRecord& status)
{
    CalendarTime now;
    services_.clock.LocalNow(now);
    const int64_t elapsed = services_.clock.NowSeconds() - readAt_;
    const ClockCommandValues values = CommandForChange(status, change_, hostZone_, now, elapsed);
    char packet[kCommandBufferSize];
    const BuiltCommand built = BuildClockCommand(values, packet, sizeof packet);
    command_ = built.Fits() ? std::string(packet, built.length) : std::string();
    if (dryRun_) {
        channel_.Close();
        if (built.Fits())
            Succeed();
        else
            Fail("Clock Command Too Long!");
        return;
    }
    if (commander_.SendClockCommand(values) != Sent) {
        channel_.Close();
        Fail("Set Date and Time Failed!");
        return;
    }
    sent_ = true;
}

void SetClockJob::TickConnected()
{
    if (!sent_) {
        query_.Tick();
        return;
    }
    // Done once the whole command has left.
    const SendState& s = channel_.State();
    if (s.sent >= static_cast<uint32_t>(s.total)) {
        channel_.Close();
        Succeed();
    }
}

// ---- Firmware

FirmwareJob::FirmwareJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log,
                         std::string path)
    : ChannelJob(services, device, log), loader_(services, reports_, channel_), path_(std::move(path))
{
    loader_.SetAddressText(device.IPAddr);
    // Several jobs load one image at once.
    loader_.SetSharedImage(true);
    loader_.onLoaded = [this](uint32_t, int32_t, int64_t) { loaded_ = true; };
    loader_.onFinished = [this] {
        loader_.Reset();
        if (loaded_ && reports_.Failure().empty())
            Succeed();
        else
            Fail("Firmware Update Failed!");
    };
}

void FirmwareJob::Connected()
{
    loader_.Reset();
    if (!loader_.Start(path_)) {
        channel_.Close();
        Fail("Firmware Update Failed!");
    }
}

void FirmwareJob::Received()
{
    loader_.Receive();
}

void FirmwareJob::TickConnected()
{
    loader_.Tick();
}

void FirmwareJob::PeerClosed(int error)
{
    // A clock restarts once it has the whole image: the load winds down and ends as it would.
    // A close while a reply is awaited fails the load at its next tick.
    loader_.PeerClosed(error);
}

bool FirmwareJob::Delivered() const
{
    // The last batch has left whole; the clock answers none of it and restarts into the image.
    const SendState& s = channel_.State();
    return loaded_ && reports_.Failure().empty() && s.sent >= static_cast<uint32_t>(s.total);
}

void FirmwareJob::Stop()
{
    loader_.CloseFile();
    loader_.Reset();
    ChannelJob::Stop();
}

// ---- Configuration

ConfigJob::ConfigJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log,
                     Direction direction, std::string path)
    : ClockJob(services, device, log), transfer_(services, reports_), direction_(direction), path_(std::move(path))
{
    transfer_.onFinished = [this](bool ok) {
        if (ok)
            Succeed();
        else
            Fail(direction_ == Direction::Dump ? "Configuration Dump Failed!" : "Load Configuration Failed!",
                 transfer_.FileError());
    };
}

void ConfigJob::Begin()
{
    const ConfigTransfer::Outcome outcome =
        direction_ == Direction::Dump
            ? transfer_.Dump(device_, device_.IPAddr, path_, ConfigTransfer::Wait::Events)
            : transfer_.Load(device_, device_.IPAddr, path_, ConfigTransfer::Wait::Events);
    if (outcome == ConfigTransfer::Outcome::Failed)
        Fail(direction_ == Direction::Dump ? "Configuration Dump Failed!" : "Load Configuration Failed!",
             transfer_.FileError());
}

void ConfigJob::Stop()
{
    transfer_.Cancel();
}

// ---- ReBoot, Change

DatagramJob::DatagramJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log,
                         Command command, const SelectedDeviceFields& fields, bool dhcp)
    : ClockJob(services, device, log), commander_(services, reports_), command_(command), fields_(fields), dhcp_(dhcp)
{
}

void DatagramJob::Begin()
{
    if (command_ == Command::ReBoot) {
        commander_.ReBoot(device_);
        if (reports_.Failure().empty())
            Succeed();
        else
            Fail("ReBoot Failed!");
        return;
    }
    if (commander_.Change(device_, fields_, dhcp_))
        Succeed();
    else
        Fail("Change Failed!");
}

// ---- Manufacturing test

TestJob::TestJob(CoreServices services, const SelectedDeviceFields& device, EngineReports* log,
                 std::string configPath)
    : ClockJob(services, device, log), run_(services, reports_)
{
    run_.SetConfigurationPath(std::move(configPath));
    run_.onScanAgain = [this] {
        if (!run_.Idle())
            return;  // the failure is announced at the next tick
        if (run_.Passed())
            Succeed();
        else
            Fail("Manufacturing Tests FAILED!");
    };
    reports_.onText = [this](const std::string& text) {
        steps_.push_back(text);
        if (onOutput)
            onOutput(*this, text);
    };
}

void TestJob::Begin()
{
    run_.Start(device_);
}

void TestJob::Tick()
{
    if (State() == JobState::Running)
        run_.Tick();
}

void TestJob::Stop()
{
    run_.Abort();
}

// ---- Results

namespace {

QString Latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QJsonObject StatusJob::Result() const
{
    return State() == JobState::Done ? StatusFields(summary_) : QJsonObject();
}

JobText StatusJob::Text() const
{
    // A clock whose status failed has no row: its failure line says why.
    if (State() != JobState::Done)
        return {};
    return {StatusRow(device_.IPAddr, device_.DevName, summary_), {}};
}

const StatusSummary* StatusJob::StatusRead() const
{
    return State() == JobState::Done ? &summary_ : nullptr;
}

QJsonObject SetClockJob::Result() const
{
    QJsonObject o;
    o[dryRun_ ? "would_send" : "sent"] = Latin1(command_);
    if (dryRun_)
        o["dry_run"] = true;
    return o;
}

JobText SetClockJob::Text() const
{
    if (!dryRun_)
        return ClockJob::Text();
    // A clock whose status failed has nothing that would be sent: its failure line says why.
    if (State() != JobState::Done)
        return {};
    return {{}, DryRunText(device_.IPAddr, device_.DevName, command_)};
}

QJsonObject ConfigJob::Result() const
{
    QJsonObject o;
    if (direction_ == Direction::Dump)
        o["file"] = Latin1(path_);
    return o;
}

QJsonObject TestJob::Result() const
{
    QJsonArray lines;
    for (const std::string& step : steps_)
        lines.append(Latin1(step));
    QJsonObject o;
    o["steps"] = lines;
    return o;
}

JobText TestJob::Text() const
{
    return {{}, State() == JobState::Done ? "PASS\n" : "FAIL\n"};
}

// ---- JobRunner

std::string RefusedClockAddress(HostInfo& host, const std::string& address)
{
    const std::optional<uint32_t> value = ParseIpv4(address);
    if (!value)
        return "\"" + address + "\" is no dotted IPv4 address";
    std::vector<NetInterface> interfaces;
    std::vector<uint32_t> own;
    if (host.Ipv4Interfaces(interfaces)) {
        for (const NetInterface& i : interfaces)
            own.push_back(i.address);
    }
    return ClockAddressRefusal(*value, own);
}

JobRunner::JobRunner(int parallel) : parallel_(parallel > 0 ? parallel : 1)
{
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.callOnTimeout([this] {
        for (const qint64 due = clock_.elapsed() / kTickMs; ticked_ < due && !announced_; ++ticked_)
            Tick();
    });
}

JobRunner::~JobRunner()
{
    ticker_.stop();
    for (const auto& job : jobs_) {
        job->onFinished = nullptr;
        job->onChange = nullptr;
        job->Cancel();
    }
}

ClockJob& JobRunner::Add(std::unique_ptr<ClockJob> job)
{
    job->onFinished = [this](ClockJob& finished) {
        if (onJobFinished)
            onJobFinished(finished);
    };
    jobs_.push_back(std::move(job));
    return *jobs_.back();
}

void JobRunner::Start()
{
    started_ = true;
    clock_.start();
    ticked_ = 0;
    ticker_.start(kTickMs);
    StartMore();
    // The first ticks come from the event loop: a runner with nothing to do ends there too.
}

void JobRunner::Cancel()
{
    cancelled_ = true;
    for (size_t i = next_; i < jobs_.size(); ++i)
        jobs_[i]->Cancel();
    next_ = jobs_.size();
    for (const auto& job : jobs_) {
        if (job->State() == JobState::Running)
            job->Cancel();
    }
}

int JobRunner::Running() const
{
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(),
                                          [](const auto& job) { return job->State() == JobState::Running; }));
}

bool JobRunner::Finished() const
{
    return started_ && next_ >= jobs_.size() && Running() == 0;
}

void JobRunner::StartMore()
{
    while (!cancelled_ && next_ < jobs_.size() && Running() < parallel_) {
        ClockJob& job = *jobs_[next_++];
        // Jobs start in their order: an address seen before is an earlier job's.
        if (job.SendsToClock() && !addresses_.insert(job.Device().IPAddr).second)
            job.RefuseStart("IP address shared with another clock");
        if (onJobStarted)
            onJobStarted(job);
        job.Start();
    }
}

void JobRunner::Tick()
{
    // A copy of the running set: a tick may end a job.
    std::vector<ClockJob*> running;
    for (const auto& job : jobs_) {
        if (job->State() == JobState::Running)
            running.push_back(job.get());
    }
    for (ClockJob* job : running)
        job->Tick();
    StartMore();
    if (Finished() && !announced_) {
        announced_ = true;
        ticker_.stop();
        if (onAllFinished)
            onAllFinished();
    }
}
