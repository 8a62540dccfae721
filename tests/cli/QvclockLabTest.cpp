// qvclock as a user runs it, against qvclock-sim inside the network lab.
#include "tests/support/CoreTestMain.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"
#include "tests/cli/JsonSchemaDoc.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// Splits output on '\n' and drops the line breaks. getline stops at the end of the stream, so a
// trailing newline adds no empty last element: "a\nb\n" gives two lines. The tests count output
// lines this way, for example a heading plus one row for each clock.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Parses each output line as one JSON document. A line that is not valid JSON records a test
// failure but still pushes an object, an empty one, so the number of objects always equals the
// number of lines. A line holding an array or a scalar also comes back as an empty object.
std::vector<QJsonObject> JsonLines(const std::string& text)
{
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(text)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        objects.push_back(doc.object());
    }
    return objects;
}

// Substring test used by the assertions throughout; an empty part always matches.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Fixture for the lab tests. Each test gets its own temporary directory for the files it writes
// and its own simulator. The simulator starts only when the test calls StartSim, so a test can
// first run qvclock with no clock on the network, as the scan test does.
class QvclockOnSim : public testing::Test {
protected:
    void StartSim(int clocks, const std::vector<std::string>& extra = {})
    {
        // The fixed arguments come first and the test's own arguments, such as --fault rules, are
        // appended after them. The simulator therefore receives them in that order.
        std::vector<std::string> args{"--clocks", std::to_string(clocks), "--seed", "1", "--restart-ms", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        // An ASSERT inside a void helper returns only from StartSim, not from the test. A test
        // that goes on after a failed start fails its later expectations instead of stopping here.
        ASSERT_TRUE(sim.Start(args));
    }

    // Thin wrapper that lets a test give a time limit, 60 seconds by default, and a callback. The
    // callback receives the child's pid while qvclock runs, and the signal tests use it to kill
    // the run midway.
    ProgramResult Qvclock(const std::vector<std::string>& args, seconds limit = seconds(60),
                          const std::function<void(pid_t pid)>& during = {})
    {
        return RunQvclock(args, limit, during);
    }

    // Entries of the simulator's log that carry a command that changes a clock.
    size_t ChangingPackets() const
    {
        // Counts log entries that would change a clock: Change, ClockCommand, LoadConfiguration
        // and ReBoot packets. It also counts any TCP payload that starts with ':', the way each
        // firmware image record starts (":10000000FF" below). The dry-run, refusal and identify
        // tests expect zero.
        return sim.CountLog([](const SimLogEntry& e) {
            return Has(e.bytes, "<PacketType>Change<") || Has(e.bytes, "<PacketType>ClockCommand<")
                   || Has(e.bytes, "<PacketType>LoadConfiguration<") || Has(e.bytes, "<PacketType>ReBoot<")
                   || (e.proto == "tcp" && !e.bytes.empty() && e.bytes[0] == ':');
        });
    }

    // Path of a file in this test's temporary directory; the name may hold a folder, as in
    // "dumps/001000001.Txt".
    std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }

    ScopedTempDir dir;
    SimProcess sim;
};

