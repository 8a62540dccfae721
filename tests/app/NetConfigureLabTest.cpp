// Network Configure against qvclock-sim inside the network lab: scan, change one clock's
// settings through the dialog, and scan again.
#include "app/REReVurudovIva.h"

#include "app/CConfigDlg.h"
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "protocol/DeviceRecord.h"
#include "sim/LabGuard.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"
#include "tests/support/TypedKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The simulator is started with this many clocks, and each scan must list exactly that many.
constexpr int kClocks = 3;
// Passed to the simulator as --restart-ms.
constexpr int kRestartMs = 200;
constexpr int kScanEndWaitMs = 20000;  // an upper bound; a scan ends about 1 s after the last answer

// Members are built in declaration order. The application exists before the window, and the window
// takes its services from services.
class NetConfigureLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lab requirement is checked before the simulator is started.
        RequireNetworkLab("net_configure_netlab_test");
        ASSERT_TRUE(sim.Start({"--clocks", std::to_string(kClocks), "--restart-ms", std::to_string(kRestartMs)}));
        // A call to exit records a failure instead of ending the test process.
        window.exitProcess = [](int) { ADD_FAILURE() << "exit"; };
        ASSERT_TRUE(window.OnInitDialog());
    }

    // Runs the window's event loop (its 10 ms timer counts the scan down) until the scan ends.
    void RunScanToEnd()
    {
        QElapsedTimer clock;
        clock.start();
        // The loop also waits while a scan is only pending, not just running. Each wait is up to
        // 50 ms, and the whole loop is bounded by kScanEndWaitMs, so the assert after it catches a
        // scan that never ends.
        while ((window.ScanRunning() || window.ScanPending()) && clock.elapsed() < kScanEndWaitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_FALSE(window.ScanRunning());
        QCoreApplication::processEvents();  // the rows posted by the worker
    }

    QApplication& app_ = TestApplication();
    ScopedTempDir dir_;
    SimProcess sim;
    TestServices services;
    REReVurudovIva window{services.services()};
};

