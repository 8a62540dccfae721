/*
 * Runs one qvclock command line. RunQvclock parses the arguments and prints help, version or a
 * usage error. Otherwise it installs an Interruption and executes a Run. Execute goes in a fixed
 * order: it checks the log, reads the command's file once, collects and checks targets, and scans
 * when anything has to be found. It then either prints the scan, or resolves targets to clocks and
 * does a local dry run or runs one job per clock through JobRunner, driven by TickLoop. Errors
 * become one line on standard error and an exit code; a signal gives 128 plus its number along
 * with a count of what got done.
 */
#include "cli/Qvclock.h"

#include "cli/Arguments.h"
#include "cli/Formats.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"
#include "cli/Targets.h"
#include "client/ClockJobs.h"
#include "client/CommandCatalogue.h"
#include "client/Scanner.h"
#include "client/TickLoop.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"


#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

// One run of qvclock: its streams, services, log and outcome.
class Run {
public:
    // log_ opens the --log file, if any, here; Execute checks it before anything else. entry_ is
    // null for the scan.
    Run(const Invocation& inv, CliStreams streams, CoreServices services, Interruption& interruption)
        : inv_(inv),
          out_(streams.out),
          err_(streams.err),
          terminal_(streams.errIsTerminal),
          outTerminal_(streams.outIsTerminal),
          services_(services),
          log_(streams.err, inv.verbose, inv.logPath, services.clock),
          interruption_(interruption),
          entry_(EntryOf(inv.command))
    {
    }

    int Execute();

private:
    // Diagnostics: one line each, on standard error.
    int Fail(int code, const std::string& text)
    {
        // TerminalText escapes control characters, since texts can come from clocks. Fail prints
        // even with --quiet; Note does not.
        err_ << "qvclock: " << TerminalText(text) << '\n';
        return code;
    }
    void Note(const std::string& text)
    {
        if (!inv_.quiet)
            err_ << TerminalText(text) << '\n';
    }

    // Reads and checks the command's file once, before any clock is asked.
    bool Prepare(int& code);
    bool CollectTargets(int& code);
    bool Scan(std::vector<DeviceRecord>& records, int& code);
    // The IP address targets that no clock of records answered from, asked by unicast; the
    // clocks that answer join records.
    bool SweepUnanswered(std::vector<DeviceRecord>& records, int& code);
    // One scan: the broadcast (when asked) and the ranges.
    bool Sweep(const std::vector<ScanRange>& ranges, bool broadcast, std::vector<DeviceRecord>& records, int& code);
    // The interface whose network has `address` as its broadcast address; empty when none.
    std::string BroadcastOfInterface(uint32_t address) const;
    int Resolve(const std::vector<DeviceRecord>& records, std::vector<DeviceRecord>& chosen);
    int PrintScan(const std::vector<DeviceRecord>& records);
    int DryRun(const std::vector<DeviceRecord>& clocks);
    int RunJobs(const std::vector<DeviceRecord>& clocks);
    // The exit code of a run a signal ended, after a line that says so.
    int Interrupted(const std::string& counts);

    const Invocation& inv_;
    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    bool outTerminal_;  // standard output is a terminal
    CoreServices services_;
    CliLog log_;
    Interruption& interruption_;
    const CommandEntry* entry_;  // null for the scan
    PreparedCommand prepared_;
    bool targetFailed_ = false;
    std::vector<std::string> targets_;  // as given and from the target files
};

int Run::Execute()
{
    std::string why;
    // An unwritable log is a usage error, reported before any scan.
    if (!log_.Ready(why))
        return Fail(kExitUsage, "--log " + inv_.logPath + ": " + why);
    int code = kExitDone;
    if (!Prepare(code))
        return code;
    if (!CollectTargets(code))
        return code;

    std::vector<DeviceRecord> records;
    // With no --all, targets or --ip addresses nothing is scanned, and Resolve starts from no
    // records.
    const bool needsScan =
        inv_.command == CommandKind::Scan || inv_.all || !targets_.empty() || !inv_.addresses.empty();
    if (needsScan && !Scan(records, code))
        return code;
    if (inv_.command == CommandKind::Scan)
        return PrintScan(records);

    std::vector<DeviceRecord> clocks;
    const int resolved = Resolve(records, clocks);
    if (resolved != kExitDone)
        return resolved;
    // Only commands whose dry run does not ask the clock are answered here. Others go to RunJobs,
    // with dryRun in their request. entry_ is set, since the scan returned above.
    if (inv_.dryRun && !entry_->needs.dryRunAsksClock) {
        const int dry = DryRun(clocks);
        return interruption_.Signal() != 0 ? Interrupted({}) : dry;
    }
    return RunJobs(clocks);
}

