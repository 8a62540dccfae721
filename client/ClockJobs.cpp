/*
 * Runs per-clock jobs (status read, set clock, firmware update, configuration dump or load, ReBoot
 * or Change, manufacturing test) under a JobRunner that starts them in order up to a parallel
 * limit and ticks the running ones. Each ClockJob owns a JobReports that receives the reports of
 * the session, commander, transfer or run it drives, forwards them with a prefix made from the
 * device address, and keeps the first error as the job's failure. A job goes from Waiting to
 * Running, then to Done, Failed or Cancelled through End, which fires onChange and onFinished
 * once. Result and Text turn a job into JSON or printed rows.
 */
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


// ---- JobReports

void JobReports::Status(const std::string& sourceTag, const std::string& text)
{
    // Each status becomes the last one, is forwarded with the prefix, goes unprefixed to onText,
    // and is then announced through onChange.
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
    // Progress only forwards: it changes nothing in the job and fires no onChange.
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
    // onText gets a single line: newlines in the box text become spaces, so "A\nB" gives "A B".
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
    // Only the first failure is kept. The description is joined with one space unless the text is
    // empty or already ends in a space: "TCP Connect FAILED!" with description D gives "TCP
    // Connect FAILED! D".
    if (failure_.empty())
        failure_ = text + (text.empty() || text.back() == ' ' ? "" : " ") + description;
    // The last status becomes the socket error's description alone, not the box text.
    lastStatus_ = description;
    if (forward_)
        forward_->SocketErrorBox(sourceTag, prefix_ + text, caption, wsaCode);
    if (onChange)
        onChange();
    return IDOK;
}

void JobReports::Transfer(size_t done, size_t total)
{
    // The division truncates: 512 of 2048 gives 25, and 1 of 3 gives 33; a total of 0 counts as
    // complete.
    percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (onChange)
        onChange();
}

// ---- ClockJob

ClockJob::ClockJob(CoreServices services, const DeviceRecord& device, EngineReports* log)
    : services_(services), device_(device), reports_(log, device.IPAddr)
{
    // Every report that changes the job surfaces as the job's own onChange, so a view updates on
    // each status, box or transfer step.
    reports_.onChange = [this] {
        if (onChange)
            onChange(*this);
    };
}

ClockJob::~ClockJob() = default;

JobText ClockJob::Text() const
{
    // Percent -1 gives the running text without a figure.
    return {{device_.IPAddr, device_.DevName, JobStateText(state_, -1, error_)}, {}};
}

void ClockJob::Start()
{
    // Only a waiting job starts; a second Start, or one after End, does nothing.
    if (state_ != JobState::Waiting)
        return;
    // Running is set and announced before any check, so even a refused job passes through Running
    // on its way to Failed.
    state_ = JobState::Running;
    if (onChange)
        onChange(*this);
    // A refusal recorded before Start fails the job without touching the network.
    if (!refusal_.empty()) {
        End(JobState::Failed, refusal_);
        return;
    }
    // Only jobs that use the clock's address have it checked against this host's own interfaces.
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
    // Delivered is read before Stop, which may close the channel; a job whose work had already
    // left ends Done, not Cancelled.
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
    // The first failure the reports kept takes precedence over the job's own text, and detail
    // follows after one space, e.g. "Load Configuration Failed!" and the file error.
    const std::string& failure = reports_.Failure().empty() ? why : reports_.Failure();
    End(JobState::Failed, detail.empty() ? failure : failure + " " + detail);
}

void ClockJob::End(JobState state, const std::string& error)
{
    // End acts once: a later call, such as a callback arriving after Cancel, changes nothing.
    if (Ended())
        return;
    state_ = state;
    error_ = error;
    if (state == JobState::Failed)
        reports_.Log("<ClockJob::End()> ", "Failed: " + error);
    // onChange comes before onFinished, so a view shows the final state before the runner reacts
    // to the end.
    if (onChange)
        onChange(*this);
    if (onFinished)
        onFinished(*this);
}

// ---- ChannelJob

