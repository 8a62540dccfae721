// The clock engines without a window, against qvclock-sim inside the network lab: each
// engine's main path and its failures, and many engines at once in one thread.
#include "app/MainWindowTags.h"
#include "client/ClockChannel.h"
#include "monitor/MonitorTags.h"
#include "client/ClockCommander.h"
#include "client/ConfigTransfer.h"
#include "client/FirmwareLoader.h"
#include "client/ManufactureRun.h"
#include "client/Scanner.h"
#include "client/StatusQuery.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "tests/client/EngineTestSupport.h"
#include "tests/support/CoreTestServices.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The upper bound, in milliseconds, of each event-loop wait; the longer runs wait two or three
// times as long.
constexpr int kWaitMs = 5000;

// Members are destroyed in reverse order, so reports and services go first and dir goes last,
// after sim.
class EnginesOnSim : public testing::Test {
protected:
    void StartSim(int clocks, const std::vector<std::string>& extra = {})
    {
        // A fixed seed and a 300 ms restart keep each run of the simulator the same; any extra
        // arguments, such as faults, are appended after these.
        std::vector<std::string> args{"--clocks", std::to_string(clocks), "--seed", "1", "--restart-ms", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
    }

    ScopedTempDir dir;
    SimProcess sim;
    CoreTestServices services;
    RecordingReports reports;
};

// ---- Scanner

TEST_F(EnginesOnSim, scannerFindsEveryClockOnceAndEndsAfterTheQuietCountdown)
{
    // Six clocks answer with two faults set; five records are expected, because clock 4 repeats
    // clock 1's MAC address.
    StartSim(6, {"--fault", "3=junk", "--fault", "4=dupmac"});
    Scanner scanner(services.services(), reports);
    std::vector<std::string> seen;
    scanner.onRecord = [&](const DeviceRecord& r) { seen.push_back(r.MacAddr); };
    int ended = 0;
    scanner.onEnded = [&](ScanState) { ++ended; };
    // Start sends the request and returns at once; the scan stays in Listening until its quiet
    // countdown runs out.
    ASSERT_TRUE(scanner.Start(kDiscoveryProductName, kDiscoveryPort));
    EXPECT_EQ(scanner.State(), ScanState::Listening);
    ASSERT_TRUE(RunEventsUntil([&] { return ended > 0; }, kWaitMs));

    EXPECT_EQ(scanner.State(), ScanState::Ended);
    // Clock 4 repeats clock 1's MAC address: one record per MAC.
    ASSERT_EQ(scanner.Records().size(), 5u);
    EXPECT_EQ(seen.size(), 5u);
    for (const DeviceRecord& r : scanner.Records())
        EXPECT_EQ(r.Interface, "lan0") << r.IPAddr;
    EXPECT_EQ(scanner.Figures().found, 5);
    // quiet is the time from the last accepted record to the end of the scan; at 10 ms a tick it
    // must be close to the whole countdown, with 50 ms allowed for timer slack.
    const auto quiet = scanner.Figures().ended - scanner.Figures().lastAccepted;
    EXPECT_GE(quiet, std::chrono::milliseconds(Scanner::kCountdownTicks * 10 - 50));
    EXPECT_EQ(reports.Texts("progress").back(), "Found 5 Devices!");
    // CountLog counts the simulator's log entries that match; one Request entry is expected in
    // all.
    EXPECT_EQ(sim.CountLog(PacketOfType("Request")), 1u) << "one Request for every clock";
}

TEST_F(EnginesOnSim, scannerWithNoInterfaceToSendOnFailsWithItsBox)
{
    // With no interfaces to send on, Start fails and onEnded has already received Failed, with no
    // event loop run.
    services.host.interfaces.clear();
    Scanner scanner(services.services(), reports);
    ScanState ended = ScanState::Idle;
    scanner.onEnded = [&](ScanState state) { ended = state; };
    EXPECT_FALSE(scanner.Start(kDiscoveryProductName, kDiscoveryPort));
    EXPECT_EQ(ended, ScanState::Failed);
    EXPECT_EQ(scanner.State(), ScanState::Failed);
    EXPECT_TRUE(reports.Has("box", "Send Discovery Packet Failed!"));
}

// ---- ClockChannel and StatusQuery

TEST_F(EnginesOnSim, statusQueryReadsTheClocksStatusOverItsChannel)
{
    StartSim(1);
    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    StatusQuery query(channel, reports);
    query.SetAddressText(SimClockAddress(1));
    const StatusRecord* status = nullptr;
    query.onStatus = [&](const StatusRecord& r) { status = &r; };
    // The query is asked as soon as the connect completes, and every receive is handed to it.
    channel.onConnected = [&] { query.Query(); };
    channel.onReceive = [&] { query.Receive(); };
    // A countdown of 0 keeps the query from sending on a tick of its own, so it goes only from
    // onConnected.
    query.Begin(0);
    channel.Connect(SimClockAddress(1), "30998");
    ASSERT_TRUE(RunEventsUntil([&] { return status != nullptr; }, kWaitMs));

    EXPECT_EQ(status->FirmWareVer, "2.14");
    // IntensityLevelOf turns the reported intensity into a level; the simulated clock reports
    // level 8.
    EXPECT_EQ(IntensityLevelOf(status->Intensity), 8);
    EXPECT_EQ(status->TZ.substr(0, 3), "UTC");
    EXPECT_EQ(query.Data().state, StatusQueryState::Idle);
    EXPECT_TRUE(reports.Has("status", "Connecting To 10.77.0.11:30998!"));
    EXPECT_TRUE(reports.Has("status", "Sent Status Request Ok!"));
    EXPECT_TRUE(reports.Texts("box").empty());
}

TEST_F(EnginesOnSim, statusQueryOfASilentClockTimesOutAfterItsTicks)
{
    StartSim(1, {"--fault", "1=silent"});
    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    StatusQuery query(channel, reports);
    bool connected = false;
    bool timedOut = false;
    channel.onConnected = [&] { connected = true; };
    query.onTimeout = [&] { timedOut = true; };
    query.Begin(0);
    channel.Connect(SimClockAddress(1), "30998");
    ASSERT_TRUE(RunEventsUntil([&] { return connected; }, kWaitMs));
    // Here the query is sent by hand once the connection is up, and no receive handler is set.
    ASSERT_EQ(query.Query(), Sent);
    // Ticks are driven by hand, so the time-out depends on the count alone: kResponseTicks - 1
    // ticks leave it waiting, and the last one fires it.
    for (int i = 0; i < StatusQuery::kResponseTicks - 1; ++i)
        query.Tick();
    EXPECT_FALSE(timedOut);
    query.Tick();
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(reports.Has("box", "Status Response Timeout!"));
}

TEST_F(EnginesOnSim, aRefusedConnectIsNoConnectionAndReportsNothing)
{
    StartSim(1, {"--fault", "1=refuse"});
    ClockChannel channel(services.sockets, reports, kManufactureChannelTexts);
    int failure = 0;
    // A failed quiet connect reaches onConnectFailed with its errno, and nothing is reported.
    channel.onConnectFailed = [&](int error) { failure = error; };
    channel.ConnectQuietly(SimClockAddress(1), kDefaultCommandPort);
    ASSERT_TRUE(RunEventsUntil([&] { return failure != 0; }, kWaitMs));
    EXPECT_EQ(failure, ECONNREFUSED);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(reports.reports.empty());
}

TEST_F(EnginesOnSim, manyChannelsAndQueriesRunAtOnceInOneThread)
{
    constexpr int kClocks = 40;
    StartSim(kClocks);
    struct Session {
        std::unique_ptr<ClockChannel> channel;
        std::unique_ptr<StatusQuery> query;
        std::string firmware;
    };
    // The vector is sized before any lambda captures its elements, so no later growth can move the
    // sessions out from under those references.
    std::vector<Session> sessions(kClocks);
    int answered = 0;
    for (int i = 0; i < kClocks; ++i) {
        Session& s = sessions[static_cast<size_t>(i)];
        s.channel = std::make_unique<ClockChannel>(services.sockets, reports, kMonitorChannelTexts);
        s.query = std::make_unique<StatusQuery>(*s.channel, reports);
        // Each session's callbacks capture that session alone; all the channels share the one
        // report sink and the one event loop.
        s.channel->onConnected = [&s] { s.query->Query(); };
        s.channel->onReceive = [&s] { s.query->Receive(); };
        s.query->onStatus = [&s, &answered](const StatusRecord& r) {
            s.firmware = r.FirmWareVer;
            ++answered;
        };
        s.query->Begin(0);
        s.channel->Connect(SimClockAddress(i + 1), "30998");
    }
    // The failure message gives how many of the 40 clocks answered in time.
    ASSERT_TRUE(RunEventsUntil([&] { return answered == kClocks; }, kWaitMs)) << answered << " answered";
    for (const Session& s : sessions)
        EXPECT_EQ(s.firmware, "2.14");
}

// ---- ClockCommander

TEST_F(EnginesOnSim, clockCommandReachesTheClockAndChangesWhatItReports)
{
    StartSim(1);
    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    StatusQuery query(channel, reports);
    // This commander is given the channel, so its clock command goes over that TCP connection.
    ClockCommander commander(services.services(), reports, &channel);
    const StatusRecord* status = nullptr;
    bool connected = false;
    // Unlike the status tests, nothing is asked on connect; the query goes later, after the
    // command.
    channel.onConnected = [&] { connected = true; };
    channel.onReceive = [&] { query.Receive(); };
    query.onStatus = [&](const StatusRecord& r) { status = &r; };
    query.Begin(0);
    channel.Connect(SimClockAddress(1), "30998");
    ASSERT_TRUE(RunEventsUntil([&] { return connected; }, kWaitMs));

    ClockCommandValues values;
    values.intensityLevel = 3;
    values.colon = ColonFlash;
    values.format = Format12;
    values.time = CalendarTime{5, 4, 3, 2, 1, 2024, 0, 0, 0};
    values.utcSign = UtcPlus;
    // The UTC offset is given as hour and minute texts, and the clock is expected to report it
    // back as UTC+05:30.
    values.utcHours = "5";
    values.utcMinutes = "30";
    values.dstHours = "0";
    values.dstMinutes = "00";
    values.ntpUpdate = false;
    ASSERT_EQ(commander.SendClockCommand(values), Sent);
    // The wait lasts until the simulator has logged a ClockCommand packet, so the status query
    // that follows sees the clock after the command.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return sim.CountLog([](const SimLogEntry& e) { return e.bytes.find("ClockCommand") != std::string::npos; }) > 0; },
        kWaitMs));
    ASSERT_EQ(query.Query(), Sent);
    ASSERT_TRUE(RunEventsUntil([&] { return status != nullptr; }, kWaitMs));
    EXPECT_EQ(IntensityLevelOf(status->Intensity), 3);
    EXPECT_EQ(status->Colon, "Flash");
    EXPECT_EQ(status->Format, "12");
    EXPECT_EQ(status->TZ, "UTC+05:30");
}