bool Run::Prepare(int& code)
{
    // The scan has no command file to prepare.
    if (!entry_)
        return true;
    CommandRequest request;
    request.change = inv_.change;
    request.network = inv_.network;
    // --config is used only when --file is empty.
    request.file = inv_.file.empty() ? inv_.config : inv_.file;
    request.dir = inv_.dir;
    request.out = inv_.out;
    request.dryRun = inv_.dryRun;
    CommandFileRefusal refused;
    if (!PrepareCommand(*entry_, request, services_, prepared_, refused)) {
        // A refusal that names a folder is prefixed with "--dir ".
        code = Fail(kExitFailed, (refused.folder ? "--dir " : "") + refused.path + ": " + refused.reason);
        return false;
    }
    return true;
}

bool Run::CollectTargets(int& code)
{
    targets_ = inv_.targets;
    for (const std::string& path : inv_.fromFiles) {
        std::string why;
        // Each file adds its targets after those given; the first file that cannot be read ends
        // the run.
        if (!ReadTargetFile(path, targets_, why)) {
            code = Fail(kExitUsage, "--from " + path + ": " + why);
            return false;
        }
    }
    // An address given by --ip may be a host's anywhere but the broadcast of this PC's networks.
    for (const ScanRange& one : inv_.addressRanges) {
        // An --ip address that is the broadcast address of one of this PC's networks is refused.
        const std::string interface = BroadcastOfInterface(one.first);
        if (!interface.empty()) {
            code = Fail(kExitUsage, "--ip " + one.text.substr(0, one.text.find('/')) + ": the broadcast address of "
                                        + interface + "'s network, not a clock's");
            return false;
        }
    }
    // Interfaces named must exist.
    if (!inv_.interfaces.empty()) {
        std::vector<NetInterface> listed;
        // If the interfaces cannot be listed, every named interface counts as unknown.
        if (!services_.host.Ipv4Interfaces(listed))
            listed.clear();
        const std::vector<NetInterface> usable = BroadcastInterfaces(listed);  // the scan's rule
        for (const std::string& name : inv_.interfaces) {
            const bool known = std::any_of(usable.begin(), usable.end(), [&](const NetInterface& i) {
                return i.name == name;
            });
            if (!known) {
                code = Fail(kExitUsage, "--interface " + name + ": no such interface that can broadcast");
                return false;
            }
        }
    }
    return true;
}

bool Run::Scan(std::vector<DeviceRecord>& records, int& code)
{
    // Clocks known only by their address are asked by unicast, as a range of one address; the
    // broadcast goes out unless only they are wanted or it is turned off.
    std::vector<ScanRange> ranges = inv_.ranges;
    ranges.insert(ranges.end(), inv_.addressRanges.begin(), inv_.addressRanges.end());
    const bool onlyAddresses = inv_.command == CommandKind::Scan ? !inv_.addresses.empty()
                                                                 : !inv_.all && targets_.empty();
    if (!Sweep(ranges, !inv_.noBroadcast && !onlyAddresses, records, code))
        return false;
    if (inv_.command == CommandKind::Scan)
        return true;
    // Only commands reach this; the scan returned above.
    if (!SweepUnanswered(records, code))
        return false;
    Note("Found " + std::to_string(records.size()) + (records.size() == 1 ? " clock" : " clocks"));
    return true;
}

