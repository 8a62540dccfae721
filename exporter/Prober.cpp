/*
 * Runs /probe requests. Each Probe call queues a Run, which starts once a parallel slot is free: a
 * Scanner for the one address and a status read at the default command port, side by side. A
 * single precise 10 ms ticker drives the engines of every talking run and finishes any run whose
 * budget has passed. Engine callbacks go through Advance, which steps the run on the event loop,
 * erases ended runs and starts waiting ones. Step waits until discovery and the read are both
 * over, rereads at the port named in the Response if the first read failed, and otherwise Finish
 * serialises the page and hands it to done.
 */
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

// Engines are ticked every 10 ms; discovery's countdown is measured in these ticks.
constexpr int kTickMs = 10;
// Ticks without an answer that end a probe's discovery: at most a second, and at most half
// of its time.
constexpr int kMostDiscoveryTicks = 100;

}  // namespace

struct Prober::Run {
    enum class Stage { Waiting, Talking, Ended };
    // Deferred callbacks find a run again by id rather than by reference, so a run already erased
    // is skipped instead of touched.
    uint64_t id = 0;
    Stage stage = Stage::Waiting;
    std::string address;
    int budgetMs = 0;
    QElapsedTimer started;
    std::function<void(const std::string&)> done;
    std::unique_ptr<Scanner> scanner;
    bool discoveryOver = false;
    bool answered = false;
    DeviceRecord record;  // the discovery Response
    // Compared with the Response's port in Step, so a clock is reread at most once at a port other
    // than the one already tried.
    std::string readPort;  // the command port of the status read under way or ended
    std::unique_ptr<ClockJob> job;
    std::unique_ptr<JobReports> jobReports;
};

Prober::Prober(CoreServices services, ExporterLog& log, int parallel)
    : services_(services), log_(log), reports_(LogReports(log)), parallel_(std::max(1, parallel))
{
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.callOnTimeout([this] {
        // A late timer is caught up, so that the engines' waits keep to real time.
        for (const qint64 due = clock_.elapsed() / kTickMs; ticked_ < due && !probes_.empty(); ++ticked_)
            Tick();
        // The timer stops when nothing is left; Probe restarts it with clock_ and ticked_ reset.
        if (probes_.empty())
            ticker_.stop();
    });
}

Prober::~Prober()
{
    ticker_.stop();
    // Forget detaches the engines' callbacks and stops them; the done callbacks of unfinished
    // probes are not called.
    for (const auto& run : probes_)
        Forget(*run);
}

void Prober::Probe(const std::string& address, int budgetMs, std::function<void(const std::string& page)> done)
{
    auto run = std::make_unique<Run>();
    run->id = ++nextId_;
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
    // Starting is deferred to the event loop, so done is never called from inside Probe; with
    // ticker_ as context the call is dropped if the Prober is destroyed first.
    QTimer::singleShot(0, &ticker_, [this] { StartWaiting(); });
}

void Prober::StartWaiting()
{
    for (const auto& run : probes_) {
        // Runs are started in arrival order until the slots are full.
        if (talking_ >= parallel_)
            break;
        if (run->stage == Run::Stage::Waiting)
            Begin(*run);
    }
}

void Prober::Begin(Run& run)
{
    run.stage = Run::Stage::Talking;
    ++talking_;
    std::string why;
    // A /32 range makes the scan ask the one address alone.
    const std::optional<ScanRange> one = ParseScanRange(run.address + "/32", false, why);
    run.scanner = std::make_unique<Scanner>(services_, reports_);
    run.scanner->SetRanges({*one});
    run.scanner->SetBroadcast(false);
    // Discovery gets half the budget in ticks, kept within 1 to 100; e.g. 5000 ms gives 250, cut
    // to 100, and 10 ms gives 0, raised to 1.
    run.scanner->SetCountdownTicks(std::clamp(run.budgetMs / 2 / kTickMs, 1, kMostDiscoveryTicks));
    const uint64_t id = run.id;
    // Only the first Response counts. run stays valid by reference because each Run lives behind a
    // unique_ptr, and Forget clears these callbacks in Finish before any run is erased.
    run.scanner->onRecord = [this, &run, id](const DeviceRecord& record) {
        if (run.answered)
            return;
        run.answered = true;
        run.record = record;
        Advance(id);
    };
    run.scanner->onEnded = [this, &run, id](ScanState) {
        run.discoveryOver = true;
        Advance(id);
    };
    // A scanner that fails to start counts as discovery over, so Step does not wait for it.
    if (!run.scanner->Start(kDiscoveryProductName, kDiscoveryPort))
        run.discoveryOver = true;
    // The read starts at once at the default port, alongside discovery rather than after it.
    BeginRead(run, kDefaultCommandPortText);
}

void Prober::BeginRead(Run& run, const std::string& port)
{
    // When discovery has answered, its record is the base of the read; otherwise a blank one.
    DeviceRecord r = run.answered ? run.record : DeviceRecord{};
    r.ProductName = kDiscoveryProductName;
    r.ProductType = kClockProductType;
    // The status is read at the address asked, which was allowed, whatever address the clock claims.
    r.IPAddr = run.address;
    r.CMDPort = port;
    // With neither set, the asked address becomes the range, which is what the info series then
    // shows.
    if (r.Interface.empty() && r.Range.empty())
        r.Range = run.address;
    run.readPort = port;
    // The old job's callback is cleared before the job is replaced and destroyed, so it cannot
    // call Advance.
    if (run.job)
        run.job->onFinished = nullptr;
    run.jobReports = std::make_unique<JobReports>(&reports_, run.address);
    run.job = MakeStatusRead(services_, r, run.jobReports.get());
    const uint64_t id = run.id;
    run.job->onFinished = [this, id](ClockJob&) { Advance(id); };
    run.job->Start();
}

