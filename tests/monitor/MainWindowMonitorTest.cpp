// The main window's Monitor button inside the network lab (closing the monitor after a
// reboot or a firmware load starts a scan, which broadcasts).
#include "app/Log.h"
#include "app/REReVurudovIva.h"
#include "monitor/CMonitorDlg.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/MessageBoxes.h"
#include "protocol/Discovery.h"
#include "protocol/RebootPacket.h"
#include "tests/app/AppTestSupport.h"
#include "tests/monitor/LabPeer.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kClockAddress = "10.77.0.41";
constexpr int kWaitMs = 5000;

DeviceRecord Clock()
{
    DeviceRecord r;
    r.PacketType = "Response";
    r.ProductName = "ZEVuzUradaz";
    r.ProductType = kClockProductType;
    r.SerialNum = "SN0001";
    r.MacAddr = "02:11:22:33:44:55";
    r.IPAddr = kClockAddress;
    r.CMDPort = "30998";
    r.DevName = "Lobby";
    r.FirmWareVer = "2.01";
    return r;
}

class MainWindowMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(main.OnInitDialog());
        main.AddDevice(Clock());
        main.FillDeviceRows();
        main.DeviceListBox().SelectRow(0);
    }

    std::vector<std::string> LogLines() const { return LogTexts(ReadFile("QVPcUtility.Log")); }
    size_t Index(const std::vector<std::string>& lines, const std::string& text) const
    {
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
    }

    ScopedTempDir dir;
    TestServices services;
    REReVurudovIva main{services.services()};
};

TEST_F(MainWindowMonitor, monitorRunsOnTheSelectedClockAndLeavesTheRowsWhenNothingHappened)
{
    LabPeer peer(kClockAddress, 30998);
    ASSERT_TRUE(peer.Listening());
    bool connected = false;
    services.dialogs.steps.push_back([&](QDialog& dialog) {
        auto& monitor = dynamic_cast<CMonitorDlg&>(dialog);
        dialog.show();
        connected = RunUntil([&] { return monitor.Control(MonitorId::GetStatus)->isEnabled(); }, kWaitMs, &peer);
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    });
    main.OnButtonMonitor();
    ASSERT_EQ(services.dialogs.dialogsRun.size(), 1u);
    EXPECT_EQ(services.dialogs.dialogsRun[0], &main.MonitorDialog());
    EXPECT_TRUE(connected);
    EXPECT_EQ(main.SelectedDevice.IPAddr, kClockAddress);
    EXPECT_EQ(main.SelectedDevice.MacAddr, "02:11:22:33:44:55");
    EXPECT_EQ(main.DeviceListBox().count(), 1);
    EXPECT_TRUE(services.boxes.boxes.empty());
    const std::vector<std::string> log = LogLines();
    EXPECT_NE(Index(log, "Device Is QV POE Clock!"), log.size());
    EXPECT_NE(Index(log, "<CMonitorDlg::OnConnect()> Connected To 10.77.0.41:30998!"), log.size());
    EXPECT_EQ(Index(log, "Scanning For Devices!"), log.size());
}

TEST_F(MainWindowMonitor, firmwareLoadIsSummedUpAndFollowedByTheRebootBoxAndAScan)
{
    services.dialogs.steps.push_back([&](QDialog&) {
        main.SetFirmwareLoaded(0x0100, 12345, 42);
        return static_cast<int>(QDialog::Accepted);
    });
    main.OnButtonMonitor();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Device ReBoot, allow several seconds for connection!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "DEVICE REBOOTED!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
    const std::vector<std::string> log = LogLines();
    const size_t summary = Index(log, "Load Offset=0x0100, Total=12345, Time=42 Seconds!");
    ASSERT_LT(summary, log.size());
    EXPECT_EQ(Index(log, "Scanning For Devices!"), summary + 1);
    EXPECT_TRUE(main.ScanRunning());
}

TEST_F(MainWindowMonitor, rebootAloneGivesTheBoxAndAScanWithoutSummary)
{
    services.dialogs.steps.push_back([&](QDialog&) {
        main.SetDeviceRebooted();
        return static_cast<int>(QDialog::Accepted);
    });
    main.OnButtonMonitor();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].caption, "DEVICE REBOOTED!");
    const std::vector<std::string> log = LogLines();
    EXPECT_NE(Index(log, "Scanning For Devices!"), log.size());
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Load Offset="), std::string::npos) << line;
    EXPECT_FALSE(main.FirmwareLoaded);
}

TEST_F(MainWindowMonitor, noSelectionAsksForADeviceAndScans)
{
    main.DeviceListBox().SelectRow(-1);
    main.OnButtonMonitor();
    EXPECT_TRUE(services.dialogs.dialogsRun.empty());
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "NO Device Selected!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "SELECT A DEVICE!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
    const std::vector<std::string> log = LogLines();
    EXPECT_LT(Index(log, "NO Device Selected!"), Index(log, "Scanning For Devices!"));
    EXPECT_NE(Index(log, "Scanning For Devices!"), log.size());
}