bool Run::SweepUnanswered(std::vector<DeviceRecord>& records, int& code)
{
    // An address among the targets that no clock answered from is asked by unicast too, as
    // --ip asks (a clock beyond a router).
    std::vector<ScanRange> unanswered;
    for (const std::string& target : targets_) {
        std::string why;
        // Only targets that parse as IPv4 addresses become /32 ranges; MACs, serials and names are
        // skipped.
        const std::optional<ScanRange> one = ParseIpv4(target) ? ParseScanRange(target + "/32", false, why)
                                                               : std::nullopt;
        // An address that is a local broadcast, or that some found clock already answered from, is
        // not asked again.
        if (!one || !BroadcastOfInterface(one->first).empty()
            || std::any_of(records.begin(), records.end(), [&](const DeviceRecord& r) { return r.IPAddr == target; }))
            continue;
        unanswered.push_back(*one);
    }
    if (unanswered.empty())
        return true;
    std::vector<DeviceRecord> more;
    // A second sweep, unicast only.
    if (!Sweep(unanswered, false, more, code))
        return false;
    for (const DeviceRecord& r : more) {
        // New clocks are merged by MAC, so a clock already found under another address is not
        // listed twice.
        if (std::none_of(records.begin(), records.end(), [&](const DeviceRecord& k) { return k.MacAddr == r.MacAddr; }))
            records.push_back(r);
    }
    return true;
}

std::string Run::BroadcastOfInterface(uint32_t address) const
{
    std::vector<NetInterface> listed;
    if (!services_.host.Ipv4Interfaces(listed))
        return {};
    for (const NetInterface& i : listed) {
        if (i.netmask == 0 || i.netmask == 0xFFFFFFFFu)
            continue;
        if (address == ((i.address & i.netmask) | ~i.netmask))
            return i.name;
    }
    return {};
}

bool Run::Sweep(const std::vector<ScanRange>& ranges, bool broadcast, std::vector<DeviceRecord>& records, int& code)
{
    // Each sweep gets a new Scanner and log. scanLog is declared first, so it is destroyed after
    // the scanner and reports that use it.
    const std::unique_ptr<EngineReports> scanLog = log_.Reports();
    JobReports reports(scanLog.get());
    Scanner scanner(services_, reports);
    scanner.SetInterfaceNames(inv_.interfaces);
    scanner.SetCountdownTicks(inv_.quietTicks);
    scanner.SetRanges(ranges);
    scanner.SetRate(inv_.rate);
    scanner.SetBroadcast(broadcast);
    bool ended = false;
    scanner.onEnded = [&](ScanState) { ended = true; };
    if (!inv_.quiet && terminal_)
        err_ << "Scanning..." << std::flush;
    // When Start returns false the loop is skipped, and the scanner's state decides the outcome
    // below.
    if (scanner.Start(kDiscoveryProductName, kDiscoveryPort))
        TickLoop::RunUntil([&] { return ended || interruption_.Signal() != 0; });
    // "\r\x1b[2K" erases the "Scanning..." line.
    if (!inv_.quiet && terminal_)
        err_ << "\r\x1b[2K";
    // A signal counts only when the scan had not ended first.
    if (!ended && interruption_.Signal() != 0) {
        scanner.Stop();
        code = Interrupted("during the scan; no clock was asked");
        return false;
    }
    if (scanner.State() == ScanState::Failed) {
        code = Fail(kExitFailed, "scan failed: " + reports.Failure());
        return false;
    }
    // records is replaced, not extended, which is why SweepUnanswered sweeps into a separate
    // vector.
    records = scanner.Records();
    return true;
}

int Run::PrintScan(const std::vector<DeviceRecord>& records)
{
    switch (inv_.format) {
    case OutputFormat::Json:
        for (const DeviceRecord& r : records)
            out_ << JsonLine(ClockJson(r));
        break;
    case OutputFormat::Csv:
        // The header line is written even when no clock was found.
        out_ << kScanCsvHeader << "\r\n";  // a record of plain fields
        for (const DeviceRecord& r : records)
            out_ << ScanCsvRecord(r, outTerminal_);
        break;
    case OutputFormat::Table: {
        std::vector<std::vector<std::string>> rows;
        for (const DeviceRecord& r : records)
            rows.push_back(ScanRow(r));
        if (!records.empty())
            out_ << Table(ScanHeader(), rows);
        break;
    }
    }
    out_.flush();
    // An empty scan still flushes its output first, then exits with kExitNoClock.
    if (records.empty())
        return Fail(kExitNoClock, "no clock found");
    return kExitDone;
}