// The first run comes before StartSim and uses a 0.3 s timeout. No clock answers, so it gives exit
// 3, an empty standard output and the reason on standard error. The run with three clocks then
// prints one heading and three rows.
TEST_F(QvclockOnSim, scanPrintsATableAndNoClockIsExitThree)
{
    const ProgramResult none = Qvclock({"scan", "--timeout", "0.3"});
    EXPECT_EQ(none.exitCode, 3) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Has(none.err, "qvclock: no clock found")) << none.err;

    StartSim(3);
    const ProgramResult scan = Qvclock({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const std::vector<std::string> lines = Lines(scan.out);
    ASSERT_EQ(lines.size(), 4u) << scan.out;
    EXPECT_EQ(lines[0].substr(0, 13), "IP          M");
    EXPECT_EQ(lines[1], "10.77.0.11  02:4D:01:00:00:01  001000001  Clock-0001  2.14      Disable  lan0");
    EXPECT_EQ(lines[1].find("02:4D"), lines[0].find("MAC")) << "columns stand under their headings";
}

// The CSV from a scan is written to a file and read back through --from. It has four lines for
// three clocks, the same count as the table.
TEST_F(QvclockOnSim, csvOfAScanFeedsFromAndJsonLinesParseBack)
{
    StartSim(3);
    const ProgramResult csv = Qvclock({"scan", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ASSERT_TRUE(WriteFile(Path("clocks.csv"), csv.out));
    EXPECT_EQ(Lines(csv.out).size(), 4u);

    const ProgramResult status = Qvclock({"status", "--from", Path("clocks.csv"), "--json", "--quiet"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const std::vector<QJsonObject> objects = JsonLines(status.out);
    ASSERT_EQ(objects.size(), 3u) << status.out;
    // JSON lines come in clock order: line i belongs to clock i+1. For i = 0 that is the first
    // clock's address, 10.77.0.11.
    for (size_t i = 0; i < objects.size(); ++i) {
        const QJsonObject& o = objects[i];
        EXPECT_TRUE(o["ok"].toBool());
        EXPECT_EQ(o["ip"].toString().toStdString(), SimClockAddress(static_cast<int>(i) + 1));
        EXPECT_EQ(o["firmware"].toString(), "2.14");
        EXPECT_EQ(o["zone"].toString(), "UTC-05:00");
        EXPECT_EQ(o["dst_rule"].toString(), "M3.2.0/02:00:00,M11.1.0/02:00:00");
        EXPECT_EQ(o["display"].toObject()["format"].toInt(), 24);
        EXPECT_EQ(o["ntp"].toObject()["server"].toString(), "pool.ntp.org");
        EXPECT_GT(o["battery_volts"].toDouble(), 2.0);
        // The offset may be off by up to 2 seconds either way, since the reading and the
        // comparison happen at slightly different moments.
        EXPECT_LE(std::abs(o["offset_seconds"].toInt()), 2) << "the simulator keeps this PC's time";
    }
    EXPECT_EQ(status.err, "") << "--quiet leaves standard error to failures";
}

// The targets mix a name, a serial number and a name no clock has. The unmatched target and the
// refusing clock are both reported on standard error while clock 1 is still done, and the run
// exits 1.
TEST_F(QvclockOnSim, aMissingTargetAndAClockThatRefusesAreNamedAndTheOthersAreDone)
{
    StartSim(3, {"--fault", "2=refuse"});
    const ProgramResult status = Qvclock({"status", "Clock-0001", "001000002", "nosuch", "--quiet"});
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_TRUE(Has(status.err, "qvclock: nosuch: no clock matches")) << status.err;
    EXPECT_TRUE(Has(status.err, "qvclock: 10.77.0.12 (Clock-0002): TCP Connect FAILED! Connection refused"))
        << status.err;
    EXPECT_TRUE(Has(status.out, "10.77.0.11  Clock-0001")) << status.out;
    EXPECT_FALSE(Has(status.out, "Clock-0002"));

    const ProgramResult json = Qvclock({"status", "--all", "--json", "--quiet"});
    EXPECT_EQ(json.exitCode, 1);
    const std::vector<QJsonObject> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 3u);
    // With --json the refused clock still gets its line, at index 1, carrying the same reason the
    // text mode printed.
    EXPECT_FALSE(objects[1]["ok"].toBool());
    EXPECT_EQ(objects[1]["error"].toString(), "TCP Connect FAILED! Connection refused");
    EXPECT_TRUE(objects[0]["ok"].toBool());

    // A pattern that matches no clock exits 3, like a scan that finds none, and it sends nothing.
    const ProgramResult unmatched = Qvclock({"reboot", "Nowhere*", "--quiet"});
    EXPECT_EQ(unmatched.exitCode, 3) << "no clock matched";
    EXPECT_EQ(ChangingPackets(), 0u);
}

TEST_F(QvclockOnSim, aTargetFileWithANulOrAFolderIsAUsageErrorAndNothingIsSent)
{
    StartSim(2);
    // The length argument of 10 keeps the embedded NUL. Building from the bare literal would stop
    // at the NUL and write only "*".
    ASSERT_TRUE(WriteFile(Path("t"), std::string("*\0garbage\n", 10)));
    const ProgramResult nul = Qvclock({"reboot", "--from", Path("t")});
    EXPECT_EQ(nul.exitCode, 2) << nul.err;
    EXPECT_EQ(nul.err, "qvclock: --from " + Path("t") + ": holds a NUL byte; not a target file\n");
    // Passes the temporary directory itself where a target file is expected.
    const ProgramResult folder = Qvclock({"status", "--from", dir.Path().string()});
    EXPECT_EQ(folder.exitCode, 2) << folder.err;
    EXPECT_EQ(folder.err, "qvclock: --from " + dir.Path().string() + ": is a folder, not a file\n");
    // Both usage errors exit 2 before any network traffic, so the simulator's log stays empty.
    EXPECT_EQ(sim.CountLog([](const SimLogEntry&) { return true; }), 0u) << "not even a scan";
}

// A name that sets the terminal's title, clears its screen and breaks the line reaches no
// terminal line and no log line raw: the failure line, the table, the progress lines, the
// --verbose and --log lines and the dry run's header show its control characters escaped.
TEST_F(QvclockOnSim, aClocksNameWithEscapesAndLineBreaksShowsEscapedOnEveryLine)
{
    // The name that clocks 2 and 3 report. The string below it is the form the test expects on
    // every line: each control byte written as \x followed by two hex digits, the line break
    // included.
    const std::string hostile = "Hall\x1b]0;pwned\x07\x1b[2J\nfake";
    const std::string shown = "Hall\\x1b]0;pwned\\x07\\x1b[2J\\x0afake";
    // Clock 3 has the name and also refuses connections, so the name reaches a failure line. Clock
    // 2 answers, so the name reaches the table, progress and log lines.
    StartSim(3, {"--fault", "2=name:" + hostile, "--fault", "3=name:" + hostile, "--fault", "3=refuse"});
    // Flags any control byte other than '\n', or DEL. Newlines are allowed because they end lines;
    // the "\nfake" check below catches a newline that leaks out of a name.
    const auto raw = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\n') || byte == 0x7F;
        });
    };
    const ProgramResult status = Qvclock({"status", "--all", "--verbose", "--log", Path("run.log")});
    EXPECT_EQ(status.exitCode, 1) << status.err;
    EXPECT_TRUE(Has(status.err, "\nqvclock: 10.77.0.13 (" + shown + "): TCP Connect FAILED! Connection refused\n"))
        << status.err;
    EXPECT_TRUE(Has(status.err, "\n10.77.0.12  " + shown + "  started\n")) << status.err;
    EXPECT_TRUE(Has(status.out, "\n10.77.0.12  " + shown + "  ")) << status.out;
    const std::string log = ReadFile(Path("run.log"));
    EXPECT_FALSE(log.empty());
    for (const std::string* text : {&status.out, &status.err, &log}) {
        EXPECT_FALSE(raw(*text)) << *text;
        EXPECT_FALSE(Has(*text, "\nfake")) << "no line begins inside a name: " << *text;
    }

    // The dry run's header takes its name from the scan, so it must escape the name too. Nothing
    // that changes a clock may be logged.
    const ProgramResult dry = Qvclock({"network", "001000002", "--name", "Hall", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(Lines(dry.out).at(0), "# 10.77.0.12  " + shown + "  would send:");
    EXPECT_FALSE(raw(dry.out)) << dry.out;
    EXPECT_EQ(ChangingPackets(), 0u);
}

// SIGINT or SIGTERM in the middle of a load: the clock already done is printed done, the
// loads under way end at a batch's end with their connections closed, the clock never
// started is sent nothing, and the exit code is 128 + the signal.
TEST_F(QvclockOnSim, aSignalCancelsTheRunPrintsTheClocksDoneAndExitsWithItsCode)
{
    // Passed with --firmware-dir; the test reads the clockN.hex files there to learn which clock's
    // image arrived whole.
    const std::string kept = sim.Directory() + "/firmware";
    std::filesystem::create_directories(kept);
    // Clocks 2 to 4 are slowed and --parallel is 2. Clock 1 finishes while clock 2 is still
    // loading, clock 3 takes clock 1's place, and clock 4 waits.
    StartSim(4, {"--fault", "2=slow:150", "--fault", "3=slow:150", "--fault", "4=slow:150", "--firmware-dir", kept});
    const std::string image = JoinRecords(HexDataImage(2000, 16, 0x4000));
    ASSERT_TRUE(WriteFile(Path("image.hex"), image));
    // Joins the TCP bytes that the simulator logged for one clock, from log index `from` on, so
    // each signal round sees only its own traffic.
    const auto tcpOf = [&](int clock, size_t from) {
        std::string bytes;
        const std::vector<SimLogEntry> log = sim.Log();
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].clock == clock && log[i].proto == "tcp")
                bytes += log[i].bytes;
        }
        return bytes;
    };
    // Each round recreates the firmware folder, so the wait for clock1.hex cannot be met by the
    // previous round's file.
    for (const int signal : {SIGINT, SIGTERM}) {
        std::filesystem::remove_all(kept);
        std::filesystem::create_directories(kept);
        const size_t from = sim.Log().size();
        // If the callback never runs, this stays at the clock's epoch, `took` becomes huge, and
        // the 2-second expectation fails.
        std::chrono::steady_clock::time_point signalled{};
        const ProgramResult load = Qvclock(
            {"firmware", "--all", Path("image.hex"), "--parallel", "2", "--json"}, seconds(60), [&](pid_t pid) {
                // Clock 1 done and clock 3 begun after it; clock 2 still loading, clock 4 waiting.
                WaitUntil([&] { return std::filesystem::exists(kept + "/clock1.hex") && !tcpOf(3, from).empty(); },
                          seconds(30));
                signalled = std::chrono::steady_clock::now();
                kill(pid, signal);
            });
        // Measures from the kill to qvclock's exit. Staying under 2 s shows that cancelling does
        // not wait for the slowed loads to finish.
        const auto took = std::chrono::steady_clock::now() - signalled;
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        // With SIGINT as 2 and SIGTERM as 15 this expects 130 and 143, the value the scan-signal
        // test below checks directly.
        EXPECT_EQ(load.exitCode, 128 + signal) << name << ": " << load.err;
        EXPECT_LT(took, seconds(2)) << name;
        const std::vector<QJsonObject> objects = JsonLines(load.out);
        // Each clock still gets one JSON line: clock 1 ok, clocks 2 to 4 failed with "Cancelled!".
        ASSERT_EQ(objects.size(), 4u) << name << ": " << load.out;
        EXPECT_TRUE(objects[0]["ok"].toBool()) << name;
        for (size_t i = 1; i < objects.size(); ++i) {
            EXPECT_FALSE(objects[i]["ok"].toBool()) << name << " " << i;
            EXPECT_EQ(objects[i]["error"].toString(), "Cancelled!") << name << " " << i;
        }
        EXPECT_TRUE(Has(load.err, "qvclock: 10.77.0.14 (Clock-0004): Cancelled!\n")) << load.err;
        EXPECT_TRUE(Has(load.err, "qvclock: interrupted by " + name + ": 1 done, 3 cancelled\n")) << load.err;
        EXPECT_TRUE(ReadFile(kept + "/clock1.hex") == image) << name;
        for (int clock : {2, 3}) {
            // Whole records only, the image's first ones, and no image kept.
            const std::string sent = tcpOf(clock, from);
            ASSERT_FALSE(sent.empty()) << name << " " << clock;
            EXPECT_EQ(sent.back(), '\n') << name << " " << clock;
            EXPECT_TRUE(sent.size() < image.size() && image.compare(0, sent.size(), sent) == 0) << name << " " << clock;
            EXPECT_FALSE(std::filesystem::exists(kept + "/clock" + std::to_string(clock) + ".hex")) << name << " " << clock;
        }
        // Clock 4 was waiting for a slot, so the simulator logged no TCP for it.
        EXPECT_TRUE(tcpOf(4, from).empty()) << name << ": never started";
    }
}

