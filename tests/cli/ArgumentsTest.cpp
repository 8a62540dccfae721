// qvclock's command line, targets and output formats without a network.
#include "cli/Arguments.h"
#include "cli/Formats.h"
#include "cli/Interruption.h"
#include "cli/Targets.h"
#include "tests/cli/JsonSchemaDoc.h"
#include "protocol/TextParsers.h"
#include "tests/support/TestFiles.h"
#include "transfer/Csv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Lets each test pass a braced list of strings to ParseArguments.
ParsedArguments Parse(std::vector<std::string> args)
{
    return ParseArguments(args);
}

// Each error is the offending argument, with its value where it has one, a colon and the reason.
// The value is echoed as given: " 2" yields "--timeout  2" with two spaces. "2024-02-30" is
// refused although well formed, "M13" is no month, and a single DST rule without its comma is
// refused. "--dump" with both --dir and --out gets the same message as with neither.
TEST(QvclockArguments, badArgumentsAreOneLineNamingTheArgumentAndWhy)
{
    const struct {
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {{}, "a command is missing"},
        {{"frob"}, "frob: no such command"},
        {{"status", "--frob"}, "--frob: no such option"},
        {{"status"}, "status: a target is missing"},
        {{"scan", "Lobby"}, "scan: takes no targets"},
        {{"set", "x", "--time", "2024-02-30 10:00:00"}, "--time 2024-02-30 10:00:00: \"now\" or \"YYYY-MM-DD HH:MM:SS\" wanted"},
        {{"set", "x", "--time", "10:00"}, "--time 10:00: \"now\" or \"YYYY-MM-DD HH:MM:SS\" wanted"},
        {{"set", "x", "--zone", "UTC+24:00"}, "--zone UTC+24:00: \"host\", UTC+HH:MM or UTC-HH:MM wanted"},
        {{"set", "x", "--dst", "M13.1.0/02:00:00,M11.1.0/02:00:00"},
         "--dst M13.1.0/02:00:00,M11.1.0/02:00:00: \"host\", \"off\" or Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted"},
        {{"set", "x", "--dst", "M3.2.0/02:00:00"},
         "--dst M3.2.0/02:00:00: \"host\", \"off\" or Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted"},
        {{"set", "x", "--intensity", "16"}, "--intensity 16: auto, dim or a level from 1 to 15 wanted"},
        {{"set", "x", "--colon", "blink"}, "--colon blink: on, flash or off wanted"},
        {{"set", "x", "--ntp-every"}, "--ntp-every: a value is missing"},
        {{"network", "x", "--ip", "10.77.0.300"}, "--ip 10.77.0.300: a dotted IPv4 address wanted"},
        {{"network", "x", "--dhcp", "--ip", "10.77.0.30"}, "network: --dhcp and --ip/--mask/--gateway exclude each other"},
        {{"firmware"}, "firmware: the file is missing"},
        {{"firmware", "image.hex"}, "firmware: a target is missing"},
        {{"dump", "x"}, "dump: one of --dir DIR or --out FILE is wanted"},
        {{"dump", "x", "--dir", "a", "--out", "b"}, "dump: one of --dir DIR or --out FILE is wanted"},
        {{"test", "x"}, "test: --config FILE is missing"},
        {{"reboot", "x", "--dry-run"}, "--dry-run: only set, network, firmware and load have one"},
        {{"status", "x", "--csv"}, "--csv: only scan writes CSV"},
        {{"scan", "--parallel", "0"}, "--parallel 0: a number from 1 to 256 wanted"},
        {{"scan", "--timeout", "-1"}, "--timeout -1: seconds from 0.01 to 600 wanted"},
        {{"scan", "--timeout", "0x10"}, "--timeout 0x10: seconds from 0.01 to 600 wanted"},
        {{"scan", "--timeout", "1e1"}, "--timeout 1e1: seconds from 0.01 to 600 wanted"},
        {{"scan", "--timeout", " 2"}, "--timeout  2: seconds from 0.01 to 600 wanted"},
        {{"scan", "--timeout", "1.2.3"}, "--timeout 1.2.3: seconds from 0.01 to 600 wanted"},
        {{"scan", "--parallel", "0x10"}, "--parallel 0x10: a number from 1 to 256 wanted"},
        {{"status", "--ip", "127.0.0.1"},
         "--ip 127.0.0.1: not the address of a clock (holds addresses no clock can have (0.x, 127.x, 224.x and above))"},
    };
    // Every row must parse to Error, with exactly the row's text.
    for (const auto& row : rows) {
        const ParsedArguments p = Parse(row.args);
        EXPECT_EQ(p.action, ParsedArguments::Action::Error) << row.error;
        EXPECT_EQ(p.text, row.error);
    }
}