ChannelJob::ChannelJob(CoreServices services, const DeviceRecord& device, EngineReports* log)
    : ClockJob(services, device, log), session_(services, reports_)
{
    session_.SetAddressText(device.IPAddr);
    session_.onConnected = [this] {
        // Acts once and only while running; a connect notification after a time-out or a cancel is
        // ignored.
        if (State() != JobState::Running || connected_)
            return;
        connected_ = true;
        Connected();
    };
    session_.onConnectFailed = [this](int error) {
        if (State() != JobState::Running)
            return;
        session_.Close();
        // error is the platform's errno, turned into text by the system error category.
        Fail("TCP Connect FAILED! " + std::system_category().message(error));
    };
    session_.onPeerClosed = [this](int error) {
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
    session_.Channel().Connect(device_.IPAddr, device_.CMDPort);
    // Connect reports its failing steps but never returns early; a failure kept by the reports
    // means some step failed, so the attempt is dropped at once.
    if (!reports_.Failure().empty()) {
        session_.Channel().Close();
        Fail("TCP Connect FAILED!");
    }
}

void ChannelJob::Stop()
{
    session_.Channel().Close();
}

void ChannelJob::Tick()
{
    if (State() != JobState::Running)
        return;
    if (!connected_) {
        // Each tick without a connect counts down: with kConnectTicks at N, the Nth such tick
        // closes the channel and fails the job.
        if (--connectTicks_ <= 0) {
            session_.Channel().Close();
            Fail("Timeout Waiting TCP Connect!");
        }
        return;
    }
    // Once connected, the subclass's TickConnected takes over the ticks.
    TickConnected();
}

// ---- Status

StatusSummary SummariseStatus(const StatusRecord& record, const CalendarTime& hostNow)
{
    StatusSummary s;
    s.record = record;
    // The host's year goes to ComputeStatusUpdate along with the record.
    s.shown = ComputeStatusUpdate(record, hostNow.Year);
    if (const std::optional<CalendarTime> clock = ClockTimeOf(record)) {
        s.clockTime = Format("%04d-%02d-%02d %02d:%02d:%02d", clock->Year, clock->Month, clock->Day, clock->Hour,
                             clock->Minute, clock->Second);
        // Positive when the clock is ahead: a clock at 12:00:05 against the PC at 12:00:00 gives
        // 5.
        s.offsetSeconds = CalendarSeconds(*clock) - CalendarSeconds(hostNow);
        s.hasOffset = true;
    }
    const ZoneTexts z = FormatClockZone(s.shown.clockZone);
    // Whole zone hours come from ZoneSeconds / 3600 (19800 gives 05), and the minutes text from
    // FormatClockZone.
    s.zone = Format("UTC%c%02d:%s", s.shown.utcSign == UtcPlus ? '+' : '-', s.shown.clockZone.ZoneSeconds / 3600,
                    z.utcMinutes.c_str());
    s.dstShift = Format("%02d:%s", s.shown.clockZone.DstBiasSeconds / 3600, z.dstMinutes.c_str());
    // A DST rule is only given when the clock has a DST bias; otherwise dstRule stays empty.
    if (s.shown.clockZone.DstBiasSeconds != 0)
        s.dstRule = DstRuleText(s.shown.clockZone.DstBegin) + "," + DstRuleText(s.shown.clockZone.DstEnd);
    // The battery text is read as hundredths of a volt: "330" gives 3.30.
    s.batteryVolts = ParseDecimal(record.Battery.c_str()) / 100.0;
    return s;
}

StatusJob::StatusJob(CoreServices services, const DeviceRecord& device, EngineReports* log)
    : ChannelJob(services, device, log)
{
    StatusQuery& query = session_.Query();
    session_.UseStatusQuery(true);
    query.SetWholeStatus(true);
    query.onStatus = [this](const StatusRecord& record) {
        CalendarTime now;
        services_.clock.LocalNow(now);
        summary_ = SummariseStatus(record, now);
        // The channel is closed before Succeed, so the ended job holds no connection.
        session_.Channel().Close();
        Succeed();
    };
    query.onSendFailed = [this] {
        session_.Channel().Close();
        Fail("Send Status Request Failed!");
    };
    query.onTimeout = [this] {
        session_.Channel().Close();
        Fail("Status Response Timeout!");
    };
    query.onReceiveFailed = [this] {
        session_.Channel().Close();
        Fail("Error Receiving Status Response!");
    };
}

void StatusJob::Connected()
{
    // The query starts only once the connection is up, since the request goes over the channel.
    session_.Query().Begin(0);
    session_.Query().Query();
}

std::string JobStateText(JobState state, int percent, const std::string& error)
{
    switch (state) {
    case JobState::Waiting:
        return "waiting";
    case JobState::Running:
        // Percent -1 gives "running"; 40 gives "running 40%".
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

SetClockJob::SetClockJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                         const ClockSettingsChange& change, const TimeZoneRecord& hostZone, bool dryRun)
    : ChannelJob(services, device, log), change_(change), hostZone_(hostZone), dryRun_(dryRun)
{
    StatusQuery& query = session_.Query();
    session_.UseStatusQuery(true);
    // Nothing is sent unless the whole status was read: what it left out would be sent as blanks.
    query.SetWholeStatus(true);
    // Anything the clock sends after the command (some answer it) is read and dropped.
    session_.onUnclaimed = [this] {
        // One read of at most 1024 bytes per notification, whose contents are never used.
        char discard[1024];
        session_.Channel().Receive(discard, sizeof discard);
    };
    query.onStatus = [this](const StatusRecord& record) { SendCommand(record); };
    query.onSendFailed = [this] {
        session_.Channel().Close();
        Fail("Send Status Request Failed!");
    };
    query.onTimeout = [this] {
        session_.Channel().Close();
        Fail("Status Response Timeout!");
    };
    query.onReceiveFailed = [this] {
        session_.Channel().Close();
        Fail("Error Receiving Status Response!");
    };
}

void SetClockJob::Connected()
{
    session_.Query().Begin(0);
    // readAt_ marks when the status was asked for, so SendCommand can pass the time the reply took
    // to CommandForChange.
    readAt_ = services_.clock.NowSeconds();
    session_.Query().Query();
}

void SetClockJob::SendCommand(const StatusRecord& status)
{
    CalendarTime now;
    services_.clock.LocalNow(now);
    const int64_t elapsed = services_.clock.NowSeconds() - readAt_;
    const ClockCommandValues values = CommandForChange(status, change_, hostZone_, now, elapsed);
    char packet[kCommandBufferSize];
    const BuiltCommand built = BuildClockCommand(values, packet, sizeof packet);
    // command_ stays empty when the command does not fit, and Result then shows an empty text.
    command_ = built.Fits() ? std::string(packet, built.length) : std::string();
    // A dry run builds the command but sends nothing, and the job ends as soon as the command has
    // been built.
    if (dryRun_) {
        session_.Channel().Close();
        if (built.Fits())
            Succeed();
        else
            Fail("Clock Command Too Long!");
        return;
    }
    // Any result other than Sent, would-block included, fails the job; SendClockCommand has
    // already reported why.
    if (session_.Commander().SendClockCommand(values) != Sent) {
        session_.Channel().Close();
        Fail("Set Date and Time Failed!");
        return;
    }
    // From here TickConnected stops ticking the session and waits for the rest of the command to
    // leave.
    sent_ = true;
}

void SetClockJob::TickConnected()
{
    if (!sent_) {
        // Until the command is sent, the session's ticks drive the status query.
        session_.Tick();
        return;
    }
    // Done once the whole command has left.
    const SendState& s = session_.Channel().State();
    // sent reaches total once send-ready has put out the last bytes of a command taken in part.
    if (s.sent >= static_cast<uint32_t>(s.total)) {
        session_.Channel().Close();
        Succeed();
    }
}

// ---- Firmware

FirmwareJob::FirmwareJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                         std::shared_ptr<const FirmwareImage> image)
    : ChannelJob(services, device, log), image_(std::move(image))
{
    FirmwareLoader& loader = session_.Loader();
    // Only marks success; the outcome is decided when the loader finishes.
    loader.onLoaded = [this](uint32_t, int32_t, int64_t) { loaded_ = true; };
    loader.onFinished = [this] {
        // The loader is reset before the outcome is decided, whatever it is.
        session_.Loader().Reset();
        // Success needs the whole image loaded and no failure kept by the reports.
        if (loaded_ && reports_.Failure().empty())
            Succeed();
        else
            Fail("Firmware Update Failed!");
    };
}

void FirmwareJob::Connected()
{
    session_.Loader().Reset();
    // A loader that cannot start fails the job at once, with the channel closed.
    if (!session_.Loader().Start(image_)) {
        session_.Channel().Close();
        Fail("Firmware Update Failed!");
    }
}

void FirmwareJob::PeerClosed(int)
{
    // A clock restarts once it has the whole image: the load winds down and ends as it would.
    // A close while a reply is awaited fails the load at its next tick (the session told it).
}

bool FirmwareJob::Delivered() const
{
    // The last batch has left whole; the clock answers none of it and restarts into the image.
    const SendState& s = session_.Channel().State();
    return loaded_ && reports_.Failure().empty() && s.sent >= static_cast<uint32_t>(s.total);
}

void FirmwareJob::Stop()
{
    // The image file is closed before the loader is reset and the channel closed.
    session_.Loader().CloseFile();
    session_.Loader().Reset();
    ChannelJob::Stop();
}

// ---- Configuration

ConfigJob::ConfigJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                     Direction direction, std::string path)
    : ClockJob(services, device, log), transfer_(services, reports_), direction_(direction), path_(std::move(path))
{
    // The transfer's end maps to the job's end; a failure's text names the direction, followed by
    // the file error.
    transfer_.onFinished = [this](bool ok) {
        if (ok)
            Succeed();
        else
            Fail(direction_ == Direction::Dump ? "Configuration Dump Failed!" : "Load Configuration Failed!",
                 transfer_.FileError());
    };
}