TEST_F(EnginesOnSim, aCommandTooLongForItsBufferSendsNothing)
{
    StartSim(1);
    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    ClockCommander commander(services.services(), reports, &channel);
    ClockCommandValues values;
    values.ntpUpdate = true;
    // A 1000-character NTP server name makes the command too long for its buffer, so it fails with
    // a single box.
    values.ntpServer = std::string(1000, 'n');
    EXPECT_EQ(commander.SendClockCommand(values), kResultFail);
    ASSERT_EQ(reports.Texts("box").size(), 1u);
    EXPECT_EQ(reports.reports.back().caption, "CLOCK COMMAND TOO LONG!");
    // byteCounter stays 0, so nothing reached the channel.
    EXPECT_EQ(channel.State().byteCounter, 0);
}

TEST_F(EnginesOnSim, changeAndReBootReachTheClockByItsSegmentsBroadcast)
{
    StartSim(2);
    // Without a channel the commander sends Change and ReBoot as broadcasts on the clock's
    // segment.
    ClockCommander commander(services.services(), reports);
    DeviceRecord changed = SimClockRecord(2);
    changed.DevName = "Renamed";
    changed.SubnetMask = "255.255.0.0";
    changed.Gateway = "10.77.0.1";
    changed.DNS1 = "10.77.0.1";
    changed.DNS2 = "0.0.0.0";
    changed.Announce = "5";
    ASSERT_TRUE(commander.Change(SimClockRecord(2), changed, false));
    EXPECT_TRUE(commander.ReBoot(SimClockRecord(1)));
    EXPECT_TRUE(reports.Has("status", "ReBoot Command Successful!"));
    // WaitForLog waits until the simulator has logged the given number of matching packets and
    // returns them.
    EXPECT_EQ(sim.WaitForLog(PacketOfType("Change"), 1).size(), 1u);
    EXPECT_EQ(sim.WaitForLog(PacketOfType("ReBoot"), 1).size(), 1u);

    // The renamed clock answers a new round under its new name once it has restarted.
    Scanner scanner(services.services(), reports);
    bool renamed = false;
    // Up to five scan rounds are run, because the renamed clock answers under its new name only
    // after it restarts.
    for (int round = 0; round < 5 && !renamed; ++round) {
        bool ended = false;
        scanner.onEnded = [&](ScanState) { ended = true; };
        ASSERT_TRUE(scanner.Start(kDiscoveryProductName, kDiscoveryPort));
        ASSERT_TRUE(RunEventsUntil([&] { return ended; }, kWaitMs));
        renamed = std::any_of(scanner.Records().begin(), scanner.Records().end(),
                              [](const DeviceRecord& r) { return r.DevName == "Renamed"; });
    }
    // On failure the message shows the simulator's error output.
    EXPECT_TRUE(renamed) << sim.ErrorOutput();
}

