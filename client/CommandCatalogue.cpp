/*
 * Holds the table of clock commands and the steps that turn a command into jobs. PrepareCommand
 * reads and checks the command's file once and fixes the host zone; MakeJobs then works out
 * per-clock dump paths and asks the entry's makeJob for each clock's job. Each Make* function
 * wraps one job type, and each *Sends function gives dry-run text without asking a clock.
 * NetworkFields merges and checks a network change for both the real job and its dry run, so both
 * refuse the same requests. The table is a function-local static, so pointers into it stay valid.
 */
#include "client/CommandCatalogue.h"

#include "client/ClockResults.h"
#include "client/HostZone.h"
#include "client/IdentifyJob.h"
#include "platform/core/UserFolders.h"
#include "protocol/ChangePacket.h"
#include "protocol/ConfigPackets.h"
#include "transfer/ConfigurationFile.h"

namespace {

// Hands each Make* function the record by value.
DeviceRecord Device(const JobTarget& target)
{
    return target.record;
}

// The three columns used by every entry except status and identify, which have headers of their
// own.
std::vector<std::string> ResultHeader()
{
    return {"IP", "NAME", "RESULT"};
}

// A Change's settings: the clock's own with the request's changes, after the Network
// Configuration dialog's checks; nullopt with why when they fail them.
std::optional<std::pair<DeviceRecord, bool>> NetworkFields(const NetworkChange& n, const DeviceRecord& record,
                                                                   std::string& why)
{
    DeviceRecord fields = record;
    // DHCP stays on when asked for, or when the clock already uses it and no static address part
    // is given. For example, a clock with "Enable" given only --name keeps DHCP, but giving --ip
    // without --dhcp turns it off.
    const bool dhcp = n.dhcp || (record.DHCP == "Enable" && !n.ip && !n.mask && !n.gateway);
    // Each field that is given replaces the clock's own; fields not given keep the record's
    // values.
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
    // The check sees the merged fields, the clock's original record and the DHCP choice. Any
    // problem refuses the whole change, with its text prefixed by "network: ".
    if (const auto problem = CheckChange(fields, record, dhcp)) {
        why = "network: " + problem->text;
        return std::nullopt;
    }
    return std::make_pair(fields, dhcp);
}

std::unique_ptr<ClockJob> MakeStatus(const PreparedCommand&, const JobTarget& t, std::string&)
{
    return std::make_unique<StatusJob>(t.services, Device(t), t.log);
}

std::unique_ptr<ClockJob> MakeSet(const PreparedCommand& c, const JobTarget& t, std::string&)
{
    return std::make_unique<SetClockJob>(t.services, Device(t), t.log, c.request.change, c.hostZone,
                                         c.request.dryRun);
}

std::unique_ptr<ClockJob> MakeNetwork(const PreparedCommand& c, const JobTarget& t, std::string& why)
{
    // A refused change makes no job, and MakeJobs then discards every job it has already made.
    const auto change = NetworkFields(c.request.network, t.record, why);
    if (!change)
        return nullptr;
    return std::make_unique<DatagramJob>(t.services, Device(t), t.log, DatagramJob::Command::Change, change->first,
                                         change->second);
}

std::optional<std::string> NetworkSends(const PreparedCommand& c, const DeviceRecord& record, std::string& why)
{
    const auto change = NetworkFields(c.request.network, record, why);
    if (!change)
        return std::nullopt;
    // The dry run builds the packet from the same merged fields as the Change job.
    return BuildChangePacket(change->first, change->second);
}

std::unique_ptr<ClockJob> MakeReboot(const PreparedCommand&, const JobTarget& t, std::string&)
{
    return std::make_unique<DatagramJob>(t.services, Device(t), t.log, DatagramJob::Command::ReBoot);
}

std::unique_ptr<ClockJob> MakeFirmware(const PreparedCommand& c, const JobTarget& t, std::string&)
{
    return std::make_unique<FirmwareJob>(t.services, Device(t), t.log, c.image);
}

std::optional<std::string> FirmwareSends(const PreparedCommand& c, const DeviceRecord&, std::string&)
{
    // Dereferences the image that PrepareCommand set for firmware commands. It reports the image's
    // size and batch count rather than its bytes, for example "4096 bytes of a.hex in 16 batches".
    return std::to_string(c.image->summary.sentChars) + " bytes of " + c.request.file + " in "
           + std::to_string(c.image->summary.batches) + " batches\n";
}

std::unique_ptr<ClockJob> MakeDump(const PreparedCommand&, const JobTarget& t, std::string&)
{
    // The dump job takes this clock's file from JobTarget.file, which MakeJobs fills in.
    return std::make_unique<ConfigJob>(t.services, Device(t), t.log, ConfigJob::Direction::Dump, t.file);
}

std::unique_ptr<ClockJob> MakeLoad(const PreparedCommand& c, const JobTarget& t, std::string&)
{
    // Every clock's job gets the one body that PrepareCommand read.
    return std::make_unique<ConfigJob>(t.services, Device(t), t.log, c.request.file, c.configurationBody);
}

std::optional<std::string> LoadSends(const PreparedCommand& c, const DeviceRecord& record, std::string&)
{
    // Uses the same AddIfMissing closing as ConfigTransfer::SendLoad, so the dry run prints the
    // packet a load sends.
    return BuildLoadConfiguration(record, c.configurationBody, LoadClosing::AddIfMissing);
}

std::unique_ptr<ClockJob> MakeTest(const PreparedCommand& c, const JobTarget& t, std::string&)
{
    return std::make_unique<TestJob>(t.services, Device(t), t.log, c.request.file);
}

std::unique_ptr<ClockJob> MakeIdentify(const PreparedCommand&, const JobTarget& t, std::string&)
{
    return std::make_unique<IdentifyJob>(t.services, Device(t), t.log);
}

}  // namespace

