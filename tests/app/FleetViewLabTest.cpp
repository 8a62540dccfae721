// The fleet view against qvclock-sim inside the network lab: parallel actions where clocks
// refuse or never answer, Cancel in the middle of a parallel firmware load, a zone set on
// several clocks, and a technician's whole round through the main window by keyboard.
#include "app/FleetView.h"
#include "app/Log.h"
#include "app/REReVurudovIva.h"
#include "platform/core/HostClock.h"
#include "platform/core/Text.h"
#include "protocol/Discovery.h"
#include "protocol/FormatText.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "tests/app/AppTestSupport.h"
#include "tests/monitor/FakeMainWindowLink.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"
#include "transfer/Csv.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using M = FleetModel;

// The lab's longest wait, in milliseconds, for a scan, an action or the sockets to settle.
constexpr int kWaitMs = 30000;

// TCP connections to a clock's command port in this namespace, in any state but TIME_WAIT and
// LISTEN (the simulator's and the PC's ends are both here).
int CommandConnections()
{
    // The suffix an end must carry in the table: a colon and the default command port as
    // TcpTablePort writes it.
    const std::string port = ":" + TcpTablePort(static_cast<uint16_t>(kDefaultCommandPort));
    const auto onPort = [&](const std::string& end) {
        // The size check comes first so compare never starts before the string's beginning.
        return end.size() >= port.size() && end.compare(end.size() - port.size(), port.size(), port) == 0;
    };
    int count = 0;
    // Each entry counts once, so a connection whose two ends are both in this namespace counts
    // twice.
    for (const TcpTableEntry& e : TcpTable())
        count += (onPort(e.local) || onPort(e.remote)) && e.state != "06" && e.state != "0A";  // TIME_WAIT, LISTEN
    return count;
}

