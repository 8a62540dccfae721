#include "cli/Qvclock.h"

#include "cli/Arguments.h"
#include "cli/Formats.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"
#include "cli/Targets.h"
#include "client/ClockJobs.h"
#include "client/HostZone.h"
#include "client/Scanner.h"
#include "client/TickLoop.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/UserFolders.h"
#include "protocol/ChangePacket.h"
#include "protocol/ConfigPackets.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "transfer/ConfigurationFile.h"
#include "transfer/FirmwareBatch.h"

#include <QJsonArray>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>

namespace {

// One run of qvclock: its streams, services, log and outcome.
class Run {
public:
    Run(const Invocation& inv, CliStreams streams, CoreServices services, Interruption& interruption)
        : inv_(inv),
          out_(streams.out),
          err_(streams.err),
          terminal_(streams.errIsTerminal),
          outTerminal_(streams.outIsTerminal),
          services_(services),
          log_(streams.err, inv.verbose, inv.logPath, services.clock),
          interruption_(interruption)
    {
    }

    int Execute();

private:
    // Diagnostics: one line each, on standard error.
    int Fail(int code, const std::string& text)
    {
        err_ << "qvclock: " << TerminalText(text) << '\n';
        return code;
    }
    void Note(const std::string& text)
    {
        if (!inv_.quiet)
            err_ << TerminalText(text) << '\n';
    }

    bool CheckFiles(int& code);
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
    // dumpPath: where a dump writes (unused by the other commands).
    std::unique_ptr<ClockJob> MakeJob(const DeviceRecord& record, EngineReports* log, const std::string& dumpPath);
    bool NetworkFields(const DeviceRecord& record, DeviceRecord& fields, bool& dhcp, int& code);
    // The file of each clock's dump, in the order of the clocks.
    std::vector<std::string> DumpPaths(const std::vector<DeviceRecord>& clocks) const;