// The signal is sent once the scan's request is logged. The run must stop within 2 s, exit 143 and
// open no TCP connection.
TEST_F(QvclockOnSim, aSignalDuringTheScanEndsItWithoutAskingAnyClock)
{
    StartSim(2);
    std::chrono::steady_clock::time_point signalled{};
    // The 30-second timeout keeps the scan listening when the signal comes, so the 2-second bound
    // shows that the wait was cut short.
    const ProgramResult status = Qvclock({"status", "--all", "--timeout", "30"}, seconds(60), [&](pid_t pid) {
        WaitUntil([&] { return sim.CountLog(PacketOfType("Request")) > 0; });
        signalled = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(2));
    EXPECT_EQ(status.exitCode, 143) << status.err;
    EXPECT_EQ(status.err, "qvclock: interrupted by SIGTERM: during the scan; no clock was asked\n");
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.proto == "tcp"; }), 0u);
}

TEST_F(QvclockOnSim, aFirmwareImageThatFailsItsCheckSendsNothingToAnyClock)
{
    StartSim(2);
    std::vector<std::string> records = HexDataImage(40, 16);
    // Inserted just before the image's last record: a data record that declares 0x10 bytes but
    // carries none.
    records.insert(records.end() - 1, ":10000000FF");  // a data record without its data
    ASSERT_TRUE(WriteFile(Path("broken.hex"), JoinRecords(records)));
    const ProgramResult load = Qvclock({"firmware", "--all", Path("broken.hex")});
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_TRUE(Has(load.err, "qvclock: " + Path("broken.hex") + ": not a firmware image")) << load.err;
    // The image is checked before any scan, so standard error holds exactly one line and no TCP is
    // logged. A missing file fails the same way.
    EXPECT_EQ(Lines(load.err).size(), 1u) << "one line, before any scan: " << load.err;
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.proto == "tcp"; }), 0u);

    const ProgramResult missing = Qvclock({"firmware", "--all", Path("none.hex")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Has(missing.err, "none.hex: No such file or directory")) << missing.err;
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.proto == "tcp"; }), 0u);
}

