// Scans against qvclock-sim inside the network lab, with the window's real 10 ms timer.
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "protocol/Discovery.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"

#include <QPushButton>

#include <chrono>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

// Builds the row text expected for simulated clock n: product type, address with port 10004, MAC,
// serial, name and firmware "2.14", each followed by a tab.
std::string Row(int n)
{
    const DeviceRecord id = SimClockRecord(n);
    return "ZIZIZAduza\t" + id.IPAddr + ":10004\t" + id.MacAddr + "\t" + id.SerialNum + "\t" + id.DevName
           + "\t2.14\t";
}

// The log texts a scan writes, in order. ExpectedLines puts "Ready!" before them and the found
// count, "SUCCESS!" and "Scan Complete!" after them.
const std::vector<std::string> kScanLines{
    "Scanning For Devices!", " ", "Scanning For Devices!", "Scanning For Devices!", "Entry!", "Socket Create Ok!",
    "Set Socket Option BROADCAST Ok!", "Set Socket Option RECEIVE TIMEOUT Ok!", "Sent Discovery Packet Ok!",
    "Discovery Packet Sent On: lan0", "Kill Discover Thread!"};

class ScanNetlabTest : public MainWindowFixture {
protected:
    ScanNetlabTest()
    {
        // Enabled before the window starts, so its first scan can reach the lab's network.
        AllowLabTraffic();
    }

    // Scans and waits for "Scan Complete!"; the scan's duration.
    Clock::duration Scan()
    {
        REReVurudovIva& w = Window();
        const auto start = Clock::now();
        // Clicks the button, as a user would, then processes events for up to 15 s until the scan
        // ends. The duration is measured with the steady clock, because tests compare it with
        // timing bounds.
        w.findChild<QPushButton*>(ControlName(REReVurudovIva::IDC_SCAN))->click();
        EXPECT_TRUE(ProcessUntil([&] { return !w.ScanRunning(); }, 15000));
        return Clock::now() - start;
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Window().DeviceListBox().count(); ++i)
            rows.push_back(Window().DeviceListBox().RowText(i));
        return rows;
    }
    std::vector<std::string> ExpectedLines(int found)
    {
        std::vector<std::string> lines{"Ready!"};
        lines.insert(lines.end(), kScanLines.begin(), kScanLines.end());
        lines.insert(lines.end(), {"Found " + std::to_string(found) + " Devices!", "SUCCESS!", "Scan Complete!"});
        return lines;
    }
    // Each row shows its record.
    void ExpectRowsShowRecords()
    {
        const std::vector<DeviceRecord> records = Window().DeviceListCopy();
        const std::vector<std::string> rows = Rows();
        ASSERT_EQ(rows.size(), records.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const DeviceRecord& r = records[i];
            // Row i must match record i, so the list keeps the same order as DeviceListCopy.
            EXPECT_EQ(rows[i], r.ProductType + "\t" + r.IPAddr + ":10004\t" + r.MacAddr + "\t" + r.SerialNum + "\t"
                                   + r.DevName + "\t" + r.FirmWareVer + "\t");
        }
    }

    // Started only by tests that need clocks; with no simulator running, a scan finds nothing.
    SimProcess sim_;
};

}  // namespace

TEST_F(ScanNetlabTest, noClockFindsNothingAndSucceeds)
{
    REReVurudovIva& w = InitialisedWindow();
    const auto took = Scan();
    EXPECT_EQ(LogLines(), ExpectedLines(0));
    EXPECT_EQ(Status(), "Scan Complete!");
    EXPECT_EQ(Progress(), "SUCCESS!");
    EXPECT_EQ(w.DeviceListBox().count(), 0);
    // A scan waits 100 ticks of 10 ms, so even an empty one lasts at least 1 s.
    EXPECT_GE(took, std::chrono::milliseconds(1000)) << "100 ticks of 10 ms at least";
    EXPECT_TRUE(w.findChild<QPushButton*>(ControlName(REReVurudovIva::IDC_NETCONFIGURE))->isEnabled());
    // With no device found, Network Configure stays enabled but the manufacturing button does not.
    EXPECT_FALSE(w.findChild<QPushButton*>(ControlName(REReVurudovIva::IDC_MANUFACTURING))->isEnabled());
    EXPECT_TRUE(services_.boxes.boxes.empty());
}

TEST_F(ScanNetlabTest, everyClockGetsItsRow)
{
    ASSERT_TRUE(sim_.Start({"--clocks", "5"}));
    REReVurudovIva& w = InitialisedWindow();
    Scan();
    EXPECT_EQ(LogLines(), ExpectedLines(5));
    std::vector<std::string> rows = Rows();
    ExpectRowsShowRecords();
    EXPECT_EQ(w.DeviceListBox().SelectedRow(), 4) << "the last row is selected";
    // Sorted because clocks answer in any order, while the selection check above depends on list
    // order.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{Row(1), Row(2), Row(3), Row(4), Row(5)}));
    const DeviceRecord first = w.DeviceListCopy().at(0);
    EXPECT_EQ(first.PacketType, "Response");
    EXPECT_EQ(first.CMDPort, "30998");
    EXPECT_EQ(first.DHCP, "Disable");
    EXPECT_EQ(first.SubnetMask, "255.255.0.0");

    // The user picks a row.
    w.DeviceListBox().setCurrentRow(1);
    EXPECT_EQ(Status(), "Device Is QV POE Clock!");

    // A second scan starts from an empty list.
    Scan();
    // Five rows, not ten, show that the list was cleared when the second scan began.
    EXPECT_EQ(Rows().size(), 5u);
}