// The fleet view on the lab's real sockets and the PC's real clock.
class FleetOnSim : public testing::Test {
protected:
    FleetOnSim()
    {
        // Makes sure the application object exists before any widget is made.
        TestApplication();
        QStandardPaths::setTestModeEnabled(true);
        // Removes the stored number of clocks at once so every test starts from the view's
        // default.
        QSettings(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName))
            .remove(QString::fromLatin1(FleetView::kParallelSetting));
        // The host service reports the lab's real interfaces rather than a fixed list.
        services.host.systemInterfaces = true;
    }
    // The view is destroyed in the body, before the simulator, services and link it was given.
    ~FleetOnSim() override { view.reset(); }

    void StartSim(int clocks, const std::vector<std::string>& extra = {})
    {
        // A fixed seed and a 300 ms restart time keep the simulator's runs alike; extra adds
        // faults or a firmware folder.
        std::vector<std::string> args{"--clocks", std::to_string(clocks), "--seed", "1", "--restart-ms", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
    }
    FleetView& View(int clocks)
    {
        // Each call makes a new view on the shared bundle and link, holding clocks 1 to clocks as
        // SimClockRecord gives them.
        view = std::make_unique<FleetView>(bundle, link);
        std::vector<DeviceRecord> records;
        for (int i = 1; i <= clocks; ++i)
            records.push_back(SimClockRecord(i));
        view->SetRecords(records);
        return *view;
    }
    // Clock n's MAC ends in n as two hex digits, so clock 11 ends in 0B.
    int Row(int clock) const { return view->Model().RowOf(Format("02:4D:01:00:00:%02X", clock)); }
    std::string State(int clock) const { return Bytes(view->Model().index(Row(clock), M::State).data().toString()); }
    std::string Text(int clock, int column) const
    {
        return Bytes(view->Model().index(Row(clock), column).data().toString());
    }
    bool WaitForActionEnd() { return RunEventsUntil([&] { return !view->Running(); }, kWaitMs); }
    bool Logged(const std::string& text) const
    {
        // Matches a whole log line, not part of one.
        return std::find(link.log.begin(), link.log.end(), text) != link.log.end();
    }
    void SelectClocks(const std::vector<int>& clocks)
    {
        // Selection lives in the table's proxy rows, so each model row is mapped through the proxy
        // first.
        QItemSelectionModel& selection = *view->Table().selectionModel();
        selection.clearSelection();
        for (int clock : clocks)
            selection.select(view->Proxy().mapFromSource(view->Model().index(Row(clock), 0)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }

    ScopedTempDir dir;
    SimProcess sim;
    TestServices services;
    std::unique_ptr<HostClock> pcClock = CreateSystemClock();
    // bundle is declared after the services and pcClock it is built from, so those exist first;
    // *pcClock is the system clock, so the clocks' times are compared with the PC's.
    Services bundle{services.boxes, services.files, services.dialogs, *pcClock,
                    services.host,  services.zone,  services.urls,    services.sockets};
    FakeMainWindowLink link;
    std::unique_ptr<FleetView> view;
};

TEST_F(FleetOnSim, aParallelStatusReadFinishesEveryClockWhileOneRefusesAndOneNeverAnswers)
{
    // Clock 2 refuses connections; clock 4 takes them but never answers.
    StartSim(6, {"--fault", "2=refuse", "--fault", "4=silent"});
    FleetView& fleet = View(6);
    fleet.OnReadStatus();
    // Nothing is selected, yet a job is made for each of the six rows.
    EXPECT_EQ(fleet.Runner()->Jobs().size(), 6u);
    ASSERT_TRUE(WaitForActionEnd());

    for (int clock : {1, 3, 5, 6}) {
        EXPECT_EQ(State(clock), "done") << clock;
        EXPECT_EQ(Text(clock, M::Zone).substr(0, 3), "UTC") << clock;
        EXPECT_FALSE(Text(clock, M::Battery).empty()) << clock;
        // The simulated clocks keep the PC's time, so no time flag is raised.
        EXPECT_EQ(Text(clock, M::Flags), "") << clock << ": its time is the PC's";
    }
    // The refused connect ends clock 2's job with the system's reason; clock 4 fails only when its
    // response times out.
    EXPECT_EQ(State(2), "failed: TCP Connect FAILED! Connection refused") << "the refused connect says so";
    EXPECT_EQ(State(4), "failed: Status Response Timeout!");
    EXPECT_EQ(Text(4, M::Zone), "");
    EXPECT_TRUE(Logged("Read Status: 4 done, 2 failed, 0 cancelled"));
    // The engines' own lines, each after its clock's address; each failure with its reason.
    EXPECT_TRUE(Logged("10.77.0.13: Connecting To 10.77.0.13:30998!"));
    // Clock n answers at 10.77.0.(10 + n): clock 1 at .11, the refused clock 2 at .12, clock 3 at
    // .13.
    EXPECT_TRUE(Logged("10.77.0.11: Sent Status Request Ok!"));
    EXPECT_TRUE(Logged("10.77.0.12: Failed: TCP Connect FAILED! Connection refused"));
    EXPECT_TRUE(Logged("10.77.0.14: Failed: Status Response Timeout!"));
    // Failures show in the rows and the log only, never in a message box.
    EXPECT_EQ(services.boxes.boxes.size(), 0u) << "no box for any clock";
}

TEST_F(FleetOnSim, aParallelFirmwareLoadFinishesEveryClockWhileOneRefusesAndOneNeverAnswers)
{
    const std::string kept = Path("kept");
    std::filesystem::create_directories(kept);
    // The simulator writes each image it receives into kept as clockN.hex; clock 4 never answers
    // the firmware load.
    StartSim(5, {"--fault", "2=refuse", "--fault", "4=nofwreply", "--firmware-dir", kept});
    const std::string image = JoinRecords(HexDataImage(300, 16, 0x4000));
    ASSERT_TRUE(WriteFile(Path("image.hex"), image));
    FleetView& fleet = View(5);
    // Load Firmware works on the selected rows, so every row is selected first.
    fleet.Table().selectAll();
    // The file dialog's answer is queued before the action asks for it.
    services.files.answers.push_back(Path("image.hex"));
    fleet.OnLoadFirmware();
    ASSERT_NE(fleet.Runner(), nullptr);
    ASSERT_TRUE(WaitForActionEnd());

    for (int clock : {1, 3, 5}) {
        EXPECT_EQ(State(clock), "done") << clock;
        // Each clock that finished kept the image byte for byte.
        EXPECT_TRUE(ReadFile(kept + "/clock" + std::to_string(clock) + ".hex") == image) << clock;
    }
    EXPECT_EQ(State(2), "failed: TCP Connect FAILED! Connection refused");
    EXPECT_EQ(State(4), "failed: Firmware Update Response Timeout!");
    // Clock 4's load timed out, so nothing was kept for it.
    EXPECT_FALSE(std::filesystem::exists(kept + "/clock4.hex"));
    EXPECT_TRUE(Logged("Load Firmware: 3 done, 2 failed, 0 cancelled"));
}

TEST_F(FleetOnSim, cancelDuringAParallelFirmwareLoadStartsNoMoreAndClosesTheRunningOnes)
{
    const std::string kept = Path("kept");
    std::filesystem::create_directories(kept);
    StartSim(6, {"--firmware-dir", kept});
    // Long enough to be cancelled in the middle: 256 KiB.
    ASSERT_TRUE(WriteFile(Path("image.hex"), JoinRecords(HexDataImage(16384, 16))));
    FleetView& fleet = View(6);
    // Two at once, so four of the six clocks wait.
    fleet.SetParallel(2);
    fleet.Table().selectAll();
    // Counted before the action, so connections already open in the namespace don't affect the
    // comparisons below.
    const int connectionsBefore = CommandConnections();
    services.files.answers.push_back(Path("image.hex"));
    fleet.OnLoadFirmware();

    // Two clocks under way, the others waiting.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // Both first clocks have sent part of the image, so the cancel lands in the middle of
            // a load.
            return fleet.Model().RowAt(Row(1)).percent > 0 && fleet.Model().RowAt(Row(2)).percent > 0;
        },
        kWaitMs));
    EXPECT_EQ(State(1).substr(0, 8), "running ");
    for (int clock = 3; clock <= 6; ++clock)
        EXPECT_EQ(State(clock), "waiting") << clock;
    EXPECT_EQ(CommandConnections(), connectionsBefore + 4) << "two connections, both ends";

    // Cancel through its action, the same one the menu and Escape reach.
    fleet.CommandAction(FleetView::Cancel).trigger();
    ASSERT_TRUE(WaitForActionEnd());
    // The two running loads and the four waiting ones all end cancelled; none counts as done or
    // failed.
    for (int clock = 1; clock <= 6; ++clock)
        EXPECT_EQ(State(clock), "cancelled") << clock;
    // The running loads ended cleanly: their connections are closed, no image was kept, and
    // the clocks never started sent nothing and were sent nothing.
    EXPECT_TRUE(RunEventsUntil([&] { return CommandConnections() == connectionsBefore; }, kWaitMs))
        << CommandConnections() << " connections left";
    for (int clock = 3; clock <= 6; ++clock)
        EXPECT_EQ(sim.CountLog([clock](const SimLogEntry& e) { return e.clock == clock && e.proto == "tcp"; }), 0u)
            << clock;
    // A cut load leaves no image in kept.
    EXPECT_TRUE(std::filesystem::is_empty(kept));
    EXPECT_TRUE(Logged("Load Firmware: 0 done, 0 failed, 6 cancelled"));

    // The clocks whose load was cut still answer.
    fleet.OnReadStatus();
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_EQ(State(1), "done");
    EXPECT_EQ(State(2), "done");
}

