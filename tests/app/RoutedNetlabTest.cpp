// The main window in the routed lab: a router between the PC's segment (10.77.0.0/24) and two
// clock subnets that no broadcast of the PC reaches. The technician keeps the subnets as scan
// ranges; the window's scans find their clocks, and Network Configure, the monitor and its
// ReBoot reach them.
#include "app/CConfigDlg.h"
#include "app/ScanRangesDialog.h"
#include "client/ScanSettings.h"
#include "monitor/CMonitorDlg.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "protocol/ChangePacket.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/DialogInput.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int kScanWaitMs = 20000;
constexpr int kWaitMs = 10000;
constexpr int kClocksPerSubnet = 100;

class RoutedWindowTest : public MainWindowFixture {
protected:
    RoutedWindowTest()
    {
        AllowLabTraffic();
        services_.host.systemInterfaces = true;
        SaveScanSettings({});
    }

    void StartLab()
    {
        ASSERT_TRUE(local_.Start({"--subnet", "0", "--clocks", "2", "--seed", "30"}));
        ASSERT_TRUE(one_.Start({"--subnet", "1", "--clocks", std::to_string(kClocksPerSubnet), "--seed", "31",
                                "--restart-ms", "300"}));
        ASSERT_TRUE(two_.Start({"--subnet", "2", "--clocks", std::to_string(kClocksPerSubnet), "--seed", "32",
                                "--restart-ms", "300"}));
    }

    // File > Scan Ranges...: the ranges typed and added, then OK.
    void KeepRanges(const std::vector<std::string>& ranges)
    {
        services_.dialogs.steps.push_back([ranges](QDialog& d) {
            for (const std::string& range : ranges) {
                Type(d, ScanRangesDialog::IDC_RANGE, range);
                d.findChild<QPushButton*>(ControlName(ScanRangesDialog::IDC_ADD))->click();
            }
            return PressOk(d);
        });
        Window().OnScanRanges();
    }

    void Scan()
    {
        Window().OnButtonScan();
        WaitForScanEnd();
    }
    void WaitForScanEnd()
    {
        REReVurudovIva& w = Window();
        ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning() && !w.ScanPending(); }, kScanWaitMs));
        QCoreApplication::processEvents();
    }
    // How many clocks each range found ("" for the broadcast).
    std::map<std::string, int> ByRange()
    {
        std::map<std::string, int> counts;
        for (const DeviceRecord& r : Window().DeviceListCopy())
            ++counts[r.Range];
        return counts;
    }
    bool Select(const std::string& address)
    {
        const std::vector<DeviceRecord> records = Window().DeviceListCopy();
        const auto it =
            std::find_if(records.begin(), records.end(), [&](const DeviceRecord& r) { return r.IPAddr == address; });
        if (it == records.end())
            return false;
        Window().DeviceListBox().SelectRow(static_cast<int>(it - records.begin()));
        return true;
    }
    bool Listed(const std::string& address)
    {
        const std::vector<DeviceRecord> records = Window().DeviceListCopy();
        return std::any_of(records.begin(), records.end(), [&](const DeviceRecord& r) { return r.IPAddr == address; });
    }

    SimProcess local_, one_, two_;
};

TEST_F(RoutedWindowTest, keptRangesMakeTheWindowsScanFindTheRoutedSubnetsOneRowPerClock)
{
    StartLab();
    InitialisedWindow();
    Scan();
    EXPECT_EQ(ByRange(), (std::map<std::string, int>{{"", 2}})) << "no broadcast crosses the router";

    // The PC's own subnet as a range too: its clocks answer twice and are listed once.
    KeepRanges({"10.77.32.0/20", "10.77.48.0/20", "10.77.0.0/24"});
    Scan();
    EXPECT_EQ(ByRange(), (std::map<std::string, int>{{"", 2}, {"10.77.32.0/20", kClocksPerSubnet},
                                                     {"10.77.48.0/20", kClocksPerSubnet}}));
    EXPECT_EQ(Window().DeviceListBox().count(), 2 + 2 * kClocksPerSubnet);
    EXPECT_EQ(Progress(), "SUCCESS!");
    EXPECT_TRUE(services_.boxes.boxes.empty());
}

TEST_F(RoutedWindowTest, networkConfigureMonitorAndReBootReachARoutedClock)
{
    StartLab();
    KeepRanges({"10.77.48.0/20"});
    InitialisedWindow();
    Scan();
    const std::string clock = SubnetClockAddress(2, 2);
    ASSERT_TRUE(Select(clock));

    // Network Configure: the Change goes to the clock's own address, and the scan that follows
    // finds it on its new one.
    constexpr const char* kNewAddress = "10.77.59.9";
    services_.dialogs.steps.push_back([&](QDialog& d) {
        d.findChild<Ipv4AddressEdit*>(ControlName(CConfigDlg::IDC_IP_ADDRESS))->SetText(kNewAddress);
        d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK))->click();
        return d.result();
    });
    bool restarted = false;
    services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
        if (box.caption == "CONFIGURATION UPDATED!")
            restarted = RunEventsUntil([&] { return CommandPortAccepts(kNewAddress); }, kWaitMs);
    };
    Window().OnClickedNetconfigure();
    EXPECT_TRUE(restarted) << "the clock came back on " << kNewAddress;
    services_.boxes.whileShowing = {};
    WaitForScanEnd();
    const std::vector<SimLogEntry> changes = two_.WaitForLog(PacketOfType("Change"), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].local, clock + ":10004") << "unicast to the clock, not a broadcast";
    EXPECT_TRUE(Listed(kNewAddress));
    EXPECT_FALSE(Listed(clock));

    // The monitor connects to it through the router; its ReBoot goes to the clock's address.
    ASSERT_TRUE(Select(kNewAddress));
    services_.boxes.boxes.clear();
    services_.dialogs.steps.push_back([&](QDialog& dialog) {
        auto& monitor = dynamic_cast<CMonitorDlg&>(dialog);
        dialog.show();
        EXPECT_TRUE(RunEventsUntil([&] { return monitor.Control(MonitorId::GetStatus)->isEnabled(); }, kWaitMs))
            << "the monitor connects across the router";
        static_cast<QAbstractButton*>(monitor.Control(MonitorId::ReBoot))->click();
        return dialog.result();
    });
    bool wentDown = false;
    bool cameBack = false;
    services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
        if (box.caption != "DEVICE REBOOTED!")
            return;
        wentDown = RunEventsUntil([&] { return !CommandPortAccepts(kNewAddress); }, kWaitMs);
        cameBack = RunEventsUntil([&] { return CommandPortAccepts(kNewAddress); }, kWaitMs);
    };
    Window().OnButtonMonitor();
    services_.boxes.whileShowing = {};
    EXPECT_TRUE(wentDown);
    EXPECT_TRUE(cameBack);
    WaitForScanEnd();
    const std::vector<SimLogEntry> reboots = two_.WaitForLog(PacketOfType("ReBoot"), 1);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].local, std::string(kNewAddress) + ":10004");
    EXPECT_TRUE(Listed(kNewAddress)) << "found again after the reboot";
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