// Clock 3 never answers a firmware load. With all four loading at once, the other three still
// finish with images identical to the file. Clock 3's line reports the time-out, and the run exits
// 1.
TEST_F(QvclockOnSim, aParallelLoadFinishesEveryClockButTheOneThatNeverAnswers)
{
    const std::string kept = sim.Directory() + "/firmware";
    std::filesystem::create_directories(kept);
    StartSim(4, {"--fault", "3=nofwreply", "--firmware-dir", kept});
    const std::string image = JoinRecords(HexDataImage(300, 16, 0x4000));
    ASSERT_TRUE(WriteFile(Path("image.hex"), image));
    const ProgramResult load = Qvclock({"firmware", "--all", Path("image.hex"), "--parallel", "4", "--json"});
    EXPECT_EQ(load.exitCode, 1) << load.err;
    const std::vector<QJsonObject> objects = JsonLines(load.out);
    ASSERT_EQ(objects.size(), 4u) << load.out;
    for (int clock : {1, 2, 4}) {
        // Lines come in clock order, so clock N's line is at index N-1.
        EXPECT_TRUE(objects[static_cast<size_t>(clock - 1)]["ok"].toBool()) << clock;
        EXPECT_TRUE(ReadFile(kept + "/clock" + std::to_string(clock) + ".hex") == image) << clock;
    }
    EXPECT_FALSE(objects[2]["ok"].toBool());
    EXPECT_EQ(objects[2]["error"].toString(), "Firmware Update Response Timeout!");
    EXPECT_TRUE(Has(load.err, "10.77.0.13 (Clock-0003): Firmware Update Response Timeout!")) << load.err;
}