    const Invocation& inv_;
    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    bool outTerminal_;  // standard output is a terminal
    CoreServices services_;
    CliLog log_;
    Interruption& interruption_;
    bool targetFailed_ = false;
    std::vector<std::string> targets_;  // as given and from the target files
    FirmwareImageSummary image_;
};

int Run::Execute()
{
    std::string why;
    if (!log_.Ready(why))
        return Fail(kExitUsage, "--log " + inv_.logPath + ": " + why);
    int code = kExitDone;
    if (!CheckFiles(code))
        return code;
    if (!CollectTargets(code))
        return code;

    std::vector<DeviceRecord> records;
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
    if (inv_.dryRun && inv_.command != CommandKind::Set) {
        const int dry = DryRun(clocks);
        return interruption_.Signal() != 0 ? Interrupted({}) : dry;
    }
    return RunJobs(clocks);
}

bool Run::CheckFiles(int& code)
{
    switch (inv_.command) {
    case CommandKind::Firmware: {
        // The whole image, before anything goes to any clock.
        std::string why;
        if (!CheckFirmwareFile(inv_.file, image_, why)) {
            code = Fail(kExitFailed, inv_.file + ": " + why);
            return false;
        }
        return true;
    }
    case CommandKind::Load:
    case CommandKind::Test: {
        const std::string& path = inv_.command == CommandKind::Load ? inv_.file : inv_.config;
        const ConfigurationUse use =
            inv_.command == CommandKind::Load ? ConfigurationUse::Load : ConfigurationUse::Test;
        std::string why;
        if (!CheckConfigurationFile(path, use, why)) {
            code = Fail(kExitFailed, path + ": " + why);
            return false;
        }
        return true;
    }
    case CommandKind::Dump:
        if (!inv_.dir.empty() && !IsDirectory(inv_.dir)) {
            code = Fail(kExitFailed, "--dir " + inv_.dir + ": no such folder");
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool Run::CollectTargets(int& code)
{
    targets_ = inv_.targets;
    for (const std::string& path : inv_.fromFiles) {
        std::string why;
        if (!ReadTargetFile(path, targets_, why)) {
            code = Fail(kExitUsage, "--from " + path + ": " + why);
            return false;
        }
    }
    // An address given by --ip may be a host's anywhere but the broadcast of this PC's networks.
    for (const ScanRange& one : inv_.addressRanges) {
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
        const std::optional<ScanRange> one = ParseIpv4(target) ? ParseScanRange(target + "/32", false, why)
                                                               : std::nullopt;
        if (!one || !BroadcastOfInterface(one->first).empty()
            || std::any_of(records.begin(), records.end(), [&](const DeviceRecord& r) { return r.IPAddr == target; }))
            continue;
        unanswered.push_back(*one);
    }
    if (unanswered.empty())
        return true;
    std::vector<DeviceRecord> more;
    if (!Sweep(unanswered, false, more, code))
        return false;
    for (const DeviceRecord& r : more) {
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
    if (scanner.Start(kDiscoveryProductName, kDiscoveryPort))
        TickLoop::RunUntil([&] { return ended || interruption_.Signal() != 0; });
    if (!inv_.quiet && terminal_)
        err_ << "\r\x1b[2K";
    if (!ended && interruption_.Signal() != 0) {
        scanner.Stop();
        code = Interrupted("during the scan; no clock was asked");
        return false;
    }
    if (scanner.State() == ScanState::Failed) {
        code = Fail(kExitFailed, "scan failed: " + reports.Failure());
        return false;
    }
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
    if (records.empty())
        return Fail(kExitNoClock, "no clock found");
    return kExitDone;
}

int Run::Resolve(const std::vector<DeviceRecord>& records, std::vector<DeviceRecord>& chosen)
{
    std::vector<size_t> indexes;
    if (inv_.all) {
        for (size_t i = 0; i < records.size(); ++i)
            indexes.push_back(i);
    }
    const std::vector<TargetMatch> matches = MatchTargets(targets_, records);
    for (const TargetMatch& m : matches) {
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
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (size_t i : indexes)
        chosen.push_back(records[i]);
    // Clocks known only by their address: as they answered, else by the address alone.
    for (const std::string& address : inv_.addresses) {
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
    const bool oneClock = inv_.command == CommandKind::Network || inv_.command == CommandKind::Test
                          || (inv_.command == CommandKind::Dump && !inv_.out.empty());
    if (oneClock && chosen.size() > 1)
        return Fail(kExitUsage, std::string(CommandName(inv_.command)) + ": the targets name "
                                    + std::to_string(chosen.size()) + " clocks; this takes one");
    return kExitDone;
}

bool Run::NetworkFields(const DeviceRecord& record, DeviceRecord& fields, bool& dhcp, int& code)
{
    const NetworkChange& n = inv_.network;
    fields = record;
    dhcp = n.dhcp || (record.DHCP == "Enable" && !n.ip && !n.mask && !n.gateway);
    if (n.ip)
        fields.IPAddr = *n.ip;
    if (n.mask)
        fields.SubnetMask = *n.mask;
    if (n.gateway)
        fields.Gateway = *n.gateway;
    if (n.dns1)
        fields.DNS1 = *n.dns1;
    if (n.dns2)
        fields.DNS2 = *n.dns2;
    if (n.name)
        fields.DevName = *n.name;
    if (n.port)
        fields.CMDPort = *n.port;
    if (n.announce)
        fields.Announce = *n.announce;
    if (const auto problem = CheckChange(fields, record, dhcp)) {
        code = Fail(kExitFailed, "network: " + problem->text);
        return false;
    }
    return true;
}

std::vector<std::string> Run::DumpPaths(const std::vector<DeviceRecord>& clocks) const
{
    if (!inv_.out.empty())
        return std::vector<std::string>(clocks.size(), inv_.out);
    std::vector<DumpedClock> named;
    for (const DeviceRecord& r : clocks)
        named.push_back({r.SerialNum, r.IPAddr, r.MacAddr});
    return ConfigurationDumpPaths(inv_.dir, named);
}

int Run::DryRun(const std::vector<DeviceRecord>& clocks)
{
    int code = targetFailed_ ? kExitFailed : kExitDone;
    for (const DeviceRecord& r : clocks) {
        std::string sent;
        switch (inv_.command) {
        case CommandKind::Network: {
            DeviceRecord fields;
            bool dhcp = false;
            int failed = kExitDone;
            if (!NetworkFields(r, fields, dhcp, failed))
                return failed;
            sent = BuildChangePacket(fields, dhcp);
            break;
        }
        case CommandKind::Load: {
            ConfigurationText file;
            ReadConfigurationFile(inv_.file, file);
            const std::string_view body = ConfigurationBody(file.text, file.length).value_or(std::string_view());
            sent = BuildLoadConfiguration(r, body, LoadClosing::AddIfMissing);
            break;
        }
        case CommandKind::Firmware:
            sent = std::to_string(image_.sentChars) + " bytes of " + inv_.file + " in "
                   + std::to_string(image_.batches) + " batches\n";
            break;
        default:
            break;
        }
        if (inv_.format == OutputFormat::Json) {
            QJsonObject o = ClockJson(r);
            o["ok"] = true;
            o["dry_run"] = true;
            o["would_send"] = QString::fromLatin1(sent.data(), static_cast<qsizetype>(sent.size()));
            out_ << JsonLine(o);
        } else {
            out_ << DryRunText(r, sent);
        }
    }
    return code;
}

std::unique_ptr<ClockJob> Run::MakeJob(const DeviceRecord& record, EngineReports* log, const std::string& dumpPath)
{
    const DeviceRecord device = record;
    switch (inv_.command) {
    case CommandKind::Status:
        return std::make_unique<StatusJob>(services_, device, log);
    case CommandKind::Set:
        return std::make_unique<SetClockJob>(services_, device, log, inv_.change, ReadHostZone(services_).zone,
                                             inv_.dryRun);
    case CommandKind::Network: {
        DeviceRecord fields;
        bool dhcp = false;
        int code = kExitDone;
        if (!NetworkFields(record, fields, dhcp, code))
            return nullptr;
        return std::make_unique<DatagramJob>(services_, device, log, DatagramJob::Command::Change, fields, dhcp);
    }
    case CommandKind::Reboot:
        return std::make_unique<DatagramJob>(services_, device, log, DatagramJob::Command::ReBoot);
    case CommandKind::Firmware:
        return std::make_unique<FirmwareJob>(services_, device, log, inv_.file);
    case CommandKind::Dump:
        return std::make_unique<ConfigJob>(services_, device, log, ConfigJob::Direction::Dump, dumpPath);
    case CommandKind::Load:
        return std::make_unique<ConfigJob>(services_, device, log, ConfigJob::Direction::Load, inv_.file);
    case CommandKind::Test:
        return std::make_unique<TestJob>(services_, device, log, inv_.config);
    case CommandKind::Scan:
        break;
    }
    return nullptr;
}

// The manufacturing test's steps as lines of standard output, besides the log.
class StepLines final : public EngineReports {
public:
    // address: the clock's, which the job's reports start with (left out of the steps).
    StepLines(std::ostream& out, EngineReports& log, bool json, const std::string& address)
        : out_(out), log_(log), json_(json), prefix_(address + ": ")
    {
    }

    void Status(const std::string& tag, const std::string& text) override
    {
        log_.Status(tag, text);
        Step(text);
    }
    void Progress(const std::string& tag, const std::string& text) override { log_.Progress(tag, text); }
    void Log(const std::string& tag, const std::string& text) override { log_.Log(tag, text); }
    int Box(const std::string& tag, const std::string& text, const std::string& caption, unsigned flags) override
    {
        log_.Box(tag, text, caption, flags);
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        Step(line);
        return IDOK;
    }
    int SocketErrorBox(const std::string& tag, const std::string& text, const std::string& caption,
                       int32_t code) override
    {
        return log_.SocketErrorBox(tag, text, caption, code);
    }
    void Transfer(size_t done, size_t total) override { log_.Transfer(done, total); }

    std::vector<std::string> steps;

private:
    void Step(const std::string& prefixed)
    {
        const std::string text =
            prefixed.compare(0, prefix_.size(), prefix_) == 0 ? prefixed.substr(prefix_.size()) : prefixed;
        steps.push_back(text);
        if (!json_)
            out_ << TerminalText(text) << '\n' << std::flush;
    }

    std::ostream& out_;
    EngineReports& log_;
    bool json_;
    std::string prefix_;
};

int Run::RunJobs(const std::vector<DeviceRecord>& clocks)
{
    JobRunner runner(inv_.parallel);
    ProgressLines progress(err_, terminal_, inv_.quiet || inv_.command == CommandKind::Test);
    std::vector<std::unique_ptr<EngineReports>> logs;
    std::unique_ptr<StepLines> steps;
    std::map<const ClockJob*, size_t> indexOf;
    const std::vector<std::string> dumpPaths = inv_.command == CommandKind::Dump ? DumpPaths(clocks)
                                                                                 : std::vector<std::string>(clocks.size());
    for (size_t i = 0; i < clocks.size(); ++i) {
        const DeviceRecord& r = clocks[i];
        logs.push_back(log_.Reports());
        EngineReports* log = logs.back().get();
        if (inv_.command == CommandKind::Test) {
            steps = std::make_unique<StepLines>(out_, *log, inv_.format == OutputFormat::Json, r.IPAddr);
            log = steps.get();
        }
        std::unique_ptr<ClockJob> job = MakeJob(r, log, dumpPaths[i]);
        if (!job)
            return kExitFailed;  // reported
        ClockJob& added = runner.Add(std::move(job));
        added.onChange = [&progress](ClockJob& j) { progress.Changed(j); };
        indexOf[&added] = i;
    }
    runner.onJobStarted = [&](ClockJob& job) { progress.Started(job); };
    runner.onJobFinished = [&](ClockJob& job) { progress.Ended(job); };
    // A signal cancels as the fleet view's Cancel does: no clock starts, the running ones end
    // with their connections closed, and every result is printed below.
    interruption_.onSignal = [&](int) { runner.Cancel(); };
    if (interruption_.Signal() != 0)
        runner.Cancel();  // before the first clock starts
    runner.Start();
    TickLoop::RunUntil([&] { return runner.Finished(); });
    interruption_.onSignal = nullptr;
    progress.Flush();

    // The results, in the order of the clocks.
    bool failed = targetFailed_;
    std::vector<std::vector<std::string>> rows;
    for (const auto& job : runner.Jobs()) {
        const size_t i = indexOf[job.get()];
        const DeviceRecord& r = clocks[i];
        const bool ok = job->State() == JobState::Done;
        if (!ok) {
            failed = true;
            Fail(kExitFailed, r.IPAddr + " (" + r.DevName + "): " + job->Error());
        }
        if (inv_.format == OutputFormat::Json) {
            QJsonObject o;
            if (ok && inv_.command == CommandKind::Status) {
                o = StatusJson(r, static_cast<const StatusJob&>(*job).Summary());
            } else {
                o = ClockJson(r);
                o["ok"] = ok;
                if (!ok)
                    o["error"] = QString::fromLatin1(job->Error().c_str());
            }
            if (inv_.command == CommandKind::Set) {
                const std::string& command = static_cast<const SetClockJob&>(*job).Command();
                o[inv_.dryRun ? "would_send" : "sent"] =
                    QString::fromLatin1(command.data(), static_cast<qsizetype>(command.size()));
                if (inv_.dryRun)
                    o["dry_run"] = true;
            }
            if (inv_.command == CommandKind::Dump)
                o["file"] = QString::fromLatin1(dumpPaths[i].c_str());
            if (inv_.command == CommandKind::Test && steps) {
                QJsonArray lines;
                for (const std::string& s : steps->steps)
                    lines.append(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
                o["steps"] = lines;
            }
            out_ << JsonLine(o);
        } else if (inv_.command == CommandKind::Status) {
            if (ok)
                rows.push_back(StatusRow(r, static_cast<const StatusJob&>(*job).Summary()));
        } else if (inv_.command == CommandKind::Set && inv_.dryRun) {
            // A clock whose status failed has nothing that would be sent: its failure line says why.
            if (ok)
                out_ << DryRunText(r, static_cast<const SetClockJob&>(*job).Command());
        } else if (inv_.command == CommandKind::Test) {
            out_ << (ok ? "PASS" : "FAIL") << '\n';
        } else {
            rows.push_back({r.IPAddr, r.DevName, JobStateText(job->State(), -1, job->Error())});
        }
    }
    if (!rows.empty()) {
        if (inv_.command == CommandKind::Status)
            out_ << Table(StatusHeader(), rows);
        else
            out_ << Table({"IP", "NAME", "RESULT"}, rows);
    }
    out_.flush();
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
    const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : std::to_string(signal);
    return Fail(interruption_.ExitCode(), "interrupted by " + name + (counts.empty() ? "" : ": " + counts));
}

}  // namespace

int RunQvclock(const std::vector<std::string>& args, CliStreams streams, CoreServices services)
{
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
