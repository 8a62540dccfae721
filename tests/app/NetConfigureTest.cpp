/*
 * Tests the window's Network Configure command using recorded datagram sockets, scripted dialogs
 * and recorded message boxes. SetUp starts the window with its main timer stopped. Every socket
 * fails until a test raises allowedSockets, so any scan the command starts fails at its socket and
 * ends at once. Each test lists a device, queues a step that fills in or cancels the configuration
 * dialog, and calls the handler. It then checks the datagrams sent, the boxes shown, the device
 * list and the order of lines in the log. TearDown waits out any running scan, and one test checks
 * the Help menu's two actions.
 */
#include "app/REReVurudovIva.h"

#include "app/CConfigDlg.h"
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "platform/core/SocketCalls.h"
#include "platform/core/WindowTimer.h"
#include "protocol/Settings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/RecordingDatagramSockets.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a Response record with a fixed MAC, address and name that the command accepts as a clock.
// The selection test shows that changing ProductType alone makes the command refuse it.
DeviceRecord Clock()
{
    DeviceRecord r;
    r.PacketType = "Response";
    r.ProductName = "ZEVuzUradaz";
    r.ProductType = "ZIZIZAduza";
    r.SerialNum = "100000123";
    r.MacAddr = "02:00:00:AB:CD:EF";
    r.IPAddr = "10.77.0.11";
    r.CMDPort = "30998";
    // The OK test expects the dialog to open showing this name, then replaces it with "Hall".
    r.DevName = "Lobby";
    r.DHCP = "Disable";
    r.SubnetMask = "255.255.0.0";
    r.Gateway = "10.77.0.1";
    r.DNS1 = "10.77.0.2";
    r.DNS2 = "10.77.0.3";
    r.FirmWareVer = "2.07";
    r.DNSHostName = "lobby";
    r.Announce = "60";
    return r;
}

class NetConfigureTest : public ::testing::Test {
protected:
    // Order matters here. Sockets are hooked before OnInitDialog, so every socket the window opens
    // goes through the recorder. The timer is stopped after start-up so nothing runs unless a test
    // calls it, and boxes shown while starting are cleared so each test sees only its own.
    void SetUp() override
    {
        // The window's sockets: the first `allowedSockets` are real (none of them sends: sendto
        // only records); later ones fail, so a scan started by the command ends at once without
        // a packet.
        sockets.allowedSockets = 0;
        RecordDatagramSockets(services.sockets.calls, sockets);
        // sendto is covered by RecordDatagramSockets. This hook covers sendmsg, which fails with
        // EPERM so the caller sees an error rather than a send.
        services.sockets.calls.sendmsg = [](int, const msghdr*, int) -> ssize_t {  // nothing leaves a widget test
            errno = EPERM;
            return -1;
        };
        // Replaces the window's exit hook, so a call records a test failure instead of ending the
        // test process.
        window.exitProcess = [](int) { ADD_FAILURE() << "exit"; };
        ASSERT_TRUE(window.OnInitDialog());
        window.MainTimer().Stop();
        services.boxes.boxes.clear();
    }

    // Members are destroyed after TearDown, so waiting here keeps a scan still running at the end
    // of a test from outliving the window.
    void TearDown() override { WaitForScanEnd(); }

    void ListDevice(const DeviceRecord& device)
    {
        window.AddDevice(device);
        window.FillDeviceRows();  // selects the last row added
    }

    // A started scan fails at its socket and ends; its report reaches this thread as events.
    void WaitForScanEnd()
    {
        QElapsedTimer clock;
        clock.start();
        // Each wait blocks for at most 50 ms or until an event arrives, so the loop wakes as soon
        // as the scan's report is delivered. The whole wait is bounded by 10 s, after which the
        // assertion fails if the scan still runs.
        while (window.ScanRunning() && clock.elapsed() < kScanEndWaitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventWaitMs);
        ASSERT_FALSE(window.ScanRunning());
    }

    std::vector<std::string> LoggedTexts() const { return LogTexts(ReadFile(dir_.Path() / "QVPcUtility.Log")); }

    static constexpr int kScanEndWaitMs = 10000;  // an upper bound; the scan ends at once
    static constexpr int kEventWaitMs = 50;

    QApplication& app_ = TestApplication();
    ScopedTempDir dir_;
    DatagramRecord sockets;
    TestServices services;
    // Declared last, so it is built after and destroyed before the services and socket record it
    // is given.
    REReVurudovIva window{services.services()};
};

