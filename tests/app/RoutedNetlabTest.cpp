// The main window in the routed lab: a router between the PC's segment (10.77.0.0/24) and two
// clock subnets that no broadcast of the PC reaches. The technician keeps the subnets as scan
// ranges; the window's scans find their clocks, and Network Configure, the monitor and its
// ReBoot reach them.
#include "app/ScanRangesDialog.h"
#include "client/ScanSettings.h"
#include "tests/app/LabWindowFixture.h"
#include "tests/support/DialogInput.h"
#include "tests/support/TestMain.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kClocksPerSubnet = 100;

class RoutedWindowTest : public LabWindowFixture {
protected:
    RoutedWindowTest() { SaveScanSettings({}); }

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

    // How many clocks each range found ("" for the broadcast).
    std::map<std::string, int> ByRange()
    {
        std::map<std::string, int> counts;
        for (const DeviceRecord& r : Window().DeviceListCopy())
            ++counts[r.Range];
        return counts;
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

    // Network Configure: the Change goes to the clock's own address, and the scan that follows
    // finds it on its new one.
    const std::string moved = "10.77.59.9";
    ChangeAddress(clock, moved);
    const std::vector<SimLogEntry> changes = two_.WaitForLog(PacketOfType("Change"), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].local, clock + ":10004") << "unicast to the clock, not a broadcast";
    EXPECT_EQ(Listed().count(moved), 1u);
    EXPECT_EQ(Listed().count(clock), 0u);

    // The monitor connects to it through the router; its ReBoot goes to the clock's address.
    Reboot(moved);
    const std::vector<SimLogEntry> reboots = two_.WaitForLog(PacketOfType("ReBoot"), 1);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].local, moved + ":10004");
    EXPECT_EQ(Listed().count(moved), 1u) << "found again after the reboot";
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