TEST_F(NetConfigureLabTest, changeReachesTheClockByteForByteAndTheNextScanListsTheNewSettings)
{
    window.OnButtonScan();
    RunScanToEnd();
    std::vector<DeviceRecord> found = window.DeviceListCopy();
    ASSERT_EQ(found.size(), static_cast<size_t>(kClocks));
    // After the scan a row is selected. Its record is the one the dialog changes.
    const int selected = window.DeviceListBox().SelectedRow();
    ASSERT_GE(selected, 0);
    const DeviceRecord before = found[static_cast<size_t>(selected)];
    // DHCP must be Disable so that the typed address stays static and the expected Change carries
    // <DHCP>Disable.
    ASSERT_EQ(before.DHCP, "Disable");

    // Typed key by key with its dots over the clock's address, as a user does: "77" fills its
    // octet and moves on, and the '.' typed after it must not move on again.
    constexpr const char* kNewAddress = "10.77.2.200";
    // The dialog script fills in the address, name and serial number, then clicks OK. It returns
    // the dialog's result as the outcome of running it.
    services.dialogs.steps.push_back([&](QDialog& d) {
        d.show();
        QApplication::setActiveWindow(&d);
        // The focus comes in with TabFocusReason, as it would after a Tab key, before the address
        // is typed.
        d.findChild<Ipv4AddressEdit*>(ControlName(CConfigDlg::IDC_IP_ADDRESS))->setFocus(Qt::TabFocusReason);
        TypeKeys(kNewAddress);
        d.findChild<QLineEdit*>(ControlName(CConfigDlg::IDC_DEVICE_NAME))->setText(QStringLiteral("Lab Hall"));
        d.findChild<QLineEdit*>(ControlName(CConfigDlg::IDC_SERIAL_NUMBER))->setText(QStringLiteral("424242"));
        d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK))->click();
        return d.result();
    });
    // While the reboot notice is up, the clock restarts on its new address.
    bool restarted = false;
    // Only the CONFIGURATION UPDATED! box waits, up to kArrivalLimit, for the command port on the
    // new address to accept. The restart is therefore checked while that notice is up.
    services.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
        if (box.caption == "CONFIGURATION UPDATED!")
            restarted = RunEventsUntil([&] { return CommandPortAccepts(kNewAddress); },
                                       static_cast<int>(kArrivalLimit.count()));
    };

    // After the change, the reboot notice is the last box shown and a new scan is already running.
    window.OnClickedNetconfigure();
    EXPECT_TRUE(restarted);
    ASSERT_EQ(services.dialogs.dialogsRun.size(), 1u);
    ASSERT_FALSE(services.boxes.boxes.empty());
    EXPECT_EQ(services.boxes.boxes.back().caption, "CONFIGURATION UPDATED!");
    EXPECT_TRUE(window.ScanRunning());

    // The Change as the simulator received it.
    const std::string expected = "<XML>\n"
                                 "<PacketType>Change</PacketType>\n"
                                 "<VendorName>Velorand</VendorName>\n"
                                 "<ProductName>" + before.ProductName + "</ProductName>\n"
                                 "<ProductType>" + before.ProductType + "</ProductType>\n"
                                 "<MacAddr>" + before.MacAddr + "</MacAddr>\n"
                                 "<SerialNum>424242</SerialNum>\n"
                                 "<DevName>Lab Hall</DevName>\n"
                                 "<IPAddr>" + std::string(kNewAddress) + "</IPAddr>\n"
                                 "<CMDPort>" + before.CMDPort + "</CMDPort>\n"
                                 "<SubnetMask>" + before.SubnetMask + "</SubnetMask>\n"
                                 "<Gateway>" + before.Gateway + "</Gateway>\n"
                                 "<DHCP>Disable</DHCP>\n"
                                 "<DNS1>" + before.DNS1 + "</DNS1>\n"
                                 "<DNS2>" + before.DNS2 + "</DNS2>\n"
                                 "<DNSHostName>" + before.DNSHostName + "</DNSHostName>\n"
                                 "<Announce>" + before.Announce + "</Announce>\n"
                                 "</XML>\n";
    // The test waits for one UDP log entry that holds a Change packet. The fields set in the
    // dialog are compared literally, and all the others must match the record from before. The
    // simulator logged the packet as arriving on the broadcast address at port 10004.
    const std::vector<SimLogEntry> changes = sim.WaitForLog(
        [](const SimLogEntry& e) { return e.proto == "udp" && e.bytes.find("<PacketType>Change<") != std::string::npos; },
        1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].bytes, expected);
    EXPECT_EQ(changes[0].local, "255.255.255.255:10004");
    EXPECT_GT(changes[0].clock, 0);

    // This runs the scan that the window started after the change.
    RunScanToEnd();
    found = window.DeviceListCopy();
    ASSERT_EQ(found.size(), static_cast<size_t>(kClocks));
    // The changed clock is found by its MAC address, since its IP address is now different.
    const auto changed = std::find_if(found.begin(), found.end(),
                                      [&](const DeviceRecord& r) { return r.MacAddr == before.MacAddr; });
    ASSERT_NE(changed, found.end());
    EXPECT_EQ(changed->IPAddr, kNewAddress);
    EXPECT_EQ(changed->DevName, "Lab Hall");
    EXPECT_EQ(changed->SerialNum, "424242");
    EXPECT_EQ(window.DeviceListBox().count(), kClocks);
    bool rowShowsIt = false;
    // At least one row's text must show the new address.
    for (int row = 0; row < window.DeviceListBox().count(); ++row)
        rowShowsIt = rowShowsIt || window.DeviceListBox().RowText(row).find(kNewAddress) != std::string::npos;
    EXPECT_TRUE(rowShowsIt);
}

}  // namespace