TEST_F(FleetOnSim, aCancelAfterAClocksLastBatchLeavesThatClockDoneAndOnlyTheOthersCancelled)
{
    const std::string kept = Path("kept");
    std::filesystem::create_directories(kept);
    StartSim(2, {"--firmware-dir", kept});
    const std::string image = JoinRecords(HexDataImage(2000, 16, 0x4000));
    ASSERT_TRUE(WriteFile(Path("image.hex"), image));
    FleetView& fleet = View(2);
    // One at a time: clock 2 waits until clock 1's job ends.
    fleet.SetParallel(1);
    fleet.Table().selectAll();
    services.files.answers.push_back(Path("image.hex"));
    fleet.OnLoadFirmware();

    // The first clock has its last batch: the load winds down for a second before it ends.
    ASSERT_TRUE(RunEventsUntil([&] { return fleet.Model().RowAt(Row(1)).percent == 100; }, kWaitMs));
    ASSERT_EQ(State(1), "running 100%");
    EXPECT_EQ(State(2), "waiting");
    fleet.CommandAction(FleetView::Cancel).trigger();
    ASSERT_TRUE(WaitForActionEnd());
    // The cancel came after the whole image was sent, so clock 1 ends done, not cancelled.
    EXPECT_EQ(State(1), "done") << "the clock holds the whole image";
    EXPECT_EQ(State(2), "cancelled");
    EXPECT_TRUE(Logged("Load Firmware: 1 done, 0 failed, 1 cancelled"));
    // The image file can appear after the job ends, so the test waits for it.
    EXPECT_TRUE(RunEventsUntil([&] { return ReadFile(kept + "/clock1.hex") == image; }, kWaitMs));
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.clock == 2 && e.proto == "tcp"; }), 0u);
}

