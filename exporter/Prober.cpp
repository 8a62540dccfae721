#include "exporter/Prober.h"

#include "client/FleetRules.h"
#include "client/Scanner.h"
#include "exporter/ExporterLog.h"
#include "exporter/MetricsPage.h"
#include "platform/core/HostInfo.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"

#include <algorithm>

namespace {

constexpr int kTickMs = 10;
// Ticks without an answer that end a probe's discovery: at most a second, and at most half
// of its time, so that the status read keeps the rest.
constexpr int kMostDiscoveryTicks = 100;

}  // namespace

struct Prober::Run {
    enum class Stage { Waiting, Discovering, Reading, Ended };
    Stage stage = Stage::Waiting;
    std::string address;
    int budgetMs = 0;
    QElapsedTimer started;
    std::function<void(const std::string&)> done;
    std::unique_ptr<Scanner> scanner;
    bool discoveryOver = false;
    bool answered = false;
    DeviceRecord record;
    std::unique_ptr<ClockJob> job;
    std::unique_ptr<JobReports> jobReports;
};

Prober::Prober(CoreServices services, ExporterLog& log, int parallel)
    : services_(services), log_(log), reports_(log), parallel_(std::max(1, parallel))
{
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.callOnTimeout([this] {
        // A late timer is caught up, so that the engines' waits keep to real time.
        for (const qint64 due = clock_.elapsed() / kTickMs; ticked_ < due && !probes_.empty(); ++ticked_)
            Tick();
        if (probes_.empty())
            ticker_.stop();
    });
}

Prober::~Prober()
{
    ticker_.stop();
    for (const auto& run : probes_) {
        if (run->job) {
            run->job->onFinished = nullptr;
            run->job->Cancel();
        }
    }
}

void Prober::Probe(const std::string& address, int budgetMs, std::function<void(const std::string& page)> done)
{
    auto run = std::make_unique<Run>();
    run->address = address;
    run->budgetMs = budgetMs;
    run->started.start();
    run->done = std::move(done);
    probes_.push_back(std::move(run));
    if (!ticker_.isActive()) {
        clock_.start();
        ticked_ = 0;
        ticker_.start(kTickMs);
    }
}

void Prober::Begin(Run& run)
{
    run.stage = Run::Stage::Discovering;
    std::string why;
    const std::optional<ScanRange> one = ParseScanRange(run.address + "/32", false, why);
    run.scanner = std::make_unique<Scanner>(services_, reports_);
    run.scanner->SetRanges({*one});
    run.scanner->SetBroadcast(false);
    run.scanner->SetCountdownTicks(std::clamp(run.budgetMs / 2 / kTickMs, 1, kMostDiscoveryTicks));
    Scanner& scanner = *run.scanner;
    run.scanner->onRecord = [&run](const DeviceRecord& record) {
        if (!run.answered) {
            run.answered = true;
            run.record = record;
        }
    };
    run.scanner->onEnded = [&run](ScanState) { run.discoveryOver = true; };
    if (!scanner.Start(kDiscoveryProductName, kDiscoveryPort))
        run.discoveryOver = true;
}

void Prober::BeginRead(Run& run)
{
    if (run.scanner && run.scanner->Running())
        run.scanner->Stop();
    run.stage = Run::Stage::Reading;
    DeviceRecord r = run.record;
    if (!run.answered) {
        // No discovery answer: the address alone, at the default command port.
        r.CMDPort = kDefaultCommandPortText;
        r.ProductName = kDiscoveryProductName;
        r.ProductType = kClockProductType;
        r.Range = run.address;
    }
    // The status is read at the address asked, which was allowed, whatever address the clock claims.
    r.IPAddr = run.address;
    if (r.CMDPort.empty())
        r.CMDPort = kDefaultCommandPortText;
    run.record = r;
    run.jobReports = std::make_unique<JobReports>(&reports_, run.address);
    run.job = MakeStatusRead(services_, SelectedDeviceFields::From(r), run.jobReports.get());
    run.job->Start();
}

void Prober::Finish(Run& run)
{
    if (run.scanner && run.scanner->Running())
        run.scanner->Stop();
    if (run.job && !run.job->Ended())
        run.job->Cancel();
    const bool ok = run.job && run.job->State() == JobState::Done;
    const double seconds = static_cast<double>(run.started.nsecsElapsed()) / 1e9;
    std::vector<prometheus::MetricFamily> page = ProbeFamilies(ok, seconds);
    ClockSample sample;
    sample.record = run.record;
    sample.record.IPAddr = run.address;
    sample.up = ok;
    if (ok)
        sample.status = StatusOfRead(*run.job);
    sample.present = run.answered || ok;
    if (sample.present) {
        std::vector<NetInterface> interfaces;
        if (!services_.host.Ipv4Interfaces(interfaces))
            interfaces.clear();
        const FleetClock clock = FleetClockOf(sample);
        sample.flags = FlagsOf(clock, MakeFleetContext({clock}, interfaces));
    }
    for (prometheus::MetricFamily& f : ClockFamilies({sample}, ClockIdentity::None))
        page.push_back(std::move(f));
    const std::string why = ok ? std::string() : run.job && !run.job->Error().empty() ? run.job->Error() : "no answer in time";
    if (ok)
        log_.Debug("probe done", {{"target", run.address}, {"seconds", std::to_string(seconds)}});
    else
        log_.Debug("probe failed", {{"target", run.address}, {"reason", why}});
    run.stage = Run::Stage::Ended;
    run.done(SerializePage(page));
}

void Prober::Tick()
{
    int talking = 0;
    for (auto it = probes_.begin(); it != probes_.end();) {
        Run& run = **it;
        if (run.started.elapsed() >= run.budgetMs) {
            Finish(run);
        } else if (run.stage == Run::Stage::Discovering) {
            run.scanner->Tick();
            if (run.answered || run.discoveryOver)
                BeginRead(run);
        } else if (run.stage == Run::Stage::Reading) {
            run.job->Tick();
            if (run.job->Ended())
                Finish(run);
        }
        if (run.stage == Run::Stage::Ended) {
            if (run.job)
                run.job->onFinished = nullptr;
            it = probes_.erase(it);
            continue;
        }
        talking += run.stage != Run::Stage::Waiting;
        ++it;
    }
    for (const auto& run : probes_) {
        if (talking >= parallel_)
            break;
        if (run->stage == Run::Stage::Waiting) {
            Begin(*run);
            ++talking;
        }
    }
}