int Run::Resolve(const std::vector<DeviceRecord>& records, std::vector<DeviceRecord>& chosen)
{
    std::vector<size_t> indexes;
    // --all takes every record; matched targets are added after.
    if (inv_.all) {
        for (size_t i = 0; i < records.size(); ++i)
            indexes.push_back(i);
    }
    const std::vector<TargetMatch> matches = MatchTargets(targets_, records);
    for (const TargetMatch& m : matches) {
        // A target that matches nothing is reported without stopping the run, but targetFailed_
        // makes the exit code failed.
        if (m.records.empty()) {
            // An address was asked by unicast too (see Scan).
            Fail(kExitFailed, m.target + ": no clock matches"
                                  + (ParseIpv4(m.target) ? ", and none answered there by unicast (--ip " + m.target
                                                               + " tries it even so; --range asks its subnet)"
                                                         : std::string()));
            targetFailed_ = true;
        }
    }
    const std::vector<size_t> matched = MatchedRecords(matches);
    indexes.insert(indexes.end(), matched.begin(), matched.end());
    // Sorting and removing duplicates drops a clock chosen twice (by --all and a target, or by two
    // targets) and keeps the scan's order.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (size_t i : indexes)
        chosen.push_back(records[i]);
    // Clocks known only by their address: as they answered, else by the address alone.
    for (const std::string& address : inv_.addresses) {
        // An --ip address whose clock answered reuses that record, unless a clock with that IP is
        // already chosen. Otherwise a record is built from the address alone, with the default
        // command port.
        const auto answered = std::find_if(records.begin(), records.end(),
                                           [&](const DeviceRecord& r) { return r.IPAddr == address; });
        if (answered != records.end()) {
            if (std::none_of(chosen.begin(), chosen.end(), [&](const DeviceRecord& r) { return r.IPAddr == address; }))
                chosen.push_back(*answered);
            continue;
        }
        Note(address + ": no answer to the discovery Request; the address alone is used");
        DeviceRecord r;
        r.IPAddr = address;
        r.CMDPort = kDefaultCommandPortText;
        r.ProductName = kDiscoveryProductName;
        r.ProductType = kClockProductType;
        r.Range = address;
        chosen.push_back(r);
    }
    if (chosen.empty())
        return Fail(kExitNoClock, records.empty() && inv_.addresses.empty() ? "no clock found" : "no clock matched");
    // Commands that take one clock refuse a selection of more than one.
    if (TakesOneClock(prepared_) && chosen.size() > 1)
        return Fail(kExitUsage, std::string(CommandName(inv_.command)) + ": the targets name "
                                    + std::to_string(chosen.size()) + " clocks; this takes one");
    return kExitDone;
}

int Run::DryRun(const std::vector<DeviceRecord>& clocks)
{
    // An unmatched target makes the dry run fail even though the other clocks are printed.
    int code = targetFailed_ ? kExitFailed : kExitDone;
    for (const DeviceRecord& r : clocks) {
        std::string why;
        const std::optional<std::string> wouldSend = entry_->wouldSend(prepared_, r, why);
        // The first clock whose message cannot be built ends the dry run; the clocks after it are
        // not printed.
        if (!wouldSend)
            return Fail(kExitFailed, why);
        const std::string& sent = *wouldSend;
        if (inv_.format == OutputFormat::Json) {
            QJsonObject o = ClockJson(r);
            o["ok"] = true;
            o["dry_run"] = true;
            // fromLatin1 keeps each byte of the message as one character.
            o["would_send"] = QString::fromLatin1(sent.data(), static_cast<qsizetype>(sent.size()));
            out_ << JsonLine(o);
        } else {
            out_ << DryRunText(r, sent);
        }
    }
    return code;
}

