// The exporter's pure parts: its metric pages, the rule of which targets /probe may ask, the
// web configuration reader and its password check, its options and its log lines.
#include "exporter/AllowList.h"
#include "exporter/ExporterLog.h"
#include "exporter/ExporterOptions.h"
#include "exporter/MetricsPage.h"
#include "exporter/WebConfig.h"

#include <gtest/gtest.h>

#include <crypt.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Substring test, so each check matches one series or fragment wherever it falls on the page and
// whatever else the page holds.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Splits only at line feeds, so a raw carriage return stays inside its line. A text ending in a
// line feed gives no empty last line, and text after the last line feed still counts as a line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only address, MAC and name vary; serial, firmware and interface are fixed. up, present, status
// and flags keep whatever ClockSample starts with.
ClockSample Clock(const std::string& ip, const std::string& mac, const std::string& name)
{
    ClockSample c;
    c.record.IPAddr = ip;
    c.record.MacAddr = mac;
    c.record.SerialNum = "001000001";
    c.record.DevName = name;
    c.record.FirmWareVer = "2.14";
    c.record.Interface = "lan0";
    return c;
}

// A clock's name holding a quote, backslashes, a line feed and a Latin-1 letter stays one
// label value on one line, escaped as the text format requires, in UTF-8.
TEST(MetricsPage, hostileLabelValuesAreEscapedAndStayOnTheirLine)
{
    // The C literal holds one quote pair, two backslash characters, a line feed, a carriage return
    // and the single byte 0xE9.
    ClockSample evil = Clock("10.77.0.12", "02:4D:01:00:00:02", "Lobby \"A\"\\\\B\nC\r\xE9");
    evil.up = true;
    evil.status.hasOffset = true;
    evil.status.offsetSeconds = -3600;
    ClockSample plain = Clock("10.77.0.11", "02:4D:01:00:00:01", "Clock-0001");
    // The name label must come out the same whether or not ip and mac labels are added.
    for (const ClockIdentity identity : {ClockIdentity::None, ClockIdentity::IpAndMac}) {
        const std::string page = SerializePage(ClockFamilies({evil, plain}, identity));
        EXPECT_TRUE(Has(page, "name=\"Lobby \\\"A\\\"\\\\\\\\B\\nC\r\xC3\xA9\"")) << page;
        for (const std::string& line : Lines(page)) {
            // An unescaped line feed in the name would start a line with "C", which is neither a
            // comment nor a qvclock_ series.
            EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("qvclock_", 0) == 0) << "a line split: " << line;
        }
        EXPECT_TRUE(Has(page, "# TYPE qvclock_time_offset_seconds gauge\n")) << page;
    }
    // With IpAndMac, every series carries the clock's ip and mac labels. The plain clock never
    // sets up, so it reads 0.
    const std::string site = SerializePage(ClockFamilies({evil, plain}, ClockIdentity::IpAndMac));
    EXPECT_TRUE(Has(site, "qvclock_time_offset_seconds{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\"} -3600\n")) << site;
    EXPECT_TRUE(Has(site, "qvclock_up{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\"} 0\n")) << site;
    // Only a clock that was read has status series.
    EXPECT_FALSE(Has(site, "qvclock_battery_volts{ip=\"10.77.0.11\"")) << site;
}

// The flags are one series each, 0 or 1, for a clock that answered; a clock missing from the
// round keeps qvclock_up 0 and its info, and has no flags; a probe with no answer at all
// says only that it is down.
TEST(MetricsPage, flagsMissingClocksAndSilentProbes)
{
    ClockSample flagged = Clock("10.77.0.11", "02:4D:01:00:00:01", "A");
    // Two bits set. The loop then expects every entry of kFlagNames to have its own series: 1 for
    // these two bits and 0 for the rest.
    flagged.flags.bits = kFlagTimeOff | kFlagOldFirmware;
    ClockSample missing = Clock("10.77.0.12", "02:4D:01:00:00:02", "B");
    missing.present = false;
    const std::string site = SerializePage(ClockFamilies({flagged, missing}, ClockIdentity::IpAndMac));
    for (const FlagName& f : kFlagNames) {
        const std::string series =
            "qvclock_flag{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\",flag=\"" + std::string(f.label) + "\"} ";
        EXPECT_TRUE(Has(site, series + ((flagged.flags.bits & f.bit) != 0 ? "1\n" : "0\n"))) << f.label << site;
    }
    EXPECT_FALSE(Has(site, "qvclock_flag{ip=\"10.77.0.12\"")) << site;
    EXPECT_TRUE(Has(site, "qvclock_up{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\"} 0\n")) << site;
    EXPECT_TRUE(Has(site, "qvclock_info{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\",serial=\"001000001\"")) << site;

    // Only an address is set. With ClockIdentity::None no labels are written, which is why the
    // checks below look for bare names.
    ClockSample silent;
    silent.record.IPAddr = "10.77.0.13";
    silent.present = false;
    // Probe families for a failed probe that took 2.5 seconds, with the clock families appended to
    // make one page.
    std::vector<prometheus::MetricFamily> families = ProbeFamilies(false, 2.5);
    for (auto& f : ClockFamilies({silent}, ClockIdentity::None))
        families.push_back(std::move(f));
    const std::string probe = SerializePage(families);
    // The leading line feed anchors the match to the start of a line, so a longer name ending in
    // the same text cannot satisfy it.
    EXPECT_TRUE(Has(probe, "\nqvclock_probe_success 0\n")) << probe;
    EXPECT_TRUE(Has(probe, "\nqvclock_probe_duration_seconds 2.5\n")) << probe;
    EXPECT_TRUE(Has(probe, "\nqvclock_up 0\n")) << probe;
    EXPECT_FALSE(Has(probe, "qvclock_info")) << probe;
}