TEST(QvclockArguments, valuesReachTheInvocation)
{
    // "--time=VALUE" is accepted as well as a separate value.
    const ParsedArguments set =
        Parse({"set", "Lobby*", "02:4d:01:00:00:01", "--time=2024-03-10 01:59:30", "--zone", "UTC-05:30", "--dst",
               "M3.2.0/02:00:00,M11.1.0/02:00:00", "--ntp", "off", "--format", "12", "--colon", "flash",
               "--intensity", "dim", "--json", "--parallel", "3"});
    ASSERT_EQ(set.action, ParsedArguments::Action::Run) << set.text;
    const Invocation& i = set.invocation;
    EXPECT_EQ(i.command, CommandKind::Set);
    // Targets keep their order, whether glob or MAC.
    EXPECT_EQ(i.targets, (std::vector<std::string>{"Lobby*", "02:4d:01:00:00:01"}));
    EXPECT_EQ(i.change.time, ClockSettingsChange::TimeSource::Given);
    EXPECT_EQ(i.change.givenTime.Hour, 1);
    EXPECT_EQ(i.change.givenTime.Second, 30);
    // West of UTC is negative: UTC-05:30 gives -(5*3600 + 30*60) = -19800 seconds.
    EXPECT_EQ(i.change.zoneSecondsEast, -(5 * 3600 + 30 * 60));
    ASSERT_TRUE(i.change.dstRules);
    EXPECT_EQ(i.change.dstRules->first.Month, 3);
    EXPECT_EQ(i.change.dstRules->second.Month, 11);
    // "--ntp off" leaves an empty server string.
    EXPECT_EQ(i.change.ntpServer, std::string());
    EXPECT_EQ(i.change.format, Format12);
    EXPECT_EQ(i.change.colon, ColonFlash);
    EXPECT_EQ(i.change.intensity, kIntensityDim);
    EXPECT_EQ(i.format, OutputFormat::Json);
    EXPECT_EQ(i.parallel, 3);

    const ParsedArguments firmware = Parse({"firmware", "--all", "fw.hex", "--timeout", "2.5"});
    ASSERT_EQ(firmware.action, ParsedArguments::Action::Run) << firmware.text;
    EXPECT_EQ(firmware.invocation.file, "fw.hex");
    EXPECT_TRUE(firmware.invocation.all);
    EXPECT_TRUE(firmware.invocation.targets.empty());
    // "--timeout 2.5" gives 250 quiet ticks, so one tick is 10 ms. ".5" gives 50 further down.
    EXPECT_EQ(firmware.invocation.quietTicks, 250);

    // --ip names a clock known only by its address, as often as given; for network, the new address.
    const ParsedArguments byAddress = Parse({"status", "--ip", "10.77.0.11", "Lobby", "--ip=10.77.0.12"});
    ASSERT_EQ(byAddress.action, ParsedArguments::Action::Run) << byAddress.text;
    // Both "--ip X" and "--ip=X" are collected, in order, apart from name targets.
    EXPECT_EQ(byAddress.invocation.addresses, (std::vector<std::string>{"10.77.0.11", "10.77.0.12"}));
    EXPECT_EQ(byAddress.invocation.targets, (std::vector<std::string>{"Lobby"}));
    EXPECT_FALSE(byAddress.invocation.network.ip);
    const ParsedArguments renumber = Parse({"network", "Lobby", "--ip", "10.77.0.30", "--mask", "255.255.0.0"});
    ASSERT_EQ(renumber.action, ParsedArguments::Action::Run) << renumber.text;
    EXPECT_EQ(renumber.invocation.network.ip, "10.77.0.30");
    EXPECT_TRUE(renumber.invocation.addresses.empty());
    // For network, a second --ip is an error, not a second target.
    EXPECT_EQ(Parse({"network", "Lobby", "--ip", "10.77.0.30", "--ip", "10.77.0.31"}).text,
              "network: --ip names the one new address; it was given twice");

    // --zone takes an offset as the fleet view's zone dialog reads it.
    const struct {
        const char* zone;
        int32_t east;
    } zones[] = {{"+1", 3600}, {"5:45", 20700}, {"-3", -10800}, {"UTC-05:30", -19800}, {"+0530", 19800}};
    for (const auto& z : zones) {
        const ParsedArguments zoned = Parse({"set", "x", "--zone", z.zone});
        ASSERT_EQ(zoned.action, ParsedArguments::Action::Run) << z.zone << ": " << zoned.text;
        EXPECT_EQ(zoned.invocation.change.zoneSecondsEast, z.east) << z.zone;
    }
    EXPECT_EQ(Parse({"scan", "--timeout", ".5"}).invocation.quietTicks, 50);

    // scan --ip asks that address; an address ending in .255 or .0 may be a host of a wide network.
    const ParsedArguments scanOne = Parse({"scan", "--ip", "10.77.0.255", "--ip", "10.77.1.0"});
    ASSERT_EQ(scanOne.action, ParsedArguments::Action::Run) << scanOne.text;
    // Each scan --ip becomes a range of one address. The .255 address is kept as given, not
    // treated as a broadcast.
    ASSERT_EQ(scanOne.invocation.addressRanges.size(), 2u);
    EXPECT_EQ(scanOne.invocation.addressRanges[0].Size(), 1u);
    EXPECT_EQ(DottedIp(scanOne.invocation.addressRanges[0].first), "10.77.0.255");

    // "--help" after a command gives that command's usage as text.
    EXPECT_EQ(Parse({"status", "--help"}).action, ParsedArguments::Action::Help);
    EXPECT_NE(Parse({"status", "--help"}).text.find("usage: qvclock status"), std::string::npos);
    EXPECT_EQ(Parse({"--version"}).action, ParsedArguments::Action::Version);
}