int Run::RunJobs(const std::vector<DeviceRecord>& clocks)
{
    JobRunner runner(inv_.parallel);
    // The progress lines are silenced by --quiet and for commands that print their own lines.
    ProgressLines progress(err_, terminal_, inv_.quiet || entry_->needs.ownLines);
    std::vector<std::unique_ptr<EngineReports>> logs;
    // One reports object per clock, handed to MakeJobs by the clock's index.
    for (size_t i = 0; i < clocks.size(); ++i)
        logs.push_back(log_.Reports());
    std::string why;
    std::vector<std::unique_ptr<ClockJob>> jobs =
        MakeJobs(prepared_, services_, clocks, [&logs](size_t i) { return logs[i].get(); }, why);
    // No jobs means the command could not be set up for these clocks; why says how.
    if (jobs.empty())
        return Fail(kExitFailed, why);
    const bool json = inv_.format == OutputFormat::Json;
    for (std::unique_ptr<ClockJob>& job : jobs) {
        ClockJob& added = runner.Add(std::move(job));
        added.onChange = [&progress](ClockJob& j) { progress.Changed(j); };
        // In text mode a job's output lines are printed at once; with --json only the result
        // object below is printed.
        added.onOutput = [this, json](ClockJob&, const std::string& line) {
            if (!json)
                out_ << TerminalText(line) << '\n' << std::flush;
        };
    }
    runner.onJobStarted = [&](ClockJob& job) { progress.Started(job); };
    runner.onJobFinished = [&](ClockJob& job) { progress.Ended(job); };
    // A signal cancels as the fleet view's Cancel does: no clock starts, the running ones end
    // with their connections closed, and every result is printed below.
    interruption_.onSignal = [&](int) { runner.Cancel(); };
    // Read calls onSignal at most once, so a signal already announced before this callback was set
    // would never reach it; Signal is checked directly instead.
    if (interruption_.Signal() != 0)
        runner.Cancel();  // before the first clock starts
    runner.Start();
    TickLoop::RunUntil([&] { return runner.Finished(); });
    // Cleared because the callback refers to runner and progress, which end with this call.
    interruption_.onSignal = nullptr;
    progress.Flush();

    // The results, in the order of the clocks.
    bool failed = targetFailed_;
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < runner.Jobs().size(); ++i) {
        const ClockJob& job = *runner.Jobs()[i];
        const DeviceRecord& r = clocks[i];
        // Only Done counts as success; a cancelled job counts as failed.
        const bool ok = job.State() == JobState::Done;
        if (!ok) {
            failed = true;
            Fail(kExitFailed, r.IPAddr + " (" + r.DevName + "): " + job.Error());
        }
        if (json) {
            QJsonObject o = ClockJson(r);
            o["ok"] = ok;
            if (!ok)
                o["error"] = QString::fromLatin1(job.Error().c_str());
            const QJsonObject result = job.Result();
            // The job's result fields are copied into the clock's object, replacing fields with
            // the same key.
            for (auto field = result.begin(); field != result.end(); ++field)
                o[field.key()] = field.value();
            out_ << JsonLine(o);
        } else {
            // Text mode prints each job's lines in order and gathers the rows into one table after
            // the last job.
            const JobText text = job.Text();
            out_ << text.lines;
            if (!text.row.empty())
                rows.push_back(text.row);
        }
    }
    if (!rows.empty())
        out_ << Table(entry_->textHeader(), rows);
    out_.flush();
    // A signal decides the exit code over any failure, and the line reports how many jobs were
    // done and how many cancelled.
    if (interruption_.Signal() != 0) {
        size_t done = 0;
        size_t cancelled = 0;
        for (const auto& job : runner.Jobs()) {
            done += job->State() == JobState::Done;
            cancelled += job->State() == JobState::Cancelled;
        }
        return Interrupted(std::to_string(done) + " done, " + std::to_string(cancelled) + " cancelled");
    }
    return failed ? kExitFailed : kExitDone;
}

int Run::Interrupted(const std::string& counts)
{
    const int signal = interruption_.Signal();
    // Signals other than these two are named by their number.
    const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : std::to_string(signal);
    return Fail(interruption_.ExitCode(), "interrupted by " + name + (counts.empty() ? "" : ": " + counts));
}

}  // namespace

int RunQvclock(const std::vector<std::string>& args, CliStreams streams, CoreServices services)
{
    // Help and version go to standard output with kExitDone; a parse error goes to standard error
    // with kExitUsage.
    const ParsedArguments parsed = ParseArguments(args);
    switch (parsed.action) {
    case ParsedArguments::Action::Help:
        streams.out << parsed.text;
        return kExitDone;
    case ParsedArguments::Action::Version:
        streams.out << "qvclock " << kProductVersion << '\n';
        return kExitDone;
    case ParsedArguments::Action::Error:
        streams.err << "qvclock: " << parsed.text << "\nTry 'qvclock --help' for more information.\n";
        return kExitUsage;
    case ParsedArguments::Action::Run:
        break;
    }
    // Signals are caught from here on, and handled as the run can.
    Interruption interruption;
    Run run(parsed.invocation, streams, services, interruption);
    return run.Execute();
}