// ---- FirmwareLoader

TEST_F(EnginesOnSim, firmwareLoaderLoadsTheWholeImageAndTheClockKeepsIt)
{
    // The simulator keeps each loaded image in its own directory, where the test reads it back as
    // clock1.hex.
    StartSim(1, {"--firmware-dir", sim.Directory()});
    const std::string image = JoinRecords(HexDataImage(200, 16, 0x2000));
    ASSERT_TRUE(WriteFile(dir.Path() / "image.hex", image));

    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    FirmwareLoader loader(services.services(), reports, channel);
    bool connected = false;
    bool finished = false;
    int32_t total = 0;
    channel.onConnected = [&] { connected = true; };
    channel.onReceive = [&] { loader.Receive(); };
    // onLoaded gets the total number of bytes loaded, which must equal the size of the image file.
    loader.onLoaded = [&](uint32_t, int32_t bytes, int64_t) { total = bytes; };
    loader.onFinished = [&] { finished = true; };
    channel.Connect(SimClockAddress(1), "30998");
    ASSERT_TRUE(RunEventsUntil([&] { return connected; }, kWaitMs));
    // The ticker drives loader.Tick every 10 ms for as long as it lives; it starts only after the
    // connection is up.
    Ticker ticker([&] { loader.Tick(); });
    ASSERT_TRUE(loader.Start((dir.Path() / "image.hex").string()));
    // The load is given three times the usual wait.
    ASSERT_TRUE(RunEventsUntil([&] { return finished; }, 3 * kWaitMs));

    EXPECT_EQ(static_cast<size_t>(total), image.size());
    ASSERT_FALSE(reports.transfers.empty());
    // The last transfer report must have done equal to total, and total equal to the image size.
    EXPECT_EQ(reports.transfers.back().first, reports.transfers.back().second);
    EXPECT_EQ(reports.transfers.back().second, image.size());
    EXPECT_FALSE(channel.IsOpen()) << "the load closes the connection as it ends";
    EXPECT_TRUE(ReadFile(sim.Directory() + "/clock1.hex") == image) << "the clock keeps the image";
    EXPECT_TRUE(reports.Texts("box").empty());
}