TEST(AllowList, targetsInsideTheAllowedNetworksOnly)
{
    std::string why;
    // The results are dereferenced unchecked; both texts are known to parse. A bare address reads
    // as a single host.
    const std::vector<Cidr> allowed = {*ParseCidr("10.77.0.0/16", why), *ParseCidr("192.168.5.7", why)};
    std::vector<ScanRange> ranges = {*ParseScanRange("10.20.0.0/22", false, why),
                                     *ParseScanRange("10.30.1.10-10.30.1.50", false, why)};
    ScanRange directed = *ParseScanRange("10.40.8.0/21", false, why);
    directed.directed = true;
    ranges.push_back(directed);
    const struct {
        const char* target;
        // Matched as a substring of the returned reason.
        const char* refusal;  // part of the reason; empty: allowed
    } cases[] = {
        {"10.77.0.11", ""},
        {"10.77.255.254", ""},
        {"192.168.5.7", ""},
        {"10.20.3.254", ""},
        {"10.30.1.50", ""},
        {"10.40.8.9", ""},
        {"10.77.255.255", "broadcast address of 10.77.0.0/16"},
        {"10.77.0.0", "network or broadcast"},
        {"10.40.15.255", "broadcast address of 10.40.8.0/21"},
        {"10.20.3.255", "outside"},
        {"10.30.1.51", "outside"},
        {"192.168.5.8", "outside"},
        {"8.8.8.8", "outside the networks /probe may ask"},
        {"10.77.0.011x", "not an IPv4 address"},
        {"clock.example", "not an IPv4 address"},
        {"10.77.0.11:80", "not an IPv4 address"},
        {"", "not an IPv4 address"},
    };
    for (const auto& c : cases) {
        const std::string refusal = TargetRefusal(c.target, allowed, ranges);
        // An empty expected refusal means the target must be allowed, i.e. the returned reason is
        // empty.
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "") << c.target;
        else
            EXPECT_TRUE(Has(refusal, c.refusal)) << c.target << ": " << refusal;
    }
}

TEST(AllowList, networksReadAsCidr)
{
    const struct {
        const char* text;
        bool ok;
        // On success the parsed network's text must contain it; on failure the reason must.
        const char* network;  // or part of the reason
    } cases[] = {
        {"10.77.0.0/16", true, "10.77.0.0/16"},
        {"10.77.0.5", true, "10.77.0.5"},
        {"0.0.0.0/0", true, "0.0.0.0/0"},
        {"10.77.0.1/16", false, "host bits set"},
        {"10.77.0.0/33", false, "0-32"},
        {"10.77.0.0/", false, "0-32"},
        {"10.77.0.0/1x", false, "0-32"},
        {"10.77/16", false, "not an IPv4 network"},
    };
    for (const auto& c : cases) {
        std::string why;
        const std::optional<Cidr> cidr = ParseCidr(c.text, why);
        EXPECT_EQ(cidr.has_value(), c.ok) << c.text;
        // Picks the network text or the reason depending on whether parsing succeeded.
        EXPECT_TRUE(Has(cidr ? cidr->text : why, c.network)) << c.text << ": " << why;
    }
    const Cidr lan = InterfaceNetwork(0x0A4D0001u, 0xFFFF0000u);
    EXPECT_EQ(lan.text, "10.77.0.0/16");
    EXPECT_TRUE(lan.Holds(0x0A4DFF01u));
    EXPECT_FALSE(lan.Holds(0x0A4E0001u));
}