const std::vector<CommandEntry>& CommandCatalogue()
{
    // The entries appear in help order. wouldSend is null for each entry that has no dry run or
    // whose dry run asks the clock (set); status and identify use their own row headers.
    static const std::vector<CommandEntry> entries{
        {CommandKind::Status, "status", "Reads each clock's status.", "status TARGET... [--json]",
         "Reads each clock's status: time and offset from this PC, zone, daylight saving, display,\n"
         "NTP, battery and firmware.",
         "", CommandNeeds{.readsStatus = true}, MakeStatus, nullptr, StatusHeader},
        {CommandKind::Set, "set", "Sets each clock's time, zone, daylight saving, NTP and display.",
         "set TARGET... [--time now|\"YYYY-MM-DD HH:MM:SS\"] [--zone host|UTC+HH:MM|+H|-H:MM]\n"
         "    [--dst host|off|RULE] [--ntp SERVER|off] [--ntp-every HOURS] [--format 12|24]\n"
         "    [--colon on|flash|off] [--intensity auto|dim|N] [--dry-run]",
         "Sets each clock in one ClockCommand, as the monitor's Set Clock does; what is not given\n"
         "stays the clock's own, read first by a status query. RULE is Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss\n"
         "(month, week 1-5, weekday 0-6 and time of the change into and out of daylight saving).",
         "  --dry-run          read the status, print the command, send no command\n",
         CommandNeeds{.changesClock = true, .clockSettings = true, .dryRun = true, .dryRunAsksClock = true},
         MakeSet, nullptr, ResultHeader},
        {CommandKind::Network, "network", "Changes one clock's network settings.",
         "network TARGET [--ip A --mask M --gateway G | --dhcp] [--dns1 A] [--dns2 A] [--name N]\n"
         "    [--port P] [--announce S] [--dry-run]",
         "Changes one clock's network settings with a Change packet, out of the interface the clock\n"
         "answered on, after the Network Configuration dialog's checks.",
         "  --dry-run          print the Change packet, send nothing\n",
         CommandNeeds{.changesClock = true, .networkSettings = true, .dryRun = true, .oneClock = true}, MakeNetwork,
         NetworkSends, ResultHeader},
        {CommandKind::Reboot, "reboot", "Restarts each clock.", "reboot TARGET...", "Restarts each clock.", "",
         CommandNeeds{.changesClock = true}, MakeReboot, nullptr, ResultHeader},
        {CommandKind::Firmware, "firmware", "Loads a firmware image into each clock.",
         "firmware TARGET... IMAGE.hex [--parallel N] [--dry-run]",
         "Loads an Intel HEX firmware image into each clock, N at once. The whole file is checked\n"
         "first: a bad file sends nothing to any clock.",
         "  --dry-run          check the image and name the clocks, send nothing\n",
         CommandNeeds{.file = CommandFile::FirmwareImage, .changesClock = true, .dryRun = true}, MakeFirmware,
         FirmwareSends, ResultHeader},
        {CommandKind::Dump, "dump", "Saves each clock's configuration into a file.",
         "dump TARGET... (--dir DIR | --out FILE)",
         "Saves each clock's configuration: with --dir, one file per clock named by its serial number\n"
         "(SERIAL.Txt; clocks that share one get SERIAL-MAC.Txt); with --out, the one clock's into FILE.",
         "  --dir DIR          a folder for the files\n"
         "  --out FILE         the file (one clock only)\n",
         CommandNeeds{.file = CommandFile::Dumps}, MakeDump, nullptr, ResultHeader},
        {CommandKind::Load, "load", "Loads a configuration file into each clock.", "load TARGET... FILE [--dry-run]",
         "Loads a configuration file into each clock.",
         "  --dry-run          print the LoadConfiguration packet, send nothing\n",
         CommandNeeds{.file = CommandFile::Configuration, .changesClock = true, .dryRun = true}, MakeLoad, LoadSends,
         ResultHeader},
        {CommandKind::Test, "test", "Runs the manufacturing test on one clock.", "test TARGET --config FILE",
         "Runs the manufacturing test on one clock without boxes: each step on a line; the exit code\n"
         "says pass (0) or fail (1).",
         "  --config FILE      the standard configuration file\n",
         CommandNeeds{.file = CommandFile::StandardConfiguration, .changesClock = true, .oneClock = true,
                      .ownLines = true},
         MakeTest, nullptr, ResultHeader},
        {CommandKind::Identify, "identify", "Shows what the scan knows of each clock.", "identify TARGET... [--json]",
         "Shows what the scan knows of each clock from its answer: MAC and IP address, name, serial\n"
         "number, firmware, network settings and command port. Asks the clock nothing more.",
         "", CommandNeeds{}, MakeIdentify, nullptr, IdentifyJob::Header},
    };
    return entries;
}