TEST_F(QvclockOnSim, dryRunsPrintWhatWouldBeSentAndSendNothing)
{
    const std::string dump = Path("dump.txt");
    // The same --dump-file path is later given as the configuration to load.
    StartSim(2, {"--dump-file", dump});
    ASSERT_TRUE(WriteFile(Path("image.hex"), JoinRecords(HexDataImage(30, 16))));
    const struct {
        std::vector<std::string> args;
        const char* shows;
    } rows[] = {
        {{"network", "Clock-0002", "--name", "Hall", "--dry-run"}, "<PacketType>Change</PacketType>\n"},
        {{"set", "--all", "--time", "now", "--colon", "off", "--dry-run"}, "<Colon>Off</Colon>\n"},
        {{"firmware", "--all", Path("image.hex"), "--dry-run"}, " bytes of "},
        {{"load", "Clock-0001", dump, "--dry-run"}, "<PacketType>LoadConfiguration</PacketType>\n"},
    };
    // Each row must exit 0 and show its snippet. Only after every row is the log checked for
    // changing packets, so one check covers all four commands.
    for (const auto& row : rows) {
        const ProgramResult run = Qvclock(row.args);
        EXPECT_EQ(run.exitCode, 0) << row.args[0] << run.err;
        EXPECT_TRUE(Has(run.out, row.shows)) << row.args[0] << ": " << run.out;
    }
    EXPECT_EQ(ChangingPackets(), 0u);
}