ConfigJob::ConfigJob(CoreServices services, const DeviceRecord& device, EngineReports* log, std::string path,
                     std::string body)
    : ConfigJob(services, device, log, Direction::Load, std::move(path))
{
    // A body set here makes Begin load it with LoadBody instead of reading the file.
    body_ = std::move(body);
}

void ConfigJob::Begin()
{
    // With Wait::Events, Begin does not wait for the transfer; only an immediate Failed is handled
    // here, and the rest ends through onFinished.
    const ConfigTransfer::Wait wait = ConfigTransfer::Wait::Events;
    const ConfigTransfer::Outcome outcome =
        direction_ == Direction::Dump ? transfer_.Dump(device_, device_.IPAddr, path_, wait)
        : body_                       ? transfer_.LoadBody(device_, device_.IPAddr, path_, *body_, wait)
                                      : transfer_.Load(device_, device_.IPAddr, path_, wait);
    if (outcome == ConfigTransfer::Outcome::Failed)
        Fail(direction_ == Direction::Dump ? "Configuration Dump Failed!" : "Load Configuration Failed!",
             transfer_.FileError());
}

void ConfigJob::Stop()
{
    transfer_.Cancel();
}

// ---- ReBoot, Change

DatagramJob::DatagramJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
                         Command command, const DeviceRecord& fields, bool dhcp)
    : ClockJob(services, device, log), commander_(services, reports_), command_(command), fields_(fields), dhcp_(dhcp)
{
}