TEST_F(FleetOnSim, setTimeZoneAndDstReachesEverySelectedClockAndNoOther)
{
    StartSim(3);
    FleetView& fleet = View(3);
    // Clocks 1 and 3 only; clock 2 is the one that must stay unchanged.
    SelectClocks({1, 3});
    // The first dialog asks the UTC offset and the second the daylight saving; each step fills one
    // and accepts it.
    services.dialogs.steps.push_back([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("id1001"))->setText(QStringLiteral("+5:30"));
        d.accept();
        return d.result();
    });
    services.dialogs.steps.push_back([](QDialog& d) {
        const std::pair<int, const char*> fields[] = {{1109, "1"},          {1110, "30"},       {1112, "03/29/2026"},
                                                      {1117, "01:00:00"},   {1114, "10/25/2026"}, {1118, "02:00:00"}};
        for (const auto& [id, text] : fields)
            d.findChild<QLineEdit*>(QStringLiteral("id%1").arg(id))->setText(QString::fromLatin1(text));
        d.accept();
        return d.result();
    });
    fleet.CommandAction(FleetView::SetTimeZoneAndDst).trigger();
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_EQ(State(1), "done");
    EXPECT_EQ(State(3), "done");

    // A status read then shows what the clocks now hold.
    fleet.OnReadStatus();
    ASSERT_TRUE(WaitForActionEnd());
    for (int clock : {1, 3}) {
        EXPECT_EQ(Text(clock, M::Zone), "UTC+05:30") << clock;
        EXPECT_EQ(Text(clock, M::DstRule), "M3.5.0/01:00:00,M10.4.0/02:00:00 +01:30") << clock;
        // Only the zone and DST changed, not the clock's time.
        EXPECT_EQ(Text(clock, M::Flags), "") << clock << ": the clock kept its own time";
    }
    EXPECT_NE(Text(2, M::Zone), "UTC+05:30");
}