TEST_F(EnginesOnSim, aBadImageSendsNothingAndAClockThatNeverRepliesTimesOut)
{
    StartSim(1, {"--fault", "1=nofwreply"});
    ClockChannel channel(services.sockets, reports, kMonitorChannelTexts);
    FirmwareLoader loader(services.services(), reports, channel);
    bool connected = false;
    channel.onConnected = [&] { connected = true; };
    channel.onReceive = [&] { loader.Receive(); };
    channel.Connect(SimClockAddress(1), "30998");
    ASSERT_TRUE(RunEventsUntil([&] { return connected; }, kWaitMs));

    std::vector<std::string> records = HexDataImage(30, 16);
    // A data record with no data is placed before the final record, so the image fails as it is
    // read.
    records.insert(records.end() - 1, ":10000000FF");  // a data record without its data
    const std::string broken = JoinRecords(records);
    ASSERT_TRUE(WriteFile(dir.Path() / "broken.hex", broken));
    EXPECT_FALSE(loader.Start((dir.Path() / "broken.hex").string()));
    EXPECT_TRUE(reports.Has("box", "Firmware Update Failed!"));
    // The bad image is refused before anything is sent.
    EXPECT_EQ(channel.State().byteCounter, 0) << "nothing of a bad image goes out";

    reports.reports.clear();
    ASSERT_TRUE(WriteFile(dir.Path() / "good.hex", JoinRecords(HexDataImage(30, 16))));
    ASSERT_TRUE(loader.Start((dir.Path() / "good.hex").string()));
    // The clock never replies and ticks are driven by hand: kResponseTicks - 1 ticks leave the
    // load waiting, and the last one times it out.
    for (int i = 0; i < FirmwareLoader::kResponseTicks - 1; ++i)
        loader.Tick();
    EXPECT_EQ(loader.State().state, FirmwareUpdateState::AwaitingResponse);
    loader.Tick();
    EXPECT_EQ(loader.State().state, FirmwareUpdateState::WindingDown);
    EXPECT_TRUE(reports.Has("box", "Firmware Update Response Timeout!"));
}

