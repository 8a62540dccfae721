/*
 * Runs the periodic site scan and keeps the /metrics page text ready. Each interval BeginRound
 * starts a Scanner over the configured interfaces and ranges, and TickDiscovery drives it every 10
 * ms until it ends. ReadStatus then reads each found clock's status through a JobRunner running up
 * to scanParallel jobs, and EndRound flags the results, merges them into the remembered clocks and
 * serialises a new page. running_ stays set for the whole round, so an interval that fires
 * meanwhile is skipped.
 */
#include "exporter/SiteScan.h"

#include "client/FleetRules.h"
#include "client/Scanner.h"
#include "exporter/ExporterLog.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"

#include <QDateTime>

#include <cmath>

namespace {

constexpr int kTickMs = 10;

// Clocks are remembered per MAC and address pair, so a clock that changes address leaves its old
// entry behind until it is forgotten.
std::string KeyOf(const DeviceRecord& r)
{
    return r.MacAddr + "|" + r.IPAddr;
}

}  // namespace

SiteScan::SiteScan(CoreServices services, ExporterLog& log, const ExporterOptions& options)
    : services_(services), log_(log), options_(options), reports_(LogReports(log))
{
    interval_.setTimerType(Qt::CoarseTimer);
    interval_.callOnTimeout([this] { BeginRound(); });
    discoveryTicker_.setTimerType(Qt::PreciseTimer);
    discoveryTicker_.callOnTimeout([this] { TickDiscovery(); });
    // Until the first round ends, the page holds only the scan figures at zero.
    page_ = SerializePage(ScanFamilies(round_));
}

SiteScan::~SiteScan() = default;

void SiteScan::Start()
{
    // Seconds become milliseconds, e.g. 30.5 gives 30500; the first round starts at once rather
    // than after one interval.
    interval_.start(static_cast<int>(std::lround(options_.scanInterval * 1000)));
    BeginRound();
}

void SiteScan::BeginRound()
{
    if (running_) {
        log_.Warn("scan round still running at the next interval; this one is skipped",
                  {{"interval", std::to_string(options_.scanInterval)}});
        return;
    }
    running_ = true;
    roundClock_.start();
    discoveryOver_ = false;
    scanReports_ = std::make_unique<JobReports>(&reports_);
    scanner_ = std::make_unique<Scanner>(services_, *scanReports_);
    scanner_->SetInterfaceNames(options_.interfaces);
    scanner_->SetRanges(options_.ranges);
    scanner_->SetRate(options_.scanRate);
    scanner_->SetBroadcast(options_.scanBroadcast);
    scanner_->onEnded = [this](ScanState) { discoveryOver_ = true; };
    log_.Debug("scan round started");
    // A scanner that fails to start counts as discovery over, and the next tick checks its state.
    if (!scanner_->Start(kDiscoveryProductName, kDiscoveryPort))
        discoveryOver_ = true;
    discoveryTicker_.start(kTickMs);
}

void SiteScan::TickDiscovery()
{
    if (!discoveryOver_)
        scanner_->Tick();
    if (!discoveryOver_)
        return;
    discoveryTicker_.stop();
    // A failed scan leaves the previous page in place and clears running_, so the next interval
    // tries again.
    if (scanner_->State() == ScanState::Failed) {
        log_.Error("scan failed", {{"reason", scanReports_->Failure()}});
        running_ = false;
        return;
    }
    found_ = scanner_->Records();
    ReadStatus();
}

void SiteScan::ReadStatus()
{
    // Jobs are added in found_ order; EndRound pairs Jobs()[i] with found_[i], which relies on
    // that order.
    runner_ = std::make_unique<JobRunner>(options_.scanParallel);
    jobReports_.clear();
    for (const DeviceRecord& r : found_) {
        jobReports_.push_back(std::make_unique<JobReports>(&reports_, r.IPAddr));
        runner_->Add(MakeStatusRead(services_, r, jobReports_.back().get()));
    }
    // The runner ends in its own tick: the round is taken up after it.
    runner_->onAllFinished = [this] { QTimer::singleShot(0, &interval_, [this] { EndRound(); }); };
    runner_->Start();
}

void SiteScan::EndRound()
{
    const int64_t now = services_.clock.NowSeconds();
    ++rounds_;
    std::vector<ClockSample> present;
    for (size_t i = 0; i < found_.size(); ++i) {
        const ClockJob& job = *runner_->Jobs()[i];
        ClockSample s;
        s.record = found_[i];
        s.up = job.State() == JobState::Done;
        if (s.up)
            s.status = StatusOfRead(job);
        else
            log_.Debug("status read failed", {{"ip", s.record.IPAddr}, {"reason", job.Error()}});
        present.push_back(std::move(s));
    }
    std::vector<FleetClock> fleet;
    for (const ClockSample& s : present)
        fleet.push_back(FleetClockOf(s));
    std::vector<NetInterface> interfaces;
    if (!services_.host.Ipv4Interfaces(interfaces))
        interfaces.clear();
    const FleetContext context = MakeFleetContext(fleet, interfaces);
    for (size_t i = 0; i < present.size(); ++i)
        present[i].flags = FlagsOf(fleet[i], context);

    // Each clock found this round replaces its entry and is stamped with this round's number.
    for (const ClockSample& s : present)
        seen_[KeyOf(s.record)] = Seen{s, now, rounds_};
    clocks_.clear();
    for (auto it = seen_.begin(); it != seen_.end();) {
        Seen& seen = it->second;
        // A clock missing this round is kept as neither present nor up, with its last sample
        // otherwise unchanged, until scanForget seconds have passed since it was last seen; e.g.
        // with 600 and last seen 700 s ago, it is erased.
        if (seen.round != rounds_) {
            if (static_cast<double>(now - seen.lastSeen) > options_.scanForget) {
                log_.Info("clock forgotten", {{"ip", seen.sample.record.IPAddr}, {"mac", seen.sample.record.MacAddr}});
                it = seen_.erase(it);
                continue;
            }
            seen.sample.present = false;
            seen.sample.up = false;
        }
        clocks_.push_back(seen.sample);
        ++it;
    }
    round_.durationSeconds = static_cast<double>(roundClock_.nsecsElapsed()) / 1e9;
    round_.clocks = static_cast<int>(present.size());
    // Wall-clock time, since the metric is a Unix timestamp.
    round_.lastSuccessSeconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    std::vector<prometheus::MetricFamily> families = ScanFamilies(round_);
    for (prometheus::MetricFamily& f : ClockFamilies(clocks_, ClockIdentity::IpAndMac))
        families.push_back(std::move(f));
    page_ = SerializePage(families);
    log_.Info("scan round done", {{"clocks", std::to_string(present.size())},
                                  {"seconds", std::to_string(round_.durationSeconds)}});
    // The round's engines are released only after the page is built; the next round makes new
    // ones.
    runner_.reset();
    jobReports_.clear();
    scanner_.reset();
    scanReports_.reset();
    running_ = false;
}