// Makes a real "$2y$" bcrypt hash at cost 5; no random bytes are passed, so the library supplies
// them. Returns an empty string on failure, which the 60-character size check then catches.
std::string Bcrypt(const std::string& password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2y$", 5, nullptr, 0, salt, sizeof salt) == nullptr)
        return {};
    // Zeroed as crypt_r needs before first use of the structure.
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), salt, &data);
    // crypt_r can return null, which is mapped to an empty string.
    return hash ? hash : "";
}

TEST(WebConfig, readsTlsAndUsersAndRefusesWhatItDoesNotApply)
{
    const std::string hash = Bcrypt("s3cret");
    ASSERT_EQ(hash.size(), 60u) << hash;
    std::string why;
    // The relative cert_file is joined to the base directory "/etc/qvclock"; the absolute key_file
    // is kept as is. bob's hash is single-quoted and must read the same as alice's.
    const std::optional<WebConfig> ok = ParseWebConfig(
        "tls_server_config:\n  cert_file: server.crt\n  key_file: /etc/keys/server.key\n  min_version: TLS13\n"
        "basic_auth_users:\n  alice: " + hash + "\n  bob: '" + hash + "'\n",
        "/etc/qvclock", why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->certFile, "/etc/qvclock/server.crt");
    EXPECT_EQ(ok->keyFile, "/etc/keys/server.key");
    EXPECT_EQ(ok->minVersion, "TLS13");
    EXPECT_EQ(ok->users.size(), 2u);
    // An empty file is a valid configuration.
    EXPECT_TRUE(ParseWebConfig("", ".", why).has_value()) << why;

    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } bad[] = {
        {"unknown key", "http_server_config:\n  http2: false\n", "http_server_config: not supported"},
        {"unknown TLS key", "tls_server_config:\n  cert_file: a\n  key_file: b\n  client_ca_file: c\n", "client_ca_file"},
        {"no key file", "tls_server_config:\n  cert_file: a\n", "both cert_file and key_file"},
        {"bad version", "tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: SSL3\n", "min_version"},
        {"plain password", "basic_auth_users:\n  alice: s3cret\n", "alice: not a bcrypt hash"},
        {"other hash", "basic_auth_users:\n  alice: $6$salt$abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTU\n", "bcrypt"},
        {"not a mapping", "- a\n- b\n", "not a mapping"},
        {"broken YAML", "tls_server_config: [\n", ""},
    };
    // why is cleared for each case so a reason left by an earlier case cannot pass. For broken
    // YAML the reason is "", so only a non-empty why is demanded.
    for (const auto& b : bad) {
        why.clear();
        EXPECT_FALSE(ParseWebConfig(b.text, ".", why).has_value()) << b.name;
        EXPECT_TRUE(!why.empty() && Has(why, b.reason)) << b.name << ": " << why;
    }
    EXPECT_FALSE(ReadWebConfig("/nonexistent/web.yml", why).has_value());
    // The reason names the path and the system's error text.
    EXPECT_TRUE(Has(why, "/nonexistent/web.yml: No such file")) << why;
}

TEST(WebConfig, passwordsAreCheckedAgainstTheirBcryptHash)
{
    const std::string hash = Bcrypt("s3cret");
    EXPECT_TRUE(PasswordMatches("s3cret", hash));
    // A trailing space, an empty password and a password continuing after a NUL (8 bytes) must all
    // fail. The NUL case fails only if the whole std::string is checked, not its C-string prefix.
    EXPECT_FALSE(PasswordMatches("s3cret ", hash));
    EXPECT_FALSE(PasswordMatches("", hash));
    EXPECT_FALSE(PasswordMatches(std::string("s3cret\0x", 8), hash));
    // A plain-text value where a hash belongs never matches, even against the same text.
    EXPECT_FALSE(PasswordMatches("s3cret", "s3cret"));
}