// ---- ConfigTransfer

TEST_F(EnginesOnSim, dumpAndLoadRunFromTheEventLoopAndBlocking)
{
    const std::string standard = (dir.Path() / "standard.txt").string();
    // The simulator serves the contents of this file as its configuration dump.
    StartSim(1, {"--dump-file", standard});
    ConfigTransfer transfer(services.services(), reports);
    int finished = -1;
    transfer.onFinished = [&](bool ok) { finished = ok ? 1 : 0; };
    const std::string dumped = (dir.Path() / "dumped.txt").string();
    // In Events mode the call returns Pending, and the outcome arrives later through onFinished.
    ASSERT_EQ(transfer.Dump(SimClockRecord(1), SimClockAddress(1), dumped, ConfigTransfer::Wait::Events),
              ConfigTransfer::Outcome::Pending);
    ASSERT_TRUE(RunEventsUntil([&] { return finished >= 0; }, kWaitMs));
    EXPECT_EQ(finished, 1);
    // The dumped file must match the simulator's file byte for byte.
    EXPECT_EQ(ReadFile(dumped), ReadFile(standard));
    EXPECT_TRUE(reports.Has("status", "Configuration Dump OK!"));

    finished = -1;
    // The dump just written is loaded back into the same clock.
    ASSERT_EQ(transfer.Load(SimClockRecord(1), SimClockAddress(1), dumped, ConfigTransfer::Wait::Events),
              ConfigTransfer::Outcome::Pending);
    ASSERT_TRUE(RunEventsUntil([&] { return finished >= 0; }, kWaitMs));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(reports.Has("status", "Load Configuration Confirmed!"));

    const std::string again = (dir.Path() / "again.txt").string();
    // In Blocking mode the call runs to its end and returns the outcome directly, with no event
    // loop run.
    EXPECT_EQ(transfer.Dump(SimClockRecord(1), SimClockAddress(1), again, ConfigTransfer::Wait::Blocking),
              ConfigTransfer::Outcome::Ok);
    EXPECT_EQ(ReadFile(again), ReadFile(standard));
}