// Each command's JSON lines carry only fields that docs/qvclock-json.md lists for it, of the
// types it gives, and between them every field it lists.
TEST_F(QvclockOnSim, everyCommandsJsonLinesCarryTheDocumentedFields)
{
    // Reads the document's field tables once, keyed by section heading.
    const auto sections = SchemaSections(QV_JSON_SCHEMA_DOC);
    const std::string standard = Path("standard.txt");
    // Clock 2 refuses, so runs with --all give both a success line and a failure line. Between
    // them they carry fields such as "error" that one outcome alone would lack.
    StartSim(2, {"--fault", "2=refuse", "--dump-file", standard});
    ASSERT_TRUE(WriteFile(Path("image.hex"), JoinRecords(HexDataImage(30, 16))));
    std::filesystem::create_directories(Path("dumps"));
    const struct {
        std::vector<std::string> args;
        // Fields that must appear at least once among the command's lines.
        std::set<std::string> required;  // besides the fields of every line
    } rows[] = {
        {{"scan"}, {}},
        {{"status", "--all"}, {"ok", "error", "time", "offset_seconds", "display.colon", "ntp.server", "build"}},
        {{"set", "Clock-0001", "--time", "now"}, {"ok", "sent"}},
        {{"set", "Clock-0001", "--time", "now", "--dry-run"}, {"ok", "dry_run", "would_send"}},
        {{"network", "Clock-0001", "--name", "Hall", "--dry-run"}, {"ok", "dry_run", "would_send"}},
        {{"firmware", "Clock-0001", Path("image.hex"), "--dry-run"}, {"ok", "dry_run", "would_send"}},
        {{"load", "Clock-0001", standard, "--dry-run"}, {"ok", "dry_run", "would_send"}},
        {{"dump", "Clock-0001", "--dir", Path("dumps")}, {"ok", "file"}},
        {{"test", "Clock-0001", "--config", standard}, {"ok", "steps"}},
        {{"reboot", "Clock-0001"}, {"ok"}},
        {{"identify", "--all"}, {"ok", "product", "mask", "gateway", "dns1", "dns2", "host_name", "announce"}},
    };
    std::set<std::string> printed;
    for (const auto& row : rows) {
        const std::string& command = row.args[0];
        std::vector<std::string> args = row.args;
        // A short timeout keeps each run quick. The exit code is not checked, because the refusing
        // clock fails --all runs; only that some line was printed.
        args.insert(args.end(), {"--json", "--quiet", "--timeout", "0.5"});
        const ProgramResult run = Qvclock(args, seconds(90));
        const std::vector<QJsonObject> lines = JsonLines(run.out);
        ASSERT_FALSE(lines.empty()) << command << " (exit " << run.exitCode << "): " << run.err;
        const SchemaFields documented = DocumentedFields(sections, command);
        std::set<std::string> fields;
        for (const QJsonObject& line : lines) {
            // Flattening names nested fields the way the document's tables do, "display.colon".
            // Both "display" and "display.colon" appear, so an object field must itself be
            // documented.
            for (const auto& [name, value] : FlatFields(line)) {
                fields.insert(name);
                const auto doc = documented.find(name);
                if (doc == documented.end())
                    ADD_FAILURE() << command << ": \"" << name << "\" is not documented for it";
                else
                    EXPECT_TRUE(HasSchemaType(value, doc->second)) << command << ": " << name << " is no " << doc->second;
            }
        }
        for (const std::string& name : row.required)
            EXPECT_TRUE(fields.count(name)) << row.args[0] << (row.args.back() == "--dry-run" ? " --dry-run" : "")
                                            << " printed no " << name << ": " << run.out;
        // Collects every field printed by any command, for the check below.
        printed.insert(fields.begin(), fields.end());
    }
    // Every documented field must be printed by some row. This is why the rows include dry runs, a
    // refused clock and identify.
    for (const auto& [heading, section] : sections) {
        for (const auto& [name, type] : section)
            EXPECT_TRUE(printed.count(name)) << "documented under \"" << heading << "\" but never printed: " << name;
    }
}