// Fills only the four fields the tests match on; the other fields keep their defaults.
DeviceRecord Record(const std::string& ip, const std::string& mac, const std::string& serial, const std::string& name)
{
    DeviceRecord r;
    r.IPAddr = ip;
    r.MacAddr = mac;
    r.SerialNum = serial;
    r.DevName = name;
    return r;
}

TEST(QvclockTargets, eachKindOfTargetNamesItsClocks)
{
    // The Gym clock's serial looks like the first clock's address.
    const std::vector<DeviceRecord> records{
        Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Lobby East"),
        Record("10.77.0.12", "02:4D:01:00:00:02", "001000002", "Lobby West"),
        Record("10.77.0.13", "02:4D:01:00:00:03", "10.77.0.11", "Gym"),
    };
    const struct {
        const char* target;
        std::vector<size_t> records;
    } rows[] = {
        {"02:4d:01:00:00:02", {1}},  // any case
        {"02-4D-01-00-00-03", {2}},  // '-' between bytes
        {"10.77.0.11", {0}},         // an address names the address, not a serial that looks like one
        {"001000002", {1}},
        {"Lobby*", {0, 1}},
        {"Lobby ?ast", {0}},
        {"lobby*", {}},  // names match their case
        {"02:4D:01:00:00:09", {}},
    };
    for (const auto& row : rows) {
        // One target gives one TargetMatch. A target matching nothing gives an empty list, not an
        // error.
        const std::vector<TargetMatch> m = MatchTargets({row.target}, records);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].records, row.records) << row.target;
    }
    // Record 0 is matched by both Lobby* and its serial but appears once. Together with Gym that
    // gives {0, 1, 2}.
    EXPECT_EQ(MatchedRecords(MatchTargets({"Lobby*", "001000001", "Gym"}, records)), (std::vector<size_t>{0, 1, 2}));
}