const CommandEntry* FindCommand(std::string_view name)
{
    // A linear search in which the first match wins; an unknown name gives null.
    for (const CommandEntry& entry : CommandCatalogue()) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

const CommandEntry* EntryOf(CommandKind kind)
{
    // Scan has no entry, so its kind falls through to null.
    for (const CommandEntry& entry : CommandCatalogue()) {
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

bool PrepareCommand(const CommandEntry& entry, const CommandRequest& request, CoreServices services,
                    PreparedCommand& prepared, CommandFileRefusal& refusal)
{
    // prepared is reset first, so a refusal carries no image or body left from an earlier call.
    prepared = {};
    prepared.entry = &entry;
    prepared.request = request;
    // refuse fills in the refusal and returns false, so each failing case takes a single return.
    const auto refuse = [&](const std::string& path, const std::string& reason, bool folder) {
        refusal = {path, reason, folder};
        return false;
    };
    std::string why;
    switch (entry.needs.file) {
    case CommandFile::None:
        break;
    case CommandFile::FirmwareImage: {
        // The whole image, before anything goes to any clock, and then never read again.
        auto image = std::make_shared<FirmwareImage>();
        // A bad image refuses the command, naming the file, before any job exists.
        if (!ReadFirmwareFile(request.file, *image, why))
            return refuse(request.file, why, false);
        prepared.image = std::move(image);
        break;
    }
    case CommandFile::Configuration: {
        if (!CheckConfigurationFile(request.file, ConfigurationUse::Load, why))
            return refuse(request.file, why, false);
        auto file = std::make_unique<ConfigurationText>();
        ReadConfigurationFile(request.file, *file);
        // Only the body that ConfigurationBody finds is kept; when it finds none, the body is
        // empty.
        prepared.configurationBody =
            std::string(ConfigurationBody(file->text, file->length).value_or(std::string_view()));
        break;
    }
    case CommandFile::StandardConfiguration:
        // The standard configuration is only checked here; MakeTest passes request.file on to the
        // job.
        if (!CheckConfigurationFile(request.file, ConfigurationUse::Test, why))
            return refuse(request.file, why, false);
        break;
    case CommandFile::Dumps:
        // An empty --dir is not checked here.
        if (!request.dir.empty() && !IsDirectory(request.dir))
            return refuse(request.dir, "no such folder", true);
        break;
    }
    // Only commands that set clock settings need a zone, and a zone given in the request wins over
    // the host's.
    if (entry.needs.clockSettings)
        prepared.hostZone = request.hostZone ? *request.hostZone : ReadHostZone(services).zone;
    return true;
}

bool TakesOneClock(const PreparedCommand& command)
{
    // A dump with --out writes one file, so it counts as one-clock too.
    return command.entry->needs.oneClock
           || (command.entry->needs.file == CommandFile::Dumps && !command.request.out.empty());
}

std::vector<std::unique_ptr<ClockJob>> MakeJobs(const PreparedCommand& command, CoreServices services,
                                                const std::vector<DeviceRecord>& clocks,
                                                const std::function<EngineReports*(size_t index)>& logOf,
                                                std::string& why)
{
    // There is one path per clock, all empty unless the command dumps, so files[i] exists for
    // every JobTarget.
    std::vector<std::string> files(clocks.size());
    if (command.entry->needs.file == CommandFile::Dumps) {
        if (!command.request.out.empty()) {
            // With --out every slot names the same file; TakesOneClock reports such a command as
            // one-clock.
            files.assign(clocks.size(), command.request.out);
        } else {
            std::vector<DumpedClock> named;
            for (const DeviceRecord& r : clocks)
                named.push_back({r.SerialNum, r.IPAddr, r.MacAddr});
            // Paths are derived from serial, IP and MAC, so clocks that share a serial can be
            // given distinct names.
            files = ConfigurationDumpPaths(command.request.dir, named);
        }
    }
    std::vector<std::unique_ptr<ClockJob>> jobs;
    for (size_t i = 0; i < clocks.size(); ++i) {
        std::unique_ptr<ClockJob> job =
            command.entry->makeJob(command, JobTarget{services, clocks[i], files[i], logOf(i)}, why);
        // One refused clock discards every job made so far and returns empty, with why filled in
        // by the failing makeJob.
        if (!job)
            return {};
        jobs.push_back(std::move(job));
    }
    return jobs;
}