// The demo's road: scan the simulated clocks, select one, open the monitor, turn on Get Status.
TEST(MainWindowOnSim, scannedClockShowsLiveStatusInTheMonitor)
{
    ScopedTempDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "3"}));
    TestServices services;
    // The periodic query follows the host clock's seconds: a running clock here.
    const std::unique_ptr<HostClock> clock = CreateSystemClock();
    Services bundle{services.boxes, services.files, services.dialogs, *clock, services.host, services.zone,
                    services.urls,  services.sockets};
    REReVurudovIva main(bundle);
    ASSERT_TRUE(main.OnInitDialog());
    main.OnButtonScan();
    ASSERT_TRUE(RunEventsUntil([&] { return !main.ScanRunning() && main.DeviceListBox().count() == 3; }, 10000));
    std::vector<DeviceRecord> devices = main.DeviceListCopy();
    const auto second = std::find_if(devices.begin(), devices.end(),
                                     [](const DeviceRecord& r) { return r.IPAddr == SimClockAddress(2); });
    ASSERT_NE(second, devices.end());
    main.DeviceListBox().SelectRow(static_cast<int>(second - devices.begin()));

    std::set<std::string> clockTimes;
    services.dialogs.steps.push_back([&](QDialog& dialog) {
        auto& monitor = dynamic_cast<CMonitorDlg&>(dialog);
        dialog.show();
        const auto clockTime = [&] {
            return static_cast<QLineEdit*>(monitor.Control(MonitorId::ClockTime))->text().toStdString();
        };
        if (RunEventsUntil([&] { return !clockTime().empty(); }, kWaitMs)) {
            static_cast<QAbstractButton*>(monitor.Control(MonitorId::GetStatus))->click();
            RunEventsUntil(
                [&] {
                    clockTimes.insert(clockTime());
                    return clockTimes.size() >= 3;
                },
                kWaitMs);
        }
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    });
    main.OnButtonMonitor();
    EXPECT_EQ(main.SelectedDevice.IPAddr, SimClockAddress(2));
    EXPECT_GE(clockTimes.size(), 3u);
    EXPECT_EQ(main.DeviceListBox().count(), 3);
    EXPECT_TRUE(services.boxes.boxes.empty());
    const std::vector<std::string> log = LogTexts(ReadFile("QVPcUtility.Log"));
    EXPECT_NE(std::find(log.begin(), log.end(), "<CMonitorDlg::OnConnect()> Connected To 10.77.0.12:30998!"),
              log.end());
}

TEST(MainWindowOnSim, rebootRestartsTheClockAndTheScanAfterTheBoxFindsItAgain)
{
    ScopedTempDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "2", "--restart-ms", "500"}));
    TestServices services;
    REReVurudovIva main(services.services());
    ASSERT_TRUE(main.OnInitDialog());
    main.OnButtonScan();
    ASSERT_TRUE(RunEventsUntil([&] { return !main.ScanRunning() && main.DeviceListBox().count() == 2; }, 10000));
    const std::vector<DeviceRecord> before = main.DeviceListCopy();
    const auto first = std::find_if(before.begin(), before.end(),
                                    [](const DeviceRecord& r) { return r.IPAddr == SimClockAddress(1); });
    ASSERT_NE(first, before.end());
    main.DeviceListBox().SelectRow(static_cast<int>(first - before.begin()));

    services.dialogs.steps.push_back([&](QDialog& dialog) {
        auto& monitor = dynamic_cast<CMonitorDlg&>(dialog);
        dialog.show();
        EXPECT_TRUE(RunEventsUntil([&] { return monitor.Control(MonitorId::GetStatus)->isEnabled(); }, kWaitMs));
        static_cast<QAbstractButton*>(monitor.Control(MonitorId::ReBoot))->click();
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    // While the box is up the clock restarts: its command port refuses, then accepts again.
    bool wentDown = false;
    bool cameBack = false;
    services.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
        if (box.caption != "DEVICE REBOOTED!")
            return;
        wentDown = RunEventsUntil([] { return !CommandPortAccepts(SimClockAddress(1)); }, kWaitMs);
        cameBack = RunEventsUntil([] { return CommandPortAccepts(SimClockAddress(1)); }, kWaitMs);
    };
    main.OnButtonMonitor();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Device ReBoot, allow several seconds for connection!");
    EXPECT_TRUE(wentDown);
    EXPECT_TRUE(cameBack);

    EXPECT_TRUE(main.ScanRunning());
    ASSERT_TRUE(RunEventsUntil([&] { return !main.ScanRunning(); }, 10000));
    const std::vector<DeviceRecord> after = main.DeviceListCopy();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(std::find_if(after.begin(), after.end(), [&](const DeviceRecord& r) { return r.MacAddr == first->MacAddr; }),
              after.end());

    const std::vector<SimLogEntry> log = sim.Log();
    std::vector<SimLogEntry> reboots;
    std::copy_if(log.begin(), log.end(), std::back_inserter(reboots),
                 [](const SimLogEntry& e) { return e.bytes.find("<PacketType>ReBoot</PacketType>") != std::string::npos; });
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].proto, "udp");
    EXPECT_EQ(reboots[0].local, "255.255.255.255:10004");
    EXPECT_EQ(reboots[0].clock, 1);
    EXPECT_EQ(reboots[0].bytes, BuildReBootPacket(main.SelectedDevice));
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
