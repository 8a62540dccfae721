/*
 * Turns the exporter's argument list into ExporterOptions, or into a help, version or error
 * outcome. ParseExporterArguments handles the plain flags first, then looks each other --name up
 * in a table of setters that check and store one value. Scan range texts are only collected during
 * that pass and are parsed after it, so --scan.force counts wherever it stands. Numbers go through
 * ParseNumber and ParseCount, which accept a text only when from_chars consumes all of it.
 * Durations go through ParseDuration, which also sums parts that carry a unit.
 */
#include "exporter/ExporterOptions.h"

#include "protocol/Settings.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Reads the whole text as a finite double. Trailing bytes, an empty text, out-of-range values,
// infinities and NaN give nothing. A leading '-' and an exponent are read as from_chars reads
// them, so "1e3" is 1000.
std::optional<double> ParseNumber(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads the whole text as a base-10 int within [low, high], both ends included. "08" is 8, while "
// 8", "8x" and a value beyond int give nothing.
std::optional<int> ParseCount(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// "HOST:PORT", ":PORT" or "[V6]:PORT".
bool ParseListenAddress(std::string_view text, ExporterOptions& o)
{
    // The last colon splits host from port, so a bracketed IPv6 host keeps its own colons.
    // "[::1]:9786" gives host "::1" and port 9786, and ":9786" gives an empty host, which means
    // every address.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Port 0 is accepted here. A text ending in ':' has an empty port and fails in ParseCount.
    const std::optional<int> port = ParseCount(text.substr(colon + 1), 0, 65535);
    if (!port)
        return false;
    // The options change only once both parts have parsed.
    o.listenHost = std::string(host);
    o.listenPort = static_cast<uint16_t>(*port);
    return true;
}

}  // namespace

std::optional<double> ParseDuration(std::string_view text)
{
    // A bare number is seconds and must not be negative: "90" gives 90 and "-5" gives nothing. Any
    // other text falls through to the unit loop.
    if (const std::optional<double> bare = ParseNumber(text))
        return *bare >= 0 ? bare : std::nullopt;
    static const std::pair<std::string_view, double> kUnits[] = {{"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}};
    double total = 0;
    size_t i = 0;
    if (text.empty())
        return std::nullopt;
    // Each pass reads one number and the unit after it, and adds their product. "1m30s" reads 1
    // and "m" (60), then 30 and "s" (30), for 90 in all; "500ms" gives 0.5. A part with no digits
    // or no known unit, as in "5x" or the trailing "5" of "1h5", fails the whole text.
    while (i < text.size()) {
        size_t digits = i;
        while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
            ++digits;
        const std::optional<double> number = ParseNumber(text.substr(i, digits - i));
        if (!number)
            return std::nullopt;
        bool matched = false;
        for (const auto& [unit, seconds] : kUnits) {
            // The second test keeps "m" from matching the start of "ms".
            if (text.substr(digits, unit.size()) == unit
                && !(unit == "m" && text.substr(digits, 2) == "ms")) {
                total += *number * seconds;
                i = digits + unit.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            return std::nullopt;
    }
    return total;
}

std::string ExporterVersionLine()
{
    return std::string("qvclock-exporter ") + kProductVersion;
}

std::string ExporterUsage()
{
    return "usage: qvclock-exporter [OPTION]...\n"
           "Serves the status of PoE network clocks to Prometheus: /probe?target=ADDRESS reads one\n"
           "clock when scraped; /metrics serves every clock of this site's periodic scan.\n\n"
           "  --web.listen-address=[HOST]:PORT  where to listen (default :" + std::to_string(kDefaultExporterPort) + ")\n"
           "  --web.config.file=FILE      TLS and basic authentication (exporter web configuration)\n"
           "  --web.max-connections=N     HTTP connections held at once (default 4096)\n"
           "  --log.level=LEVEL           debug, info, warn or error (default info)\n"
           "  --log.format=FORMAT         logfmt or json (default logfmt)\n"
           "  --config.check              check the options and the web configuration, then exit\n"
           "  --timeout-offset=SECONDS    taken off the scrape time-out for a probe (default 0.5)\n"
           "  --probe.allow=CIDR          a network /probe may ask (repeatable; default: this host's\n"
           "                              networks); the scan ranges are allowed as well\n"
           "  --probe.parallel=N          probes talking to their clocks at once (default 64)\n"
           "  --scan.interval=DURATION    between site scan rounds (default 60s; 0 turns the scan off)\n"
           "  --scan.parallel=N           status reads at once in a round (default 8)\n"
           "  --scan.forget=DURATION      a missing clock stays as qvclock_up 0 this long (default 1h)\n"
           "  --scan.range=RANGE          also ask every host of RANGE by unicast (repeatable)\n"
           "  --scan.directed=RANGE       send one subnet-directed broadcast to RANGE (repeatable)\n"
           "  --scan.interface=NAME       broadcast out of NAME only (repeatable)\n"
           "  --scan.rate=PPS             unicast Requests a second (default 2000)\n"
           "  --no-scan.broadcast         leave out the local broadcast\n"
           "  --scan.force                take ranges larger than a /16\n"
           "  --help, --version\n";
}

ParsedExporterArguments ParseExporterArguments(const std::vector<std::string>& args)
{
    ParsedExporterArguments result;
    ExporterOptions& o = result.options;
    // Each failure returns a copy of result with the Error action and the reason. The options
    // filled in so far travel with it.
    const auto fail = [&result](const std::string& why) {
        result.action = ParsedExporterArguments::Action::Error;
        result.text = why;
        return result;
    };
    bool force = false;
    std::vector<std::pair<std::string, bool>> rangeTexts;  // text, directed
    using Setter = std::function<bool(const std::string& value)>;
    // These are the options that take a value, keyed by the text before '='. A setter returns
    // false when it rejects the value, and the loop then fails, quoting the value. --scan.range
    // and --scan.directed accept any text here, because it is checked later. --web.config.file and
    // --scan.interface store even an empty value before refusing it.
    const std::map<std::string, Setter> valued = {
        {"--web.listen-address", [&](const std::string& v) { return ParseListenAddress(v, o); }},
        {"--web.config.file", [&](const std::string& v) { o.webConfigFile = v; return !v.empty(); }},
        {"--web.max-connections",
         [&](const std::string& v) { auto n = ParseCount(v, 1, 1000000); if (n) o.maxConnections = *n; return n.has_value(); }},
        {"--log.level",
         [&](const std::string& v) {
             static const std::map<std::string, LogLevel> kLevels = {
                 {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warn", LogLevel::Warn}, {"error", LogLevel::Error}};
             const auto it = kLevels.find(v);
             if (it != kLevels.end())
                 o.logLevel = it->second;
             return it != kLevels.end();
         }},
        {"--log.format",
         [&](const std::string& v) {
             if (v != "logfmt" && v != "json")
                 return false;
             o.logFormat = v == "json" ? LogFormat::Json : LogFormat::Logfmt;
             return true;
         }},
        {"--timeout-offset",
         [&](const std::string& v) { auto s = ParseNumber(v); if (s && *s >= 0) o.timeoutOffset = *s; return s && *s >= 0; }},
        {"--probe.allow",
         [&](const std::string& v) {
             std::string why;
             const std::optional<Cidr> c = ParseCidr(v, why);
             if (c)
                 o.probeAllow.push_back(*c);
             return c.has_value();
         }},
        {"--probe.parallel",
         [&](const std::string& v) { auto n = ParseCount(v, 1, 4096); if (n) o.probeParallel = *n; return n.has_value(); }},
        {"--scan.interval", [&](const std::string& v) { auto d = ParseDuration(v); if (d) o.scanInterval = *d; return d.has_value(); }},
        {"--scan.parallel",
         [&](const std::string& v) { auto n = ParseCount(v, 1, 1024); if (n) o.scanParallel = *n; return n.has_value(); }},
        {"--scan.forget", [&](const std::string& v) { auto d = ParseDuration(v); if (d) o.scanForget = *d; return d.has_value(); }},
        {"--scan.range", [&](const std::string& v) { rangeTexts.emplace_back(v, false); return true; }},
        {"--scan.directed", [&](const std::string& v) { rangeTexts.emplace_back(v, true); return true; }},
        {"--scan.interface", [&](const std::string& v) { o.interfaces.push_back(v); return !v.empty(); }},
        {"--scan.rate",
         [&](const std::string& v) { auto n = ParseCount(v, 1, kMaxScanRate); if (n) o.scanRate = *n; return n.has_value(); }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version end the parse at once and ignore every argument after them. An error in
        // an earlier argument has already ended it.
        if (arg == "--help" || arg == "-h") {
            result.action = ParsedExporterArguments::Action::Help;
            result.text = ExporterUsage();
            return result;
        }
        if (arg == "--version") {
            result.action = ParsedExporterArguments::Action::Version;
            result.text = ExporterVersionLine() + "\n";
            return result;
        }
        if (arg == "--config.check") {
            o.configCheck = true;
            continue;
        }
        // When both broadcast flags are given, the last one wins.
        if (arg == "--no-scan.broadcast" || arg == "--scan.broadcast") {
            o.scanBroadcast = arg == "--scan.broadcast";
            continue;
        }
        if (arg == "--scan.force") {
            force = true;
            continue;
        }
        // Any other argument is "--name=value", or "--name" with its value in the next argument.
        // That next argument is taken as it is, even when it starts with "--". A plain flag
        // written with "=value" is not in the table, so it is reported as unknown.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto setter = valued.find(name);
        if (setter == valued.end())
            return fail("unknown option " + name.substr(0, 64));
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        if (!setter->second(value))
            return fail(name + ": \"" + value.substr(0, 64) + "\" is not a valid value");
    }
    // Ranges are parsed only now, in the order given, once --scan.force is known. A refusal whose
    // reason mentions confirming gets a hint naming --scan.force.
    for (const auto& [text, directed] : rangeTexts) {
        std::string why;
        std::optional<ScanRange> range = ParseScanRange(text, force, why);
        if (!range)
            return fail(std::string(directed ? "--scan.directed: " : "--scan.range: ") + why
                        + (why.find("confirm") != std::string::npos ? " (--scan.force takes it)" : ""));
        range->directed = directed;
        o.ranges.push_back(*range);
    }
    // A positive interval under one second is refused. 0 stays allowed and turns the scan off, 0.5
    // fails and 1 passes.
    if (o.scanInterval > 0 && o.scanInterval < 1)
        return fail("--scan.interval: at least 1s (or 0 for no site scan)");
    return result;
}