void Prober::Advance(uint64_t id)
{
    // Not from within the engine that reported: on the event loop, if the probe is still there.
    QTimer::singleShot(0, &ticker_, [this, id] {
        // The run may have finished by budget and been erased since the engine reported; only a
        // run still Talking is stepped.
        const auto it = std::find_if(probes_.begin(), probes_.end(), [id](const auto& run) { return run->id == id; });
        if (it != probes_.end() && (*it)->stage == Run::Stage::Talking)
            Step(**it);
        for (auto e = probes_.begin(); e != probes_.end();)
            e = (*e)->stage == Run::Stage::Ended ? probes_.erase(e) : std::next(e);
        StartWaiting();
    });
}

void Prober::Step(Run& run)
{
    // Once a Response is in, the scanner is stopped rather than left to run out its countdown.
    if (run.answered && run.scanner->Running())
        run.scanner->Stop();
    const bool discovered = run.answered || run.discoveryOver;
    if (!run.job->Ended() || !discovered)
        return;
    // A reread happens only when the read failed, the Response named a port, and that port differs
    // from readPort; after the reread readPort equals it, so the next failure ends the probe.
    if (run.job->State() != JobState::Done && run.answered && !run.record.CMDPort.empty()
        && run.record.CMDPort != run.readPort) {
        BeginRead(run, run.record.CMDPort);
        return;
    }
    Finish(run);
}

void Prober::Forget(Run& run)
{
    if (run.scanner) {
        run.scanner->onRecord = nullptr;
        run.scanner->onEnded = nullptr;
        if (run.scanner->Running())
            run.scanner->Stop();
    }
    if (run.job) {
        run.job->onFinished = nullptr;
        if (!run.job->Ended())
            run.job->Cancel();
    }
}

void Prober::Finish(Run& run)
{
    // Success means only that the status read is Done; discovery's answer alone does not count.
    const bool ok = run.job && run.job->State() == JobState::Done;
    const std::string error = run.job ? run.job->Error() : std::string();
    // Engines are detached first, so none can report into the run while its page is built.
    Forget(run);
    const double seconds = static_cast<double>(run.started.nsecsElapsed()) / 1e9;
    std::vector<prometheus::MetricFamily> page = ProbeFamilies(ok, seconds);
    ClockSample sample;
    if (run.answered)
        sample.record = run.record;
    else
        sample.record.Range = run.address;
    // The page always names the asked address, whatever address the Response claimed.
    sample.record.IPAddr = run.address;
    sample.up = ok;
    if (ok)
        sample.status = StatusOfRead(*run.job);
    // A clock counts as present if it sent a Response or its status was read.
    sample.present = run.answered || ok;
    if (sample.present) {
        std::vector<NetInterface> interfaces;
        // A failed listing leaves the list empty, not partly filled.
        if (!services_.host.Ipv4Interfaces(interfaces))
            interfaces.clear();
        const FleetClock clock = FleetClockOf(sample);
        // The fleet context is built from this one clock alone.
        sample.flags = FlagsOf(clock, MakeFleetContext({clock}, interfaces));
    }
    for (prometheus::MetricFamily& f : ClockFamilies({sample}, ClockIdentity::None))
        page.push_back(std::move(f));
    if (ok)
        log_.Debug("probe done", {{"target", run.address}, {"seconds", std::to_string(seconds)}});
    else
        log_.Debug("probe failed", {{"target", run.address}, {"reason", error.empty() ? "no answer in time" : error}});
    // A run finished by budget while still Waiting never took a slot, so talking_ is only lowered
    // for Talking ones.
    if (run.stage == Run::Stage::Talking)
        --talking_;
    run.stage = Run::Stage::Ended;
    // The run is marked Ended before done is called, so the next pass of Tick or Advance erases
    // it.
    run.done(SerializePage(page));
}

void Prober::Tick()
{
    // A copy: a tick's step may end a probe, whose engines are removed only after it.
    for (const auto& held : probes_) {
        Run& run = *held;
        if (run.stage == Run::Stage::Ended)
            continue;
        // The budget counts from Probe, so time spent waiting counts too; a run past it is
        // finished with whatever it has, even one still Waiting.
        if (run.started.elapsed() >= run.budgetMs) {
            Finish(run);
            continue;
        }
        if (run.stage != Run::Stage::Talking)
            continue;
        // Only Talking runs have engines, so Waiting runs are passed over here.
        if (run.scanner->Running())
            run.scanner->Tick();
        if (!run.job->Ended())
            run.job->Tick();
    }
    const size_t before = probes_.size();
    for (auto e = probes_.begin(); e != probes_.end();)
        e = (*e)->stage == Run::Stage::Ended ? probes_.erase(e) : std::next(e);
    // Freed slots are refilled only when some run has ended.
    if (probes_.size() != before)
        StartWaiting();
}