TEST(QvclockTargets, aTargetFileWithControlBytesOrAForeignMacIsRefusedWhole)
{
    const ScopedTempDir dir;
    // A file starting with the scan's CSV header is read as a scan file.
    const std::string csvHeader = std::string(kScanCsvHeader) + "\r\n";
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> targets;  // empty with a reason: refused
        const char* why;
    } rows[] = {
        {"lines", "# site\n\nLobby*\r\n 001000002\t\n", {"Lobby*", "001000002"}, ""},
        {"nul", std::string("*\0garbage\n", 10), {}, "holds a NUL byte; not a target file"},
        {"escape", "Lobby\nGym\x1b[2J\n", {}, "line 2 holds a control character; not a target file"},
        {"delete", "Gym\x7f\n", {}, "line 1 holds a control character; not a target file"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), {}, "holds a NUL byte; not a target file"},
        // What a clock sent stands in the other columns, control bytes and all.
        {"csv", csvHeader + "10.77.0.11,02:4d:01:00:00:01,1,\"'=x\x1b\r\n\",2.14,Disable,lan0\r\n",
         {"02:4d:01:00:00:01"}, ""},
        {"csvGlob", csvHeader + "10.77.0.11,*,1,a,2.14,Disable,lan0\r\n", {},
         "record 2: the mac field holds no MAC address"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(WriteFile(row.name, row.content));
        // The list starts with "given". A read file appends to it; a refused file leaves it as it
        // was.
        std::vector<std::string> targets{"given"};
        std::string why;
        const bool read = ReadTargetFile(row.name, targets, why);
        EXPECT_EQ(read, !row.targets.empty()) << row.name << ": " << why;
        EXPECT_EQ(why, row.why) << row.name;
        std::vector<std::string> expected{"given"};
        expected.insert(expected.end(), row.targets.begin(), row.targets.end());
        EXPECT_EQ(targets, expected) << row.name << ": a refused file adds no target";
    }
    std::filesystem::create_directory("folder");
    std::vector<std::string> targets;
    std::string why;
    // A folder and a missing file are refused, each with its own reason.
    EXPECT_FALSE(ReadTargetFile("folder", targets, why));
    EXPECT_EQ(why, "is a folder, not a file");
    EXPECT_FALSE(ReadTargetFile("missing", targets, why));
    EXPECT_EQ(why, "cannot be read: No such file or directory");
}

TEST(QvclockFormats, csvOfAScanReadsBackWithQuotesCommasAndLineBreaks)
{
    // The name holds a comma, quotes, CR LF and the Latin-1 byte 0xE9.
    DeviceRecord r = Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Hall, \"North\"\r\nwing \xE9");
    r.FirmWareVer = "2.14";
    r.DHCP = "Disable";
    r.Interface = "lan0";
    // The header written from the column names must equal kScanCsvHeader.
    const std::string text = CsvRecord({"ip", "mac", "serial", "name", "firmware", "dhcp", "interface"}) + ScanCsvRecord(r);
    EXPECT_EQ(text.substr(0, kScanCsvHeader.size()), kScanCsvHeader);
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(ParseCsv(text, rows));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), 7u);
    EXPECT_EQ(rows[1][3], "Hall, \"North\"\r\nwing \xC3\xA9") << "UTF-8 of the Latin-1 name";
    EXPECT_EQ(rows[1][1], r.MacAddr);

    // Refused inputs: an unclosed quote, a quote inside an unquoted field, and text after a
    // closing quote.
    for (const char* broken : {"a,\"b\n", "a,b\"c\n", "\"a\"b,c\n"}) {
        std::vector<std::vector<std::string>> ignored;
        EXPECT_FALSE(ParseCsv(broken, ignored)) << broken;
    }
}