TEST_F(EnginesOnSim, aRejectedLoadAndASilentClockFailWithTheirBoxes)
{
    const std::string standard = (dir.Path() / "standard.txt").string();
    // Clock 1 rejects loads and clock 2 stays silent.
    StartSim(2, {"--dump-file", standard, "--fault", "1=reject", "--fault", "2=silent"});
    ConfigTransfer transfer(services.services(), reports);
    int finished = -1;
    transfer.onFinished = [&](bool ok) { finished = ok ? 1 : 0; };
    ASSERT_EQ(transfer.Load(SimClockRecord(1), SimClockAddress(1), standard, ConfigTransfer::Wait::Events),
              ConfigTransfer::Outcome::Pending);
    ASSERT_TRUE(RunEventsUntil([&] { return finished >= 0; }, kWaitMs));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(reports.Has("box", "Load Configuration Rejected!"));

    finished = -1;
    ASSERT_EQ(transfer.Dump(SimClockRecord(2), SimClockAddress(2), (dir.Path() / "none.txt").string(),
                            ConfigTransfer::Wait::Events),
              ConfigTransfer::Outcome::Pending);
    // The silent clock is given twice the usual wait, so that its own time-out has room to fire.
    ASSERT_TRUE(RunEventsUntil([&] { return finished >= 0; }, 2 * kWaitMs));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(reports.Has("box", "recvfrom() Failed!"));
    // A dump that fails leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.txt"));
}

// ---- ManufactureRun

TEST_F(EnginesOnSim, manufactureRunPassesADefaultClockAndScansAgain)
{
    StartSim(1, {"--dump-file", (dir.Path() / "ZORUvuzeVod.Txt").string()});
    ManufactureRun run(services.services(), reports);
    int scans = 0;
    run.onScanAgain = [&] { ++scans; };
    // The run is driven by a 10 ms ticker, and it ends by asking for another scan.
    Ticker ticker([&] { run.Tick(); });
    run.Start(SimClockRecord(1));
    ASSERT_TRUE(RunEventsUntil([&] { return scans > 0; }, 3 * kWaitMs));
    EXPECT_TRUE(run.Idle());
    const std::vector<std::string> boxes = reports.Texts("box");
    // Exactly two boxes are expected, in this order: the MAC and serial check, then the success
    // notice.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Validate MAC & Serial Number!");
    EXPECT_EQ(boxes[1], "Manufacturing Tests SUCCESSFUL!\nReview TIME, Connect NEXT!");
    EXPECT_TRUE(reports.Has("status", "Load Configuration Confirmed!"));
    EXPECT_TRUE(reports.Has("status", "Configuration & Status OK!"));
    // The run's channel is closed once it has finished.
    EXPECT_FALSE(run.Channel().openFlag);
}

TEST_F(EnginesOnSim, manufactureRunFailsWhenTheClockRefusesItsConnection)
{
    StartSim(1, {"--dump-file", (dir.Path() / "ZORUvuzeVod.Txt").string(), "--fault", "1=refuse"});
    ManufactureRun run(services.services(), reports);
    int scans = 0;
    run.onScanAgain = [&] { ++scans; };
    run.Start(SimClockRecord(1));
    // No wait for real time: the connect time-out is counted in ticks.
    for (int i = 0; i < 2000 && scans < 2; ++i) {
        run.Tick();
        RunEventsFor(0);
    }
    EXPECT_EQ(scans, 2) << "once when the step fails, once when the failure is announced";
    EXPECT_TRUE(reports.Has("box", "Timeout Waiting TCP Connect!"));
    EXPECT_TRUE(reports.Has("box", "Manufacturing Tests FAILED!\nPut aside for Diagnosis!"));
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs these tests through the network lab runner, which the simulated clocks need.
    return RunCoreNetworkLabTests(argc, argv);
}