// A technician's round, by keyboard: scan, open the fleet view, read status, see the clock
// whose time is wrong, select all, set them to PC time, load firmware, export the table.
TEST_F(FleetOnSim, aWholeRoundThroughTheMainWindowByKeyboard)
{
    const std::string kept = Path("kept");
    std::filesystem::create_directories(kept);
    StartSim(4, {"--firmware-dir", kept});
    // Clock 3 an hour behind the PC.
    {
        // Sets clock 3 to a given time an hour behind the PC's by running a SetClockJob directly,
        // before the main window exists.
        ClockSettingsChange change;
        change.time = ClockSettingsChange::TimeSource::Given;
        CalendarTime& t = change.givenTime;
        pcClock->LocalNow(t);
        // Taking an hour off midnight's hour steps the date back a day through its day number:
        // 00:20 on 1 March becomes 23:20 on the last day of February.
        if (t.Hour == 0)
            JdnToDate(t, static_cast<uint32_t>(DateToJdn(t) - 1));  // the day before
        t.Hour = (t.Hour + 23) % 24;
        JobRunner runner(1);
        runner.Add(std::make_unique<SetClockJob>(bundle.Core(), SimClockRecord(3), nullptr,
                                                 change, TimeZoneRecord{}, false));
        runner.Start();
        ASSERT_TRUE(RunEventsUntil([&] { return runner.Finished(); }, kWaitMs));
        ASSERT_EQ(runner.Jobs()[0]->State(), JobState::Done) << runner.Jobs()[0]->Error();
    }

    REReVurudovIva window(bundle);
    // The window and its device list get exit hooks that do nothing, so nothing they do ends the
    // test process.
    window.exitProcess = [](int) {};
    window.DeviceListBox().terminate = [](int) {};
    ASSERT_TRUE(window.OnInitDialog());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.OnButtonScan();
    ASSERT_TRUE(RunEventsUntil([&] { return !window.ScanRunning(); }, kWaitMs));
    // The scan must find all four simulated clocks.
    ASSERT_EQ(window.DeviceListCopy().size(), 4u);

    // Ctrl+L opens the fleet view from the main window.
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    FleetView* fleet = window.Fleet();
    ASSERT_NE(fleet, nullptr);
    // Its window becomes the active one (the platform says so a little later).
    ASSERT_TRUE(RunEventsUntil([&] { return QApplication::activeWindow() == fleet; }, kWaitMs));
    QTableView& table = fleet->Table();
    EXPECT_EQ(fleet->Summary(), "4 clocks, 0 flagged, 0 selected");

    QTest::keyClick(&table, Qt::Key_F5);
    EXPECT_TRUE(fleet->Running());
    ASSERT_TRUE(RunEventsUntil([&] { return !fleet->Running(); }, kWaitMs));
    // Clock 3, an hour behind, is the one flagged.
    EXPECT_EQ(fleet->Summary(), "4 clocks, 1 flagged, 0 selected");
    const int late = fleet->Model().RowOf(SimClockRecord(3).MacAddr);
    EXPECT_EQ(fleet->Model().RowAt(late).flags.bits, unsigned{kFlagTimeOff});
    ASSERT_TRUE(fleet->Model().RowAt(late).status);
    // Within 2 seconds of an hour behind, allowing for the time the setting and the read took.
    EXPECT_NEAR(static_cast<double>(fleet->Model().RowAt(late).status->offsetSeconds), -3600, 2);
    // The reason begins "time 36", the start of 3600 seconds.
    EXPECT_EQ(fleet->Model().RowAt(late).flags.Reasons(" ").substr(0, 7), "time 36");

    QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fleet->Summary(), "4 clocks, 1 flagged, 4 selected");
    // Ctrl+T sets every selected clock to PC time; the F5 after it shows the flag gone.
    QTest::keyClick(&table, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(RunEventsUntil([&] { return !fleet->Running(); }, kWaitMs));
    QTest::keyClick(&table, Qt::Key_F5);
    ASSERT_TRUE(RunEventsUntil([&] { return !fleet->Running(); }, kWaitMs));
    EXPECT_EQ(fleet->Summary(), "4 clocks, 0 flagged, 4 selected");

    const std::string image = JoinRecords(HexDataImage(200, 16));
    ASSERT_TRUE(WriteFile(Path("image.hex"), image));
    services.files.answers.push_back(Path("image.hex"));
    // Ctrl+Shift+F loads the image into all four selected clocks.
    QTest::keyClick(&table, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(RunEventsUntil([&] { return !fleet->Running(); }, kWaitMs));
    for (int clock = 1; clock <= 4; ++clock)
        EXPECT_TRUE(ReadFile(kept + "/clock" + std::to_string(clock) + ".hex") == image) << clock;

    // The save dialog gets this path, and the file is read straight after Ctrl+E, so the export is
    // written before keyClick returns.
    services.files.answers.push_back(Path("site.csv"));
    QTest::keyClick(&table, Qt::Key_E, Qt::ControlModifier);
    std::vector<std::vector<std::string>> csv;
    ASSERT_TRUE(ParseCsv(ReadFile(Path("site.csv")), csv));
    // A header and one row per clock.
    ASSERT_EQ(csv.size(), 5u);
    for (size_t i = 1; i < csv.size(); ++i) {
        // Each row shows the last action run on it and its state.
        EXPECT_EQ(csv[i][M::Action], "Load Firmware") << i;
        EXPECT_EQ(csv[i][M::State], "done") << i;
    }

    // Each job's lines are in the main window's log, as the engines report them.
    const std::vector<std::string> log = LogTexts(ReadFile(dir.Path() / "QVPcUtility.Log"));
    for (const char* line : {"Read Status: 4 clocks, at most 8 at once", "10.77.0.13: Connecting To 10.77.0.13:30998!",
                             "Set to PC Time: 4 done, 0 failed, 0 cancelled",
                             "Load Firmware: 4 done, 0 failed, 0 cancelled"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

}  // namespace

int main(int argc, char** argv)
{
    // Hands the arguments to RunNetworkLabTests, which runs the tests above.
    return RunNetworkLabTests(argc, argv);
}
