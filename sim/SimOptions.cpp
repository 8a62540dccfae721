/*
 * Turns the simulator's command line into a SimOptions. ParseSimOptions walks argv and hands each
 * --fault text to ParseFault, which fills the ClockFaults of one clock, and each --set text to
 * ParseStartItem, which tries the item on a throwaway clock before storing it. Rules that need
 * every option seen (a clock count given, --segment and --subnet not both, the segment's capacity,
 * fault and --set clock numbers within --clocks) are checked only after the loop, so options may
 * come in any order. ApplyStartItems later replays the stored items on each new clock.
 * SimulatorSegment turns segment or subnet into the lab segment the clocks live on.
 */
#include "sim/SimOptions.h"

#include "sim/SimClock.h"

#include "protocol/TextParsers.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace sim {
namespace {

// Pause used by "split" when no argument is given: "split" means 50 ms, while "split:0" stores 0,
// which sends the ClockStatus whole.
constexpr unsigned kDefaultSplitPauseMs = 50;
// Upper bound in milliseconds for slow, split and --restart-ms: 600000 ms is ten minutes.
constexpr unsigned kMaxDelayMs = 600000;
// Highest batch number that fwclose and fwreset accept.
constexpr unsigned kMaxBatchNumber = 1000000;

// Accepts only a whole unsigned decimal text with nothing before or after the digits. from_chars
// stops at the first non-digit, so "12a" leaves end on 'a' and fails; a leading '-' or '+' is no
// digit for an unsigned type; a value too big for unsigned long long gives result_out_of_range. A
// value above max also fails, so the caller's casts to int or unsigned cannot overflow.
bool ParseNumber(std::string_view text, unsigned long long max, unsigned long long& value)
{
    // An empty text is no number, whatever max is.
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

bool ParseFault(std::string_view faultText, SimOptions& options, std::string& error)
{
    const size_t equals = faultText.find('=');
    unsigned long long clock = 0;
    // The clock number must be 1 to kMaxClocks; "0=silent" and "=silent" are both refused.
    if (equals == std::string_view::npos || !ParseNumber(faultText.substr(0, equals), kMaxClocks, clock) || clock == 0) {
        error = "--fault wants I=MODE[:ARG] with a clock number I from 1: " + std::string(faultText);
        return false;
    }
    std::string_view mode = faultText.substr(equals + 1);
    std::string_view arg;
    bool hasArg = false;
    // Only the first ':' splits mode from argument, so "fw:1:2" gives mode "fw" and argument
    // "1:2". hasArg is true even for an empty argument, as in "silent:".
    if (const size_t colon = mode.find(':'); colon != std::string_view::npos) {
        arg = mode.substr(colon + 1);
        mode = mode.substr(0, colon);
        hasArg = true;
    }
    // operator[] creates a default ClockFaults the first time a clock is named.
    ClockFaults& f = options.faults[static_cast<int>(clock)];
    // Boolean modes take no argument at all: "silent:" has hasArg set with an empty arg and is
    // refused.
    auto flag = [&](bool& field) {
        if (hasArg) {
            error = "fault " + std::string(mode) + " takes no argument";
            return false;
        }
        field = true;
        return true;
    };
    // A required number needs an argument. An optional one uses fallback when there is no
    // argument, but a present argument must still parse: "split" gives 50, "split:x" is an error.
    auto number = [&](unsigned& field, unsigned long long max, bool optional, unsigned fallback) {
        unsigned long long value = fallback;
        if ((!hasArg && !optional) || (hasArg && !ParseNumber(arg, max, value))) {
            error = "fault " + std::string(mode) + " wants a number up to " + std::to_string(max);
            return false;
        }
        field = static_cast<unsigned>(value);
        return true;
    };

    if (mode == "silent")
        return flag(f.silent);
    if (mode == "slow")
        return number(f.slowMs, kMaxDelayMs, false, 0);
    if (mode == "crlf")
        return flag(f.crlf);
    if (mode == "dupmac")
        return flag(f.dupMac);
    if (mode == "noopt")
        return flag(f.noOptional);
    if (mode == "othertype")
        return flag(f.otherType);
    if (mode == "refuse")
        return flag(f.refuse);
    if (mode == "drop")
        return flag(f.drop);
    if (mode == "split")
        return number(f.splitMs, kMaxDelayMs, true, kDefaultSplitPauseMs);
    if (mode == "statushead")
        return flag(f.statusHead);
    if (mode == "statuscut")
        return flag(f.statusCut);
    if (mode == "reject")
        return flag(f.reject);
    if (mode == "nofwreply")
        return flag(f.noFirmwareReply);
    if (mode == "fwclose" || mode == "fwreset") {
        // fwclose and fwreset share the checks and differ only in which field the reference points
        // at.
        unsigned& batch = mode == "fwclose" ? f.closeBatch : f.resetBatch;
        if (!number(batch, kMaxBatchNumber, false, 0))
            return false;
        // 0 means "never" in ClockFaults, so a batch number must start at 1.
        if (batch == 0) {
            error = "fault " + std::string(mode) + " wants a batch number from 1";
            return false;
        }
        return true;
    }
    if (mode == "foreign")
        return flag(f.foreign);
    if (mode == "junk")
        return flag(f.junk);
    if (mode == "cmdreply")
        return flag(f.commandReply);
    if (mode == "eofreply")
        return flag(f.eofReply);
    if (mode == "early")
        return flag(f.early);
    if (mode == "notstatus")
        return flag(f.notStatus);
    if (mode == "port") {
        // The port must be 1 to 65534, the same range as kMaxCommandPort; 0 would mean the default
        // port.
        if (!number(f.port, 65534, false, 0))
            return false;
        if (f.port == 0) {
            error = "fault port wants a port from 1 to 65534";
            return false;
        }
        return true;
    }
    if (mode == "fw") {
        // No argument ("fw") and an empty one ("fw:") are both refused, as is a text longer than
        // kMaxFirmwareVerChars (32).
        if (!hasArg || arg.empty() || arg.size() > kMaxFirmwareVerChars) {
            error = "fault fw wants a version text of 1 to 32 characters";
            return false;
        }
        f.firmwareVer = std::string(arg);
        return true;
    }
    if (mode == "serial") {
        if (!hasArg || arg.empty() || arg.size() > kMaxSerialChars) {
            error = "fault serial wants a serial number of 1 to " + std::to_string(kMaxSerialChars) + " characters";
            return false;
        }
        f.serialNum = std::string(arg);
        return true;
    }
    if (mode == "claim") {
        // Only the text is stored. SendDiscoveryAnswer parses it again when it builds the
        // Response, and this check is what lets it rely on the result.
        if (!hasArg || !ParseIpv4(arg)) {
            error = "fault claim wants a dotted IPv4 address";
            return false;
        }
        f.claimedIp = std::string(arg);
        return true;
    }
    if (mode == "name") {
        // Any bytes but NUL, control characters included: what a hostile clock may claim.
        static constexpr size_t kMaxFaultNameChars = 64;
        // This limit (64) is above kMaxDevNameChars (16), so a clock can be given a name longer
        // than it would store itself.
        if (!hasArg || arg.empty() || arg.size() > kMaxFaultNameChars) {
            error = "fault name wants a device name of 1 to 64 characters";
            return false;
        }
        f.devName = std::string(arg);
        return true;
    }
    // Any mode not matched above ends parsing with this message.
    error = "unknown fault mode: " + std::string(mode);
    return false;
}

// "I[-J]=TAG:VALUE": the value is everything after the first ':' after the tag.
bool ParseStartItem(std::string_view text, SimOptions& options, std::string& error)
{
    // Example: "3-5=TZ:UTC+01:00" gives clocks "3-5", first 3 and last 5, tag "TZ" and value
    // "UTC+01:00"; the colons inside the value stay because only the first ':' is split.
    const std::string usage = "--set wants I[-J]=TAG:VALUE with clock numbers from 1: " + std::string(text);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = usage;
        return false;
    }
    const std::string_view clocks = text.substr(0, equals);
    const size_t dash = clocks.find('-');
    unsigned long long first = 0;
    unsigned long long last = 0;
    // Without a dash both bounds parse the whole clock text, so "7" gives first and last 7. "5-3"
    // fails on last < first, "-3" fails on the empty first number, and "3-" fails on the empty
    // last number.
    if (!ParseNumber(clocks.substr(0, dash), kMaxClocks, first)
        || !ParseNumber(dash == std::string_view::npos ? clocks : clocks.substr(dash + 1), kMaxClocks, last)
        || first == 0 || last < first) {
        error = usage;
        return false;
    }
    const std::string_view item = text.substr(equals + 1);
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
        error = usage;
        return false;
    }
    StartItem start{static_cast<int>(first), static_cast<int>(last), std::string(item.substr(0, colon)),
                    std::string(item.substr(colon + 1))};
    // The item is tried on a throwaway clock through the same ApplyStatusItem that ApplyStartItems
    // uses, so the value is checked by the rules that will later apply it. A refused item is
    // reported now instead of being dropped silently at start.
    SimClock probe = MakeClock(1, 0, 1);
    if (!ApplyStatusItem(probe, start.tag, start.value)) {
        error = "--set " + std::string(text) + ": a status tag (Intensity, Colon, Format, TZ, DSTOF, DSTBE, NTPUpdate,"
                " NTPInterval, NTPIP, NTPURL, NTPEpoch, FirmWareVer) and a value a clock takes wanted";
        return false;
    }
    // Items keep command-line order, so where ranges overlap the later --set wins for the clocks
    // they share.
    options.items.push_back(std::move(start));
    return true;
}

}  // namespace