TEST(QvclockFormats, csvOnATerminalShowsAClocksControlCharactersAsEscapesAndKeepsThemInAFile)
{
    const DeviceRecord r = Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Hall\x1b]0;x\x07\r\nB");
    const std::string file = ScanCsvRecord(r);
    EXPECT_NE(file.find("Hall\x1b]0;x\x07\r\nB"), std::string::npos) << "a file keeps the bytes";
    // The true argument gives the terminal form.
    const std::string shown = ScanCsvRecord(r, true);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    // Control bytes, CR and LF included, become \xNN escapes, so the record stays one line ending
    // in a single CR LF.
    EXPECT_NE(shown.find("Hall\\x1b]0;x\\x07\\x0d\\x0aB"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << "one record, one line";
    EXPECT_EQ(shown.find('\n'), shown.size() - 1);
}

TEST(QvclockFormats, csvTextCellsThatCouldRunAsFormulasGetAQuoteAndTheFileStillNamesItsClocks)
{
    const struct {
        std::string name;
        // Cells starting with =, +, -, @, tab or CR get a leading apostrophe. A cell already
        // starting with one, or an empty cell, is left as is.
        std::string written;  // as a spreadsheet reads the cell back
    } rows[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"Lobby=East-1", "Lobby=East-1"},  // only the first character counts
        {"'quoted", "'quoted"},
        {"", ""},
    };
    std::string text = std::string(kScanCsvHeader) + "\r\n";
    for (size_t i = 0; i < std::size(rows); ++i)
        text += ScanCsvRecord(Record("10.77.0." + std::to_string(11 + i), "02:4D:01:00:00:0" + std::to_string(i),
                                     "00100000" + std::to_string(i), rows[i].name));
    std::vector<std::vector<std::string>> csv;
    ASSERT_TRUE(ParseCsv(text, csv));
    ASSERT_EQ(csv.size(), std::size(rows) + 1);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(csv[i + 1][3], rows[i].written) << rows[i].name;

    // Clocks are named by their MAC addresses, whatever their names.
    const ScopedTempDir dir;
    ASSERT_TRUE(WriteFile("site.csv", text));
    std::vector<std::string> targets;
    std::string why;
    ASSERT_TRUE(ReadTargetFile("site.csv", targets, why)) << why;
    ASSERT_EQ(targets.size(), std::size(rows));
    // Row 0's MAC comes first, so the formula-like names did not stop the file being read as
    // targets.
    EXPECT_EQ(targets.front(), "02:4D:01:00:00:00");

    // Numbers the program writes stay numbers; the same text as a text field does not.
    EXPECT_EQ(CsvRecord({"-7", "-7", "+3"}, {0, 2}), "-7,'-7,+3\r\n");
}

TEST(QvclockFormats, jsonLinesAreCompactUtf8WithTheDocumentedFields)
{
    const DeviceRecord r = Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Caf\xE9\n\"1\"");
    // The name holds a Latin-1 é, a line break and quotes.
    const std::string line = JsonLine(ClockJson(r));
    ASSERT_EQ(line.back(), '\n');
    // The name's line break is escaped, so the only newline ends the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject o = back.object();
    EXPECT_EQ(o["name"].toString().toStdString(), "Caf\xC3\xA9\n\"1\"");
    for (const char* field : {"ip", "mac", "serial", "name", "firmware", "dhcp", "interface", "port", "product_type"})
        EXPECT_TRUE(o.contains(field)) << field;
    // The record's port is empty, yet "port" is the string "30998".
    EXPECT_EQ(o["port"].toString(), "30998") << "an empty port is the default one";
}

// The fields of the scan's and the status's lines are those docs/qvclock-json.md lists, of
// the types it gives: a field renamed, dropped, retyped or added without the document fails.
TEST(QvclockFormats, scanAndStatusLinesCarryTheDocumentedFieldsOfTheDocumentedTypes)
{
    const auto sections = SchemaSections(QV_JSON_SCHEMA_DOC);
    // The document must have a non-empty "Every line" section.
    ASSERT_TRUE(sections.count("Every line") && !sections.at("Every line").empty()) << QV_JSON_SCHEMA_DOC;
    DeviceRecord r = Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Lobby");
    StatusSummary s;
    s.clockTime = "2026-03-08 01:59:59";
    s.hasOffset = true;
    s.offsetSeconds = -3;
    s.zone = "UTC-05:00";
    s.dstRule = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    s.dstShift = "01:00";
    // A field of 3.0 must still be typed as a number, not an integer-looking string.
    s.batteryVolts = 3.0;  // a whole number of volts is still a number
    s.record.NTPInterval = "24";
    s.shown.ntpUpdate = true;
    s.shown.intensityLevel = 8;
    const struct {
        const char* command;
        QJsonObject line;
        // This status carries no failure, so its documented "error" field is expected absent.
        std::vector<std::string> absent;  // documented fields this line has no reason to carry
    } rows[] = {
        {"scan", ClockJson(r), {}},
        {"status", StatusJson(r, s), {"error"}},
    };
    for (const auto& row : rows) {
        const SchemaFields documented = DocumentedFields(sections, row.command);
        const std::map<std::string, QJsonValue> fields = FlatFields(row.line);
        // Each field the line carries must be documented, with a value of the documented type.
        for (const auto& [name, value] : fields) {
            const auto doc = documented.find(name);
            if (doc == documented.end())
                ADD_FAILURE() << row.command << ": \"" << name << "\" is not in " << QV_JSON_SCHEMA_DOC;
            else
                EXPECT_TRUE(HasSchemaType(value, doc->second)) << row.command << ": " << name << " is no " << doc->second;
        }
        // Each documented field must be present unless the row lists it as absent.
        for (const auto& [name, type] : documented) {
            const bool expectedAbsent =
                std::find(row.absent.begin(), row.absent.end(), name) != row.absent.end();
            EXPECT_EQ(fields.count(name), expectedAbsent ? 0u : 1u) << row.command << ": " << name;
        }
    }
    // Without a clock time or offset, the key is left out entirely.
    s.hasOffset = false;
    s.clockTime.clear();
    EXPECT_FALSE(StatusJson(r, s).contains("offset_seconds")) << "absent, never null, without a time";
}