void DatagramJob::Begin()
{
    if (command_ == Command::ReBoot) {
        // ReBoot's return value is not used: its failures are error-icon boxes, which the job's
        // reports keep as the failure, so that decides the outcome.
        commander_.ReBoot(device_);
        if (reports_.Failure().empty())
            Succeed();
        else
            Fail("ReBoot Failed!");
        return;
    }
    // Change is true only when the whole packet went out; it has already shown a box for any
    // failure.
    if (commander_.Change(device_, fields_, dhcp_))
        Succeed();
    else
        Fail("Change Failed!");
}

// ---- Manufacturing test

TestJob::TestJob(CoreServices services, const DeviceRecord& device, EngineReports* log,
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
    // Every status and box text of the run becomes a step, kept for Result and passed on through
    // onOutput.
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
    // Ticks reach the run only while the job runs, so an ended job's run is never ticked.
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
    // Latin-1 maps each byte to one character, so any byte value reaches the JSON without UTF-8
    // decoding.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QJsonObject StatusJob::Result() const
{
    // An empty object unless the status was read.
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
    // The key tells a dry run ("would_send") from a real send ("sent").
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
    // Only a Done job prints PASS; a failed or a cancelled one prints FAIL.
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
    // When the interfaces cannot be listed, own stays empty and only the address itself is judged.
    if (host.Ipv4Interfaces(interfaces)) {
        for (const NetInterface& i : interfaces)
            own.push_back(i.address);
    }
    return ClockAddressRefusal(*value, own);
}

// A parallel count of 0 or less runs one job at a time.
JobRunner::JobRunner(int parallel) : parallel_(parallel > 0 ? parallel : 1) {}

JobRunner::~JobRunner()
{
    ticks_.Stop();
    // The callbacks are cleared before each Cancel, so a job that ends here calls nothing back
    // into the runner being destroyed.
    for (const auto& job : jobs_) {
        job->onFinished = nullptr;
        job->onChange = nullptr;
        job->Cancel();
    }
}

ClockJob& JobRunner::Add(std::unique_ptr<ClockJob> job)
{
    // Replaces any onFinished the job had; the runner relays each job's end through onJobFinished.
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
    ticks_.Start();
    StartMore();
    // The first ticks come from the event loop: a runner with nothing to do ends there too.
}

void JobRunner::Cancel()
{
    cancelled_ = true;
    // Waiting jobs are cancelled and next_ is moved to the end so that StartMore starts none; then
    // the running ones are cancelled.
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
    // started_ keeps a runner that was never started, or has no jobs yet, from counting as
    // finished.
    return started_ && next_ >= jobs_.size() && Running() == 0;
}

void JobRunner::StartMore()
{
    // Running is counted on every pass: a job that ends inside Start, such as a refused one, frees
    // its slot at once and the next job starts.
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
    // Ticks go over the copy, so a job ending mid-loop does not disturb the iteration.
    for (ClockJob* job : running)
        job->Tick();
    StartMore();
    // announced_ makes onAllFinished fire once, even though later ticks would still find the
    // runner finished.
    if (Finished() && !announced_) {
        announced_ = true;
        ticks_.Stop();
        if (onAllFinished)
            onAllFinished();
    }
}