// Applies, in command-line order, every item whose range holds this clock's number. The result of
// ApplyStatusItem is ignored because ParseStartItem already had it accept each item.
void ApplyStartItems(const SimOptions& options, SimClock& clock)
{
    for (const StartItem& item : options.items) {
        if (clock.number >= item.first && clock.number <= item.last)
            ApplyStatusItem(clock, item.tag, item.value);
    }
}

// A subnet (>= 0) selects the routed lab; otherwise segment 0 is the one-segment lab and 1 or 2 a
// segment of the two-segment lab. ParseSimOptions refuses both together, so the order of these
// tests only matters for options it did not check.
const LabSegment& SimulatorSegment(const SimOptions& options)
{
    if (options.subnet >= 0)
        return LabSubnetNumber(options.subnet);
    return options.segment == 0 ? kLabOneSegment : LabSegmentNumber(options.segment);
}

// Options keep their SimOptions defaults unless given. A repeated option overwrites its earlier
// value, except --fault and --set, which add up. Returns at the first error, with error set.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argv entry as this option's value and advances i past it, whatever that
        // entry looks like: "--log --clocks" uses "--clocks" as the log path.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto numeric = [&](unsigned long long max, unsigned long long& out) {
            std::string_view text;
            if (!value(text))
                return false;
            if (!ParseNumber(text, max, out)) {
                error = std::string(arg) + " wants a number up to " + std::to_string(max) + ": " + std::string(text);
                return false;
            }
            return true;
        };
        std::string_view text;
        unsigned long long number = 0;
        // --help only sets a flag; the remaining arguments are still parsed and can still fail,
        // but the checks after the loop are skipped.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--clocks") {
            if (!numeric(kMaxClocks, number))
                return false;
            options.clocks = static_cast<int>(number);
        } else if (arg == "--fault") {
            if (!value(text) || !ParseFault(text, options, error))
                return false;
        } else if (arg == "--set") {
            if (!value(text) || !ParseStartItem(text, options, error))
                return false;
        } else if (arg == "--log") {
            if (!value(text))
                return false;
            options.logPath = std::string(text);
        } else if (arg == "--firmware-dir") {
            if (!value(text))
                return false;
            options.firmwareDir = std::string(text);
        } else if (arg == "--dump-file") {
            if (!value(text))
                return false;
            options.dumpFile = std::string(text);
        } else if (arg == "--restart-ms") {
            if (!numeric(kMaxDelayMs, number))
                return false;
            options.restartMs = static_cast<unsigned>(number);
        } else if (arg == "--seed") {
            // The seed may be any unsigned long long value, so ~0ull is the bound.
            if (!numeric(~0ull, number))
                return false;
            options.seed = number;
        } else if (arg == "--segment") {
            if (!value(text))
                return false;
            // Segment 0 is refused here because 0 stands for the one-segment lab, which is chosen
            // by leaving --segment out.
            if (!ParseNumber(text, kLabSegments, number) || number == 0) {
                error = "--segment wants 1 or 2: " + std::string(text);
                return false;
            }
            options.segment = static_cast<int>(number);
        } else if (arg == "--subnet") {
            if (!value(text))
                return false;
            // Unlike --segment, subnet 0 is valid: it is the PC's own segment of the routed lab.
            if (!ParseNumber(text, kLabRoutedSubnets, number)) {
                error = "--subnet wants 0, 1 or 2: " + std::string(text);
                return false;
            }
            options.subnet = static_cast<int>(number);
        } else if (arg == "--answers-per-ms") {
            // 0 is allowed and turns pacing off.
            if (!numeric(1000000, number))
                return false;
            options.answersPerMs = static_cast<unsigned>(number);
        } else {
            error = "unknown argument: " + std::string(arg);
            return false;
        }
    }
    if (options.help)
        return true;
    // Every other check after the loop needs the clock count.
    if (options.clocks < 1) {
        error = "--clocks N (1 to " + std::to_string(kMaxClocks) + ") is required";
        return false;
    }
    if (options.segment != 0 && options.subnet >= 0) {
        error = "--segment and --subnet belong to different labs: give one of them";
        return false;
    }
    // The capacity check only applies to the two-segment and routed labs; in the one-segment lab
    // the bound is kMaxClocks alone.
    if (options.segment != 0 || options.subnet >= 0) {
        const int capacity = LabSegmentCapacity(SimulatorSegment(options));
        if (options.clocks > capacity) {
            error = (options.subnet >= 0 ? "subnet " + std::to_string(options.subnet)
                                         : "segment " + std::to_string(options.segment))
                    + " holds at most " + std::to_string(capacity) + " clocks";
            return false;
        }
    }
    // The map is ordered by clock number, so the lowest out-of-range clock is the one reported.
    for (const auto& [clock, faults] : options.faults) {
        if (clock > options.clocks) {
            error = "--fault names clock " + std::to_string(clock) + " of " + std::to_string(options.clocks);
            return false;
        }
    }
    // Checking last is enough: ParseStartItem ensured first >= 1 and first <= last.
    for (const StartItem& item : options.items) {
        if (item.last > options.clocks) {
            error = "--set names clock " + std::to_string(item.last) + " of " + std::to_string(options.clocks);
            return false;
        }
    }
    return true;
}

