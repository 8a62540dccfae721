/*
 * Turns qvclock's command-line words into a ParsedArguments holding help text, a version request,
 * an error message, or an Invocation to run, and builds the general and per-command usage texts.
 * The scan is described in this file while every other command comes from the catalogue through
 * FindCommand, EntryOf and CommandCatalogue, whose CommandNeeds steer the checks made after the
 * argument loop. ParseArguments first walks every argument, filling Invocation fields and
 * collecting positionals, --ip addresses and range texts; only then, with the command and --force
 * known, does it assign the file, targets or new address, parse ranges and reject bad
 * combinations. --version returns as soon as it is seen; --help takes effect only if the loop
 * finishes without an error.
 */
#include "cli/Arguments.h"

#include "protocol/ClockStatus.h"
#include "protocol/TextParsers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Printed by Usage and by CommandUsage for catalogue commands, but not in the scan's own usage.
constexpr const char* kTargetHelp =
    "Targets: a MAC address, a serial number, an IP address or a device-name glob (\"Lobby*\");\n"
    "  --all              every clock a scan finds\n"
    "  --from FILE        one target per line, or the CSV that `qvclock scan --csv` writes\n"
    "  --ip A             a clock known only by its address (asked by unicast, no broadcast)\n"
    "An IP address target that the scan did not find is asked by unicast too.\n"
    "A target that matches no clock is an error for that target; a glob may match several.\n";

// Appended to both the general usage and every command's usage.
constexpr const char* kCommonHelp =
    "Common options:\n"
    "  --interface IF     scan only out of interface IF (repeatable)\n"
    "  --range R          also ask every host of R beyond the local segments, by paced unicast:\n"
    "                     a.b.c.d/n or first-last (repeatable)\n"
    "  --directed R       also send one subnet-directed broadcast to the subnet a.b.c.d/n\n"
    "  --rate PPS         unicast Requests a second (default 2000)\n"
    "  --no-broadcast     no broadcast on the local segments, the ranges only\n"
    "  --force            scan a range larger than a /16\n"
    "  --timeout S        seconds without a new clock or send that end a scan (default 1)\n"
    "  --parallel N       clocks at once (default 8)\n"
    "  --json             one JSON object per clock per line (schema: qvclock(1))\n"
    "  --quiet            no progress on standard error\n"
    "  --verbose          every log line, with its source tag, on standard error\n"
    "  --log FILE         the log lines, time-stamped, into FILE\n"
    "  --help             this text\n";

// The scan, the command line's own listing: the other commands come from the catalogue.
constexpr const char* kScanSynopsis =
    "scan [--interface IF]... [--range R]... [--directed R]... [--ip A]... [--rate PPS]\n"
    "    [--no-broadcast] [--timeout S] [--json | --csv]";
// Used by CommandUsage when the command has no catalogue entry.
constexpr const char* kScanDescription =
    "Finds the clocks on the local segments (and in the ranges given) and lists them.";
constexpr const char* kScanOptions = "  --csv              RFC 4180 CSV with a header row\n";

// The command a name gives: the scan or an entry of the catalogue.
struct Chosen {
    CommandKind kind = CommandKind::Scan;
    std::string name;
    const CommandEntry* entry = nullptr;  // null for the scan
};