TEST_F(ScanNetlabTest, faultyAnswersAreDroppedAndOptionalTagsDefault)
{
    ASSERT_TRUE(sim_.Start({"--clocks", "7", "--fault", "2=dupmac", "--fault", "3=crlf", "--fault", "4=othertype",
                            "--fault", "5=noopt", "--fault", "6=junk", "--fault", "7=foreign"}));
    REReVurudovIva& w = InitialisedWindow();
    Scan();
    const std::vector<DeviceRecord> records = w.DeviceListCopy();
    std::set<std::string> macs;
    for (const DeviceRecord& r : records)
        macs.insert(r.MacAddr);
    // Clocks 2, 3 and 4 are expected to leave no record of their own. Clocks 5, 6 and 7 are kept
    // along with clock 1.
    EXPECT_EQ(macs, (std::set<std::string>{SimClockRecord(1).MacAddr, SimClockRecord(5).MacAddr,
                                           SimClockRecord(6).MacAddr, SimClockRecord(7).MacAddr}))
        << "one record for the duplicate MAC; none for CR LF or another product type";
    EXPECT_EQ(records.size(), 4u);
    ExpectRowsShowRecords();
    EXPECT_EQ(LogLines(), ExpectedLines(4));
    for (const DeviceRecord& r : records) {
        if (r.MacAddr == SimClockRecord(5).MacAddr) {
            // Clock 5 omits the optional tags, so its record takes the defaults: port "30998",
            // Announce "0" and empty DNS fields.
            EXPECT_EQ(r.CMDPort, "30998");
            EXPECT_EQ(r.Announce, "0");
            EXPECT_EQ(r.DNS1, "");
            EXPECT_EQ(r.DNS2, "");
            EXPECT_EQ(r.DNSHostName, "");
        } else {
            EXPECT_EQ(r.DNS1, "10.77.0.1");
            EXPECT_EQ(r.DNSHostName, "qvc" + r.DevName.substr(1)) << "Clock-0001 is qvclock-0001";
            EXPECT_EQ(r.Announce, "0");
            EXPECT_EQ(r.CMDPort, "30998");
        }
    }
}

TEST_F(ScanNetlabTest, eachNewClockRestartsTheWait)
{
    // Answers 0.7 s apart: each lies within the 100 ticks that the one before restarted.
    ASSERT_TRUE(sim_.Start({"--clocks", "3", "--fault", "2=slow:700", "--fault", "3=slow:1400"}));
    InitialisedWindow();
    const auto took = Scan();
    // All three clocks are listed, including the one answering 1.4 s after the first.
    EXPECT_EQ(Rows().size(), 3u);
    // 1.4 s + 100 ticks is 2.4 s; both timers round to the millisecond, so allow 100 ms.
    // Without the restart the scan would end near 1.0 s after the first answer.
    EXPECT_GE(took, std::chrono::milliseconds(2300));
}

TEST_F(ScanNetlabTest, closingDuringAScanWaitsForTheWorker)
{
    ASSERT_TRUE(sim_.Start({"--clocks", "3"}));
    REReVurudovIva& w = InitialisedWindow();
    w.OnButtonScan();
    // Waits until the discovery packet is out, so the window is destroyed while the worker is
    // still waiting for answers.
    ASSERT_TRUE(ProcessUntil(
        [&] {
            const auto lines = LogLines();
            return std::find(lines.begin(), lines.end(), "Sent Discovery Packet Ok!") != lines.end();
        },
        5000));
    DestroyWindow();
    // The worker's lines are all in the log although the window has gone.
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    // The worker's last lines come after destruction has begun: the kill line is fourth from last,
    // followed by the found count, "SUCCESS!" and "Scan Complete!".
    EXPECT_EQ(lines[lines.size() - 4], "Kill Discover Thread!");
    EXPECT_EQ(lines[lines.size() - 2], "SUCCESS!");
    EXPECT_EQ(lines.back(), "Scan Complete!");
    // Nothing of the window runs any more.
    QCoreApplication::processEvents();
}

TEST_F(ScanNetlabTest, scanRequestedDuringAScanFollowsIt)
{
    ASSERT_TRUE(sim_.Start({"--clocks", "2"}));
    REReVurudovIva& w = InitialisedWindow();
    w.OnButtonScan();
    // Waits until the first scan has started and changed the progress field from its blank value.
    ASSERT_TRUE(ProcessUntil([&] { return Status() == "Scanning For Devices!" && Progress() != " "; }, 5000));
    QAction* fileScan = w.findChild<QAction*>(ControlName(REReVurudovIva::ID_FILE_SCAN));
    fileScan->trigger();
    // A second trigger while a scan is already pending adds no third scan: exactly two packets are
    // sent.
    fileScan->trigger();
    EXPECT_TRUE(w.ScanPending());
    ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning(); }, 15000));
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sent Discovery Packet Ok!"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Found 2 Devices!"), 2);
    const auto firstComplete = std::find(lines.begin(), lines.end(), "Scan Complete!");
    // Exactly one "Entry!" before the first "Scan Complete!" shows the second scan did not begin
    // until the first ended.
    EXPECT_EQ(std::count(lines.begin(), firstComplete, "Entry!"), 1) << "the second scan began after the first";
    EXPECT_EQ(Rows().size(), 2u);
    // The simulator received two Requests, byte for byte.
    const std::vector<SimLogEntry> requests = sim_.WaitForLog(
        [](const SimLogEntry& e) { return e.bytes.find("<PacketType>Request<") != std::string::npos; }, 2);
    ASSERT_EQ(requests.size(), 2u);
    // The follow-up scan sends the same request bytes, to the broadcast address on port 10004.
    EXPECT_EQ(requests[1].bytes, BuildDiscoveryRequest("ZEVuzUradaz"));
    EXPECT_EQ(requests[1].local, "255.255.255.255:10004");
}

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