// Builds the help text; the fault list here mirrors the modes ParseFault accepts.
std::string SimUsage(const char* program, const std::string& labCommand)
{
    return std::string("usage: ") + program
           + " --clocks N [--fault I=MODE[:ARG]]... [--set I[-J]=TAG:VALUE]... [--log FILE]\n"
             "       [--firmware-dir DIR] [--dump-file FILE] [--restart-ms MS] [--seed S]\n"
             "       [--answers-per-ms N] [--segment 1|2 | --subnet 0|1|2]\n"
             "\n"
             "Simulated network clocks on 10.77.0.11 upward; runs only inside the network lab:\n"
             "  " + labCommand + " -- " + program + " --clocks N ...\n"
             "In the two-segment lab (" + labCommand + " --segments 2) --segment picks the segment:\n"
             "1 puts the clocks on 10.77.0.11 upward, 2 on 10.77.128.11 upward.\n"
             "In the routed lab (" + labCommand + " --routed) --subnet picks the subnet: 0 puts the\n"
             "clocks on the PC's own segment, 10.77.0.11 upward; 1 behind the router on\n"
             "10.77.32.11 upward (10.77.32.0/20), 2 on 10.77.48.11 upward (10.77.48.0/20).\n"
             "Prints one line \"ready\" when every socket listens; SIGINT or SIGTERM ends it.\n"
             "\n"
             "  --clocks N          number of clocks (1-60000)\n"
             "  --fault I=MODE      fault of clock I (from 1); several allowed:\n"
             "      silent          answers nothing and applies nothing\n"
             "      slow:MS         delays every answer by MS milliseconds\n"
             "      crlf            CR LF line ends in every packet it sends\n"
             "      dupmac          the MAC address of clock 1\n"
             "      noopt           Response without CMDPort, DNSHostName, Announce, DNS1, DNS2\n"
             "      othertype       another ProductType\n"
             "      refuse          no TCP listener (connect refused)\n"
             "      drop            TCP connection closed right after accept\n"
             "      split[:MS]      ClockStatus in two TCP segments MS apart (default 50)\n"
             "      statushead      ClockStatus up to its PacketType line only, never the rest\n"
             "      statuscut       first half of a ClockStatus, then the connection closed\n"
             "      reject          Rejection of every LoadConfiguration\n"
             "      nofwreply       no replies to firmware batches\n"
             "      fwclose:N       closes the connection instead of answering firmware batch N\n"
             "      fwreset:N       resets the connection (RST) instead of answering batch N\n"
             "      foreign         each UDP answer first comes from 10.77.255.254\n"
             "                      (10.77.127.254 on segment 1, 10.77.0.253 on subnet 0,\n"
             "                      10.77.47.254 on subnet 1, 10.77.63.254 on subnet 2)\n"
             "      junk            junk datagrams to the scanner before its Response\n"
             "      cmdreply        answers a ClockCommand\n"
             "      eofreply        answers the last firmware batch too\n"
             "      early           sends a packet as soon as a connection is accepted\n"
             "      notstatus       answers ClockQuery with a packet that is not a ClockStatus\n"
             "      port:N          command port N instead of 30998\n"
             "      fw:VERSION      firmware version text\n"
             "      serial:TEXT     serial number text (two clocks may share one)\n"
             "      claim:A         its Response names IP address A (it still listens on its own)\n"
             "      name:TEXT       device name text, control characters and all\n"
             "  --set I[-J]=TAG:VALUE\n"
             "                      clocks I to J start with the status item TAG (Intensity, Colon,\n"
             "                      Format, TZ, DSTOF, DSTBE, NTPUpdate, NTPInterval, NTPIP, NTPURL,\n"
             "                      NTPEpoch, FirmWareVer) set to VALUE, as a ClockStatus writes it:\n"
             "                      --set 3-5=TZ:UTC+01:00 --set 7=Intensity:Auto; several allowed\n"
             "  --log FILE          one JSON line per received packet or TCP segment\n"
             "  --firmware-dir DIR  keeps each loaded image as DIR/clock<I>.hex\n"
             "  --dump-file FILE    writes clock 1's configuration dump to FILE at start: a\n"
             "                      configuration file every clock with default settings reports\n"
             "  --restart-ms MS     time a clock is unreachable while it restarts (default 1500)\n"
             "  --seed S            varies MAC addresses, serial numbers and readings (default 1)\n"
             "  --answers-per-ms N  discovery answers sent per millisecond (default 20, 0 = no limit)\n"
             "  --segment N         runs in the clocks' namespace of segment N of the two-segment lab\n"
             "  --subnet N          runs on subnet N of the routed lab: 0 in the PC's namespace,\n"
             "                      1 or 2 in the clocks' namespace behind the router\n";
}

}  // namespace sim