TEST_F(NetConfigureTest, okSendsTheChangeAnnouncesTheRebootAndScansAgain)
{
    ListDevice(Clock());
    ASSERT_EQ(window.DeviceListBox().SelectedRow(), 0);
    // Raised after listing, so the one socket the handler opens to send the Change is real and
    // recorded. The socket of the scan that follows is the second one, and it fails.
    sockets.allowedSockets = 1;
    services.dialogs.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(&d, &window.ConfigDialog());
        EXPECT_EQ(d.findChild<QLineEdit*>(ControlName(CConfigDlg::IDC_DEVICE_NAME))->text(), QStringLiteral("Lobby"));
        d.findChild<QLineEdit*>(ControlName(CConfigDlg::IDC_DEVICE_NAME))->setText(QStringLiteral("Hall"));
        d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK))->click();
        // Returns what the OK click set as the dialog's result, as a modal run would.
        return d.result();
    });

    window.OnClickedNetconfigure();

    // The dialog changed only the name, so the selected record still carries the listed MAC and
    // Announce values.
    EXPECT_EQ(window.GetSelectedDevice().MacAddr, "02:00:00:AB:CD:EF");
    EXPECT_EQ(window.GetSelectedDevice().Announce, "60");
    // Exactly one datagram, the Change: the rescan's socket fails before it can send.
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_NE(sockets.sent[0].bytes.find("<PacketType>Change</PacketType>\n"), std::string::npos);
    EXPECT_NE(sockets.sent[0].bytes.find("<DevName>Hall</DevName>\n"), std::string::npos);
    ASSERT_FALSE(services.boxes.boxes.empty());
    EXPECT_EQ(services.boxes.boxes[0].text, "Device ReBoot, allow several seconds for connection!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "CONFIGURATION UPDATED!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONINFORMATION});
    // Failed right after the handler returns shows that the rescan was started within the handler
    // itself.
    EXPECT_EQ(window.ScanEngine().State(), ScanState::Failed) << "a new scan began (and met the socket that fails)";
    EXPECT_EQ(window.DeviceListBox().count(), 0);
    WaitForScanEnd();

    const std::vector<std::string> logged = LoggedTexts();
    // The search for the scan line starts at the reboot text, so this also checks that the reboot
    // was logged before the scan began.
    const auto reboot = std::find(logged.begin(), logged.end(), "Device ReBoot, allow several seconds for connection!");
    ASSERT_NE(reboot, logged.end());
    EXPECT_NE(std::find(reboot, logged.end(), "Scanning For Devices!"), logged.end());
}

TEST_F(NetConfigureTest, cancelLeavesTheListAndStartsNoScan)
{
    ListDevice(Clock());
    sockets.allowedSockets = 1;
    services.dialogs.steps.push_back([](QDialog& d) {
        d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_CANCEL))->click();
        return d.result();
    });

    window.OnClickedNetconfigure();

    EXPECT_EQ(services.dialogs.dialogsRun.size(), 1u);
    // A socket was allowed, so an empty record shows that cancelling sends nothing rather than
    // being stopped by a failing socket.
    EXPECT_TRUE(sockets.sent.empty());
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_FALSE(window.ScanRunning());
    EXPECT_EQ(window.DeviceListBox().count(), 1);
}

TEST_F(NetConfigureTest, noSelectionOrNoClockShowsNoDeviceSelectedAndScans)
{
    DeviceRecord other = Clock();
    other.ProductType = "SomethingElse";
    // The first pass has an empty list and so no selection. The second lists a record with another
    // ProductType, which ListDevice selects. Both passes expect no dialog, the box, an emptied
    // list and a new failing scan.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "not a clock" : "no row");
        services.boxes.boxes.clear();
        if (listed)
            ListDevice(other);

        window.OnClickedNetconfigure();

        EXPECT_TRUE(services.dialogs.dialogsRun.empty());
        ASSERT_FALSE(services.boxes.boxes.empty());
        EXPECT_EQ(services.boxes.boxes[0].text, "NO Device Selected!");
        EXPECT_EQ(services.boxes.boxes[0].caption, "SELECT A DEVICE!");
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONINFORMATION});
        EXPECT_EQ(window.DeviceListBox().count(), 0);
        EXPECT_EQ(window.ScanEngine().State(), ScanState::Failed) << "a new scan began (and met the socket that fails)";
        WaitForScanEnd();
        const std::vector<std::string> logged = LoggedTexts();
        const auto noDevice = std::find(logged.begin(), logged.end(), "NO Device Selected!");
        ASSERT_NE(noDevice, logged.end());
        EXPECT_NE(std::find(noDevice, logged.end(), "Scanning For Devices!"), logged.end());
    }
    // allowedSockets stays 0 here, so neither pass sends a datagram.
    EXPECT_TRUE(sockets.sent.empty());
}

TEST_F(NetConfigureTest, helpMenuOpensTheWebSiteAndTheAboutBox)
{
    auto* menu = window.findChild<QMenuBar*>();
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(ControlName(REReVurudovIva::ID_HELP_WEBSITE))->trigger();
    // The recording URL service lists kMakerWebAddress as the only address opened.
    EXPECT_EQ(services.urls.opened, std::vector<std::string>{kMakerWebAddress});

    menu->findChild<QAction*>(ControlName(REReVurudovIva::ID_HELP_ABOUT))->trigger();
    EXPECT_EQ(services.dialogs.dialogsRun, std::vector<QDialog*>{&window.AboutDialog()});
}

}  // namespace