TEST(ExporterOptions, flagsInTheExportersStyle)
{
    // Mixes the "--flag=value" and "--flag value" forms. "1m30s" is 90 s and "2h" is 7200 s. The
    // repeated --probe.allow gives two networks, and --scan.range and --scan.directed both land in
    // ranges, the second marked directed.
    ParsedExporterArguments p = ParseExporterArguments(
        {"--web.listen-address=127.0.0.1:9999", "--scan.interval", "1m30s", "--scan.forget=2h", "--probe.allow=10.77.0.0/16",
         "--probe.allow", "192.168.1.0/24", "--timeout-offset=0.25", "--log.format=json", "--log.level=debug",
         "--scan.range=10.20.0.0/22", "--scan.directed=10.40.8.0/21", "--no-scan.broadcast", "--scan.parallel=16"});
    ASSERT_EQ(p.action, ParsedExporterArguments::Action::Run) << p.text;
    EXPECT_EQ(p.options.listenHost, "127.0.0.1");
    EXPECT_EQ(p.options.listenPort, 9999);
    EXPECT_DOUBLE_EQ(p.options.scanInterval, 90);
    EXPECT_DOUBLE_EQ(p.options.scanForget, 7200);
    EXPECT_EQ(p.options.probeAllow.size(), 2u);
    EXPECT_DOUBLE_EQ(p.options.timeoutOffset, 0.25);
    EXPECT_EQ(p.options.logFormat, LogFormat::Json);
    ASSERT_EQ(p.options.ranges.size(), 2u);
    EXPECT_TRUE(p.options.ranges[1].directed);
    EXPECT_FALSE(p.options.scanBroadcast);
    EXPECT_EQ(p.options.scanParallel, 16);

    // No arguments give the defaults: 60 s interval, 3600 s forget and a 0.5 offset.
    p = ParseExporterArguments({});
    EXPECT_EQ(p.options.listenPort, kDefaultExporterPort);
    EXPECT_DOUBLE_EQ(p.options.scanInterval, 60);
    EXPECT_DOUBLE_EQ(p.options.scanForget, 3600);
    EXPECT_DOUBLE_EQ(p.options.timeoutOffset, 0.5);
    EXPECT_EQ(ParseExporterArguments({"--version"}).text, "qvclock-exporter 1.2.3.21\n");

    const struct {
        std::vector<std::string> args;
        const char* reason;
    } bad[] = {
        {{"--web.listen-address=9786"}, "--web.listen-address"},
        {{"--web.listen-address=:70000"}, "--web.listen-address"},
        {{"--scan.interval=soon"}, "--scan.interval"},
        {{"--scan.interval=500ms"}, "at least 1s"},
        {{"--probe.allow=10.77.0.1/16"}, "--probe.allow"},
        {{"--log.format=xml"}, "--log.format"},
        {{"--scan.range=10.0.0.0/8"}, "--scan.force"},
        {{"--scan.parallel=0"}, "--scan.parallel"},
        {{"--probe.parallel"}, "needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
    };
    for (const auto& b : bad) {
        const ParsedExporterArguments r = ParseExporterArguments(b.args);
        // Each case's first argument labels a failure.
        EXPECT_EQ(r.action, ParsedExporterArguments::Action::Error) << b.args[0];
        EXPECT_TRUE(Has(r.text, b.reason)) << b.args[0] << ": " << r.text;
    }
    EXPECT_EQ(ParseExporterArguments({"--scan.range=10.0.0.0/8", "--scan.force"}).action,
              ParsedExporterArguments::Action::Run);
    // 1 h + 2 m + 3 s = 3600 + 120 + 3 = 3723 s.
    EXPECT_DOUBLE_EQ(*ParseDuration("1h2m3s"), 3723);
    EXPECT_DOUBLE_EQ(*ParseDuration("250ms"), 0.25);
    EXPECT_FALSE(ParseDuration("5x").has_value());
    EXPECT_FALSE(ParseDuration("-5s").has_value());
}

// A clock's text in a log line can neither split the line nor forge a field.
TEST(ExporterLog, valuesAreQuotedAndEscaped)
{
    EXPECT_EQ(LogfmtValue("plain"), "plain");
    EXPECT_EQ(LogfmtValue(""), "\"\"");
    EXPECT_EQ(LogfmtValue("a b"), "\"a b\"");
    // The embedded quote is escaped, so the forged "level=error" stays inside one quoted value.
    EXPECT_EQ(LogfmtValue("x\" level=error msg=\"y"), "\"x\\\" level=error msg=\\\"y\"");
    // The line feed and the escape byte come out as backslashed hex, so neither a line break nor a
    // terminal sequence reaches the log.
    EXPECT_EQ(LogfmtValue("two\nlines\x1b[2J"), "\"two\\\\x0alines\\\\x1b[2J\"");
    std::ostringstream out;
    // At Info level the Debug call writes nothing; Warn writes one JSON object.
    ExporterLog log(out, LogLevel::Info, LogFormat::Json);
    log.Debug("hidden");
    log.Warn("name", {{"name", "a\"b\nc"}});
    const std::string line = out.str();
    // Exactly one line means the debug message was dropped and the value's line feed was escaped
    // as \n inside the JSON string.
    EXPECT_EQ(Lines(line).size(), 1u) << line;
    EXPECT_TRUE(Has(line, "\"level\":\"warn\"")) << line;
    EXPECT_TRUE(Has(line, "\"name\":\"a\\\"b\\nc\"")) << line;
}

}  // namespace