// identify prints what the scan's answers hold, for every clock found, and connects to none:
// not the one that refuses connections, and both of two clocks that claim one address.
TEST_F(QvclockOnSim, identifyShowsWhatTheScanKnowsAndConnectsToNoClock)
{
    // Clock 2 claims clock 1's address and clock 3 refuses connections. identify must still
    // succeed for all three, because it uses only what the scan heard.
    StartSim(3, {"--fault", "2=claim:10.77.0.11", "--fault", "3=refuse"});
    const ProgramResult scan = Qvclock({"scan", "--json"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const std::vector<QJsonObject> scanned = JsonLines(scan.out);

    const ProgramResult json = Qvclock({"identify", "--all", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<QJsonObject> lines = JsonLines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    ASSERT_EQ(scanned.size(), 3u) << scan.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i]["ok"].toBool()) << json.out;
        // Each field of a scan line must be equal in the matching identify line; identify adds
        // mask, product and more.
        for (auto field = scanned[i].begin(); field != scanned[i].end(); ++field)
            EXPECT_EQ(lines[i][field.key()], field.value()) << field.key().toStdString();
        EXPECT_FALSE(lines[i]["mask"].toString().isEmpty()) << json.out;
        EXPECT_FALSE(lines[i]["product"].toString().isEmpty()) << json.out;
    }
    EXPECT_EQ(lines[1]["ip"].toString(), "10.77.0.11") << "the claimed address, as the scan heard it";

    const ProgramResult table = Qvclock({"identify", "Clock-0003"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> rows = Lines(table.out);
    ASSERT_EQ(rows.size(), 2u) << table.out;
    EXPECT_EQ(rows[0].substr(0, 4), "IP  ");
    EXPECT_TRUE(Has(rows[0], "MASK") && Has(rows[0], "GATEWAY") && Has(rows[0], "PORT")) << rows[0];
    EXPECT_EQ(rows[1].substr(0, 12), "10.77.0.13  ") << table.out;
    EXPECT_TRUE(Has(rows[1], lines[2]["mask"].toString().toStdString())) << table.out;

    // Neither identify run may open a TCP connection or send anything that changes a clock.
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.proto == "tcp"; }), 0u);
    EXPECT_EQ(ChangingPackets(), 0u);
}