// In a child of its own: the first signal is held for the event loop and handed to the run,
// the second ends the process by its default action at once.
TEST(QvclockSignals, theFirstSignalReachesTheEventLoopAndASecondEndsTheProcessAtOnce)
{
    // The child gets the signal handlers and the signals, so the test process is untouched. Exit
    // codes 10, 11 and 12 tell which check failed.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int argc = 1;
        char name[] = "qvclock";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        Interruption interruption;
        int handed = 0;
        interruption.onSignal = [&](int signal) { handed = signal; };
        // The first SIGTERM is caught and held. The exit code it maps to is 143, that is 128 + 15.
        std::raise(SIGTERM);
        if (!interruption.Installed() || interruption.Signal() != SIGTERM || interruption.ExitCode() != 143)
            _exit(10);
        // The held signal reaches onSignal only when the event loop runs.
        QCoreApplication::processEvents();
        if (handed != SIGTERM)
            _exit(11);
        // A second signal takes its default action and kills the child, so _exit(12) is never
        // reached.
        std::raise(SIGINT);
        _exit(12);  // the second signal did not end it
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must die by a signal, and by the second one, SIGINT.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(QvclockFormats, tableColumnsAlignOnTheWidestCell)
{
    const std::string table = Table({"IP", "NAME", "X"}, {{"10.77.0.11", "A", "1"}, {"10.77.0.1", "Long name", "2"}});
    EXPECT_EQ(table,
              "IP          NAME       X\n"
              "10.77.0.11  A          1\n"
              "10.77.0.1   Long name  2\n");
}

// A name that holds escape sequences or line breaks neither drives the terminal nor splits a
// line: its control characters show as escapes, in the table as in a dry run's header.
TEST(QvclockFormats, controlCharactersOfAClocksTextsShowAsEscapesOnEveryLine)
{
    // Width counts the escaped text in characters: "\x1b[2J\x0aCafé" is 15, é being one character
    // in two UTF-8 bytes. Plus two spaces gives 17, so "NAME" gets 13 spaces and "A" 16.
    const std::string table = Table({"IP", "NAME", "X"}, {{"10.77.0.11", "\x1b[2J\nCaf\xe9", "1"}, {"10.77.0.1", "A", "2"}});
    EXPECT_EQ(table,
              "IP          NAME" + std::string(13, ' ') + "X\n"
              "10.77.0.11  \\x1b[2J\\x0aCaf\xc3\xa9  1\n"
              "10.77.0.1   A" + std::string(16, ' ') + "2\n");
    DeviceRecord r = Record("10.77.0.11", "02:4D:01:00:00:01", "001000001", "Hall\x1b]0;pwned\x07\r\nx");
    // The header line escapes the name, and the packet escapes ESC inside a value but keeps its
    // own line breaks.
    EXPECT_EQ(DryRunText(r, "<XML>\n<NTPServer>a\x1b[2Jb</NTPServer>\n</XML>\n"),
              "# 10.77.0.11  Hall\\x1b]0;pwned\\x07\\x0d\\x0ax  would send:\n"
              "<XML>\n<NTPServer>a\\x1b[2Jb</NTPServer>\n</XML>\n");
    // The single byte 0x9b is escaped too.
    EXPECT_EQ(TerminalText("10.77.0.12 (\x9b" "31m): failed"), "10.77.0.12 (\\x9b31m): failed");
}

}  // namespace