// "scan" is tested before the catalogue; an unknown name yields nullopt, which ParseArguments
// reports as no such command.
std::optional<Chosen> Choose(const std::string& name)
{
    if (name == "scan")
        return Chosen{CommandKind::Scan, name, nullptr};
    if (const CommandEntry* entry = FindCommand(name))
        return Chosen{entry->kind, name, entry};
    return std::nullopt;
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& names)
{
    // One name is returned as is, two become "a and b", and an empty list gives an empty string.
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// A whole decimal number in [min, max].
std::optional<long> Number(const std::string& text, long min, long max)
{
    // Only digits are allowed, so no sign or blank, and at most nine of them keeps strtol within
    // range even for a 32-bit long; leading zeros pass, "007" giving 7.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// Seconds written in decimal: digits, with at most one '.' among them ("1", "0.5", ".5"); no
// sign, exponent, hexadecimal or blank, which strtod alone would take.
std::optional<double> DecimalSeconds(const std::string& text)
{
    // "0.5" has two digits and one dot, three characters in all, so it passes; "1e3" or " 1" fails
    // because a character is neither digit nor dot.
    const size_t digits = static_cast<size_t>(std::count_if(text.begin(), text.end(), IsDigit));
    const size_t dots = static_cast<size_t>(std::count(text.begin(), text.end(), '.'));
    if (digits == 0 || dots > 1 || digits + dots != text.size() || text.size() > 12)
        return std::nullopt;
    double seconds = 0;
    // from_chars reads '.' whatever the locale says.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    // The whole text must be consumed, so nothing may follow the number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return seconds;
}

// "YYYY-MM-DD HH:MM:SS" as a real local date and time.
std::optional<CalendarTime> DateTime(const std::string& text)
{
    // Checks the fixed layout first, e.g. "2027-03-28 02:30:00" with separators at positions 4, 7,
    // 10, 13 and 16.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    // Each field is read with Number under its own upper bound; days up to 31 pass here, and the
    // whole date must then also pass CheckDate with a year of at least 1900.
    const auto part = [&](size_t at, size_t length, long max) { return Number(text.substr(at, length), 0, max); };
    const auto year = part(0, 4, 9999), month = part(5, 2, 12), day = part(8, 2, 31), hour = part(11, 2, 23),
               minute = part(14, 2, 59), second = part(17, 2, 59);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    CalendarTime t;
    t.Year = static_cast<int32_t>(*year);
    t.Month = static_cast<int32_t>(*month);
    t.Day = static_cast<int32_t>(*day);
    t.Hour = static_cast<int32_t>(*hour);
    t.Minute = static_cast<int32_t>(*minute);
    t.Second = static_cast<int32_t>(*second);
    if (t.Year < 1900 || CheckDate(t) != kResultOk)
        return std::nullopt;
    return t;
}

bool IsDottedAddress(const std::string& text)
{
    return ParseIpv4(text).has_value();
}

}  // namespace

// A kind without a catalogue entry is named "scan".
const char* CommandName(CommandKind command)
{
    const CommandEntry* entry = EntryOf(command);
    return entry ? entry->name : "scan";
}

std::string Usage()
{
    std::string text =
        "usage: qvclock COMMAND [TARGET...] [OPTION...]\n"
        "       qvclock --help | --version | COMMAND --help\n\n"
        "Finds, reads and sets PoE network clocks, one or a whole site at once.\n\nCommands:\n";
    // Only a synopsis's first line is listed; with no newline, find gives npos and the whole
    // synopsis is kept.
    const auto line = [&text](std::string synopsis) { text += "  " + synopsis.substr(0, synopsis.find('\n')) + "\n"; };
    line(kScanSynopsis);
    for (const CommandEntry& c : CommandCatalogue())
        line(c.synopsis);
    text += std::string("\n") + kTargetHelp + "\n" + kCommonHelp +
            "\nExit codes: 0 every target done, 1 some target failed, 2 usage error, 3 no clock found or\n"
            "matched.\n";
    return text;
}

std::string CommandUsage(CommandKind command)
{
    const CommandEntry* c = EntryOf(command);
    // The scan uses its own synopsis and description, and the target help is added only for
    // catalogue commands.
    std::string text = std::string("usage: qvclock ") + (c ? c->synopsis : kScanSynopsis) + "\n\n"
                       + (c ? c->description : kScanDescription) + "\n\n";
    if (c)
        text += std::string(kTargetHelp) + "\n";
    const char* options = c ? c->options : kScanOptions;
    // A command with an empty options text gets no Options heading.
    if (*options)
        text += std::string("Options:\n") + options + "\n";
    return text + kCommonHelp;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args)
{
    ParsedArguments result;
    // Sets the error action and message and returns a copy of the result, so each caller ends
    // parsing with the first problem found.
    const auto error = [&](const std::string& why) {
        result.action = ParsedArguments::Action::Error;
        result.text = why;
        return result;
    };
    Invocation& inv = result.invocation;
    std::optional<Chosen> command;
    std::vector<std::string> positionals;
    std::vector<std::string> ips;  // --ip: targets, or network's new address
    std::vector<std::string> rangeTexts;
    bool wantsHelp = false;

    // Options take their value as the next argument or after '='.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> attached;
        // Only arguments starting with "--" are split at their first '=': "--rate=500" is read as
        // --rate with value 500, and a flag such as "--all=x" keeps its name and drops the value.
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                attached = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
            }
        }
        std::string value;
        // An attached value wins; otherwise the next argument is consumed and i advanced, even if
        // it starts with "--", so "--log --json" logs into a file named --json; at the end of the
        // arguments it returns false.
        const auto take = [&](const char* what) -> bool {
            if (attached) {
                value = *attached;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            (void)what;
            return true;
        };
        const auto missing = [&] { return error(arg + ": a value is missing"); };

        if (arg == "--help" || arg == "-h") {
            // Help is only noted, so the command named later on the line can still select its own
            // usage.
            wantsHelp = true;
        } else if (arg == "--version") {
            result.action = ParsedArguments::Action::Version;
            return result;
        } else if (arg == "--all") {
            inv.all = true;
        } else if (arg == "--from") {
            if (!take("FILE"))
                return missing();
            inv.fromFiles.push_back(value);
        } else if (arg == "--interface") {
            if (!take("IF"))
                return missing();
            inv.interfaces.push_back(value);
        } else if (arg == "--range" || arg == "--directed") {
            if (!take("R"))
                return missing();
            // A directed range keeps a " directed" suffix for ParseScanRangeSetting to read after
            // the loop.
            rangeTexts.push_back(arg == "--directed" ? value + " directed" : value);
        } else if (arg == "--rate") {
            if (!take("PPS"))
                return missing();
            const auto rate = Number(value, 1, kMaxScanRate);
            if (!rate)
                return error("--rate " + value + ": datagrams a second from 1 to " + std::to_string(kMaxScanRate)
                             + " wanted");
            inv.rate = static_cast<int>(*rate);
        } else if (arg == "--no-broadcast") {
            inv.noBroadcast = true;
        } else if (arg == "--force") {
            inv.force = true;
        } else if (arg == "--timeout") {
            if (!take("S"))
                return missing();
            const std::optional<double> seconds = DecimalSeconds(value);
            if (!seconds || !(*seconds >= 0.01 && *seconds <= 600))
                return error("--timeout " + value + ": seconds from 0.01 to 600 wanted");
            // Seconds become hundredths, rounded: 0.5 gives 50 ticks and 600 gives 60000.
            inv.quietTicks = static_cast<int>(*seconds * 100 + 0.5);
        } else if (arg == "--parallel") {
            if (!take("N"))
                return missing();
            const auto n = Number(value, 1, 256);
            if (!n)
                return error("--parallel " + value + ": a number from 1 to 256 wanted");
            inv.parallel = static_cast<int>(*n);
        } else if (arg == "--json") {
            inv.format = OutputFormat::Json;
        } else if (arg == "--csv") {
            inv.format = OutputFormat::Csv;
        } else if (arg == "--quiet" || arg == "-q") {
            inv.quiet = true;
        } else if (arg == "--verbose" || arg == "-v") {
            inv.verbose = true;
        } else if (arg == "--log") {
            if (!take("FILE"))
                return missing();
            inv.logPath = value;
        } else if (arg == "--dry-run") {
            inv.dryRun = true;
        } else if (arg == "--time") {
            if (!take("TIME"))
                return missing();
            if (value == "now") {
                // "now" asks for the host's time when the change is applied, not a time fixed at
                // parse time.
                inv.change.time = ClockSettingsChange::TimeSource::Host;
            } else if (const auto t = DateTime(value)) {
                inv.change.time = ClockSettingsChange::TimeSource::Given;
                inv.change.givenTime = *t;
            } else {
                return error("--time " + value + ": \"now\" or \"YYYY-MM-DD HH:MM:SS\" wanted");
            }
        } else if (arg == "--zone") {
            if (!take("ZONE"))
                return missing();
            if (value == "host") {
                inv.change.zoneFromHost = true;
            } else if (const auto offset = ReadUtcOffset(value)) {
                inv.change.zoneSecondsEast = *offset;
            } else {
                return error("--zone " + value + ": \"host\", UTC+HH:MM or UTC-HH:MM wanted");
            }
        } else if (arg == "--dst") {
            if (!take("RULE"))
                return missing();
            if (value == "host") {
                inv.change.dstFromHost = true;
            } else if (value == "off") {
                inv.change.dstOff = true;
            } else if (const auto rules = ReadDstRules(value)) {
                inv.change.dstRules = *rules;
            } else {
                return error("--dst " + value + ": \"host\", \"off\" or Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted");
            }
        } else if (arg == "--ntp") {
            if (!take("SERVER"))
                return missing();
            if (value == "off")
                inv.change.ntpServer = std::string();
            else if (!IsNtpServerText(value))
                return error("--ntp " + value + ": a server name or address of 1 to 128 characters, or \"off\"");
            else
                inv.change.ntpServer = value;
        } else if (arg == "--ntp-every") {
            if (!take("HOURS"))
                return missing();
            const auto hours = Number(value, 1, 99);
            if (!hours)
                return error("--ntp-every " + value + ": hours from 1 to 99 wanted");
            inv.change.ntpHours = static_cast<int>(*hours);
        } else if (arg == "--format") {
            if (!take("12|24"))
                return missing();
            if (value == "12")
                inv.change.format = Format12;
            else if (value == "24")
                inv.change.format = Format24;
            else
                return error("--format " + value + ": 12 or 24 wanted");
        } else if (arg == "--colon") {
            if (!take("MODE"))
                return missing();
            static const std::map<std::string, int> modes{{"on", ColonOn}, {"flash", ColonFlash}, {"off", ColonOff}};
            const auto mode = modes.find(value);
            if (mode == modes.end())
                return error("--colon " + value + ": on, flash or off wanted");
            inv.change.colon = mode->second;
        } else if (arg == "--intensity") {
            if (!take("LEVEL"))
                return missing();
            // Besides levels 1 to 15, the words auto and dim map to their own constants.
            if (value == "auto")
                inv.change.intensity = kIntensityAuto;
            else if (value == "dim")
                inv.change.intensity = kIntensityDim;
            else if (const auto level = Number(value, 1, 15))
                inv.change.intensity = static_cast<int>(*level);
            else
                return error("--intensity " + value + ": auto, dim or a level from 1 to 15 wanted");
        } else if (arg == "--ip" || arg == "--mask" || arg == "--gateway" || arg == "--dns1" || arg == "--dns2") {
            if (!take("A"))
                return missing();
            if (!IsDottedAddress(value))
                return error(arg + " " + value + ": a dotted IPv4 address wanted");
            // --ip is only collected here, since whether it names targets or a new address depends
            // on the command; the other addresses are stored at once, the last of each kind
            // winning.
            if (arg == "--ip")
                ips.push_back(value);
            else if (arg == "--mask")
                inv.network.mask = value;
            else if (arg == "--gateway")
                inv.network.gateway = value;
            else if (arg == "--dns1")
                inv.network.dns1 = value;
            else
                inv.network.dns2 = value;
        } else if (arg == "--dhcp") {
            inv.network.dhcp = true;
        } else if (arg == "--name" || arg == "--port" || arg == "--announce") {
            if (!take("VALUE"))
                return missing();
            if (arg == "--name")
                inv.network.name = value;
            else if (arg == "--port")
                inv.network.port = value;
            else
                inv.network.announce = value;
        } else if (arg == "--dir" || arg == "--out" || arg == "--config") {
            if (!take("PATH"))
                return missing();
            if (value.empty())
                return error(arg + ": an empty path");
            (arg == "--dir" ? inv.dir : arg == "--out" ? inv.out : inv.config) = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return error(arg + ": no such option");
        } else if (!command) {
            // The first non-option word is the command and all later ones are positionals, so
            // options may come before or after the command.
            command = Choose(arg);
            if (!command)
                return error(arg + ": no such command");
        } else {
            positionals.push_back(arg);
        }
    }

    if (wantsHelp) {
        result.action = ParsedArguments::Action::Help;
        result.text = command ? CommandUsage(command->kind) : Usage();
        return result;
    }
    if (!command)
        return error("a command is missing");
    inv.command = command->kind;
    const CommandKind kind = inv.command;
    // The scan has no catalogue entry and gets default CommandNeeds.
    const CommandNeeds needs = command->entry ? command->entry->needs : CommandNeeds{};

    // The last positional of firmware and load is the file.
    if (needs.file == CommandFile::FirmwareImage || needs.file == CommandFile::Configuration) {
        // With no positionals the file is missing; with only the file, no target remains, which is
        // caught below unless --all, --from or --ip supplies one.
        if (positionals.empty())
            return error(command->name + ": the file is missing");
        inv.file = positionals.back();
        positionals.pop_back();
    }
    inv.targets = positionals;
    // For a network-settings command --ip never lands in addresses, so it does not count as a
    // target there.
    if (needs.networkSettings) {
        // --ip names the new address here, never a target.
        if (ips.size() > 1)
            return error(command->name + ": --ip names the one new address; it was given twice");
        if (!ips.empty())
            inv.network.ip = ips.front();
        // --dhcp may be combined with --dns1 and --dns2, but not with a fixed address, mask or
        // gateway.
        if (inv.network.dhcp && (inv.network.ip || inv.network.mask || inv.network.gateway))
            return error(command->name + ": --dhcp and --ip/--mask/--gateway exclude each other");
    } else {
        inv.addresses = ips;
    }
    // Ranges, once --force is known.
    for (const std::string& text : rangeTexts) {
        std::string why;
        const std::optional<ScanRange> range = ParseScanRangeSetting(text, inv.force, why);
        if (!range)
            return error(why + (why.find("confirm it") != std::string::npos ? " (--force)" : ""));
        inv.ranges.push_back(*range);
    }
    for (const std::string& address : inv.addresses) {
        // Any host address, .0 and .255 too (hosts of wide networks); a broadcast address of
        // this PC's networks is refused when the interfaces are known.
        std::string why;
        // Each --ip becomes a one-host /32 range, and its error keeps only the reason after the
        // message's first ": ".
        const std::optional<ScanRange> one = ParseScanRange(address + "/32", false, why);
        if (!one)
            return error("--ip " + address + ": not the address of a clock (" + why.substr(why.find(": ") + 2) + ")");
        inv.addressRanges.push_back(*one);
    }
    // Without broadcast, at least one range or address is needed for anything to be asked.
    if (inv.noBroadcast && inv.ranges.empty() && inv.addresses.empty())
        return error("--no-broadcast: without a --range or --ip nothing is asked");
    const bool hasTargets = !inv.targets.empty() || inv.all || !inv.fromFiles.empty() || !inv.addresses.empty();
    // The scan refuses named targets, --all and --from, but accepts --ip addresses, which count as
    // targets for every other command.
    if (kind == CommandKind::Scan) {
        // --ip asks one address instead of the broadcast.
        if (!inv.targets.empty() || inv.all || !inv.fromFiles.empty())
            return error("scan: takes no targets");
    } else if (!hasTargets) {
        return error(command->name + ": a target is missing");
    }
    // Equal emptiness means both or neither of --dir and --out were given, and exactly one is
    // required.
    if (needs.file == CommandFile::Dumps && inv.dir.empty() == inv.out.empty())
        return error(command->name + ": one of --dir DIR or --out FILE is wanted");
    if (needs.file == CommandFile::StandardConfiguration && inv.config.empty())
        return error(command->name + ": --config FILE is missing");
    if (inv.dryRun && !needs.dryRun) {
        // The commands offering a dry run are listed in catalogue order from their CommandNeeds.
        std::vector<std::string> dry;
        for (const CommandEntry& c : CommandCatalogue()) {
            if (c.needs.dryRun)
                dry.push_back(c.name);
        }
        return error("--dry-run: only " + Listed(dry) + " have one");
    }
    // CSV is refused for every command but the scan.
    if (inv.format == OutputFormat::Csv && kind != CommandKind::Scan)
        return error("--csv: only scan writes CSV");
    result.action = ParsedArguments::Action::Run;
    return result;
}