// An invalid mask is refused before sending, and a pattern that matches two clocks is a usage
// error because network takes one clock. Only then does a rename run.
TEST_F(QvclockOnSim, networkMakesTheDialogsChecksAndTheClockAnswersUnderItsNewName)
{
    StartSim(2);
    const ProgramResult refused = Qvclock({"network", "Clock-0002", "--mask", "255.255.255.255"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "qvclock: network: Please enter a valid subnet mask.")) << refused.err;
    const ProgramResult two = Qvclock({"network", "Clock-000*", "--name", "X"});
    EXPECT_EQ(two.exitCode, 2) << "one clock only";
    EXPECT_EQ(ChangingPackets(), 0u);

    const ProgramResult renamed = Qvclock({"network", "Clock-0002", "--name", "Hall"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(sim.WaitForLog(PacketOfType("Change"), 1).size(), 1u);
    // Scans again until the new name shows, for up to 10 seconds, since the clock answers under
    // the new name only some time after the Change.
    ASSERT_TRUE(WaitUntil([&] { return Has(Qvclock({"scan", "--quiet"}).out, "Hall"); }, seconds(10)));
}

// Clock 1's dump must equal the file the simulator was given. That dump is loaded into clock 2,
// and the manufacturing test against the same file must end with PASS.
TEST_F(QvclockOnSim, dumpAndLoadAndTheManufacturingTest)
{
    const std::string standard = Path("standard.txt");
    StartSim(2, {"--dump-file", standard});
    std::filesystem::create_directories(Path("dumps"));
    const ProgramResult dump = Qvclock({"dump", "--all", "--dir", Path("dumps")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(ReadFile(Path("dumps/001000001.Txt")), ReadFile(standard));
    EXPECT_TRUE(std::filesystem::exists(Path("dumps/001000002.Txt")));

    const ProgramResult load = Qvclock({"load", "Clock-0002", Path("dumps/001000001.Txt")});
    EXPECT_EQ(load.exitCode, 0) << load.err;

    const ProgramResult test = Qvclock({"test", "Clock-0001", "--config", standard}, seconds(90));
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    const std::vector<std::string> steps = Lines(test.out);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "PASS");
    EXPECT_TRUE(Has(test.out, "Load Configuration Confirmed!\n"));
    EXPECT_TRUE(Has(test.out, "Manufacturing Tests SUCCESSFUL! Review TIME, Connect NEXT!\n"));
}

// Clock 3 reports clock 2's serial number. Both clocks that share it get files named serial-MAC,
// while clock 1 keeps the serial alone, so the folder holds three files.
TEST_F(QvclockOnSim, dumpOfClocksThatShareASerialNumberKeepsEachInItsOwnFile)
{
    StartSim(3, {"--fault", "3=serial:001000002"});
    std::filesystem::create_directories(Path("dumps"));
    const ProgramResult dump = Qvclock({"dump", "--all", "--dir", Path("dumps"), "--json"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::set<std::string> files;
    for (const QJsonObject& o : JsonLines(dump.out)) {
        const std::string mac = o["mac"].toString().remove(':').toStdString();
        const std::string serial = o["serial"].toString().toStdString();
        const std::string file = o["file"].toString().toStdString();
        // With colons removed, a MAC of 02:4D:01:00:00:02 would give "001000002-024D01000002.Txt".
        EXPECT_EQ(file, Path("dumps/") + (serial == "001000002" ? serial + "-" + mac : serial) + ".Txt");
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        files.insert(file);
    }
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("dumps")), {}), 3);
}

// Checks the version line and a command's help, both exit 0. A bad --zone is a usage error: exit
// 2, two lines on standard error, nothing on standard output.
TEST_F(QvclockOnSim, helpVersionAndUsageErrors)
{
    const ProgramResult version = Qvclock({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "qvclock 1.2.3.21\n");
    const ProgramResult help = Qvclock({"set", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Has(help.out, "usage: qvclock set TARGET..."));
    const ProgramResult bad = Qvclock({"set", "--all", "--zone", "EST"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "qvclock: --zone EST: \"host\", UTC+HH:MM or UTC-HH:MM wanted\n"
                       "Try 'qvclock --help' for more information.\n");
    EXPECT_EQ(bad.out, "");
}

}  // namespace

// Hands the tests to the shared network-lab runner.
int main(int argc, char** argv)
{
    return RunCoreNetworkLabTests(argc, argv);
}
