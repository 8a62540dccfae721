#include "app/Log.h"
#include "platform/MessageBoxes.h"
#include "tests/app/MainWindowTestSupport.h"

#include <QPushButton>

#include <sys/socket.h>

namespace {

using W = REReVurudovIva;

DeviceRecord Clock(const std::string& n)
{
    DeviceRecord r;
    r.PacketType = "Response";
    r.ProductName = "ZEVuzUradaz";
    r.ProductType = "ZIZIZAduza";
    r.MacAddr = "00:1E:C0:00:00:" + n;
    r.SerialNum = "QV0000" + n;
    r.IPAddr = "10.77.0." + n;
    r.CMDPort = "30998";
    r.DevName = "Clock " + n;
    r.FirmWareVer = "2.07";
    return r;
}

bool Enabled(REReVurudovIva& w, int id)
{
    return w.findChild<QPushButton*>(QStringLiteral("id%1").arg(id))->isEnabled();
}

int FailSocket(int, int, int)
{
    errno = EMFILE;
    return -1;
}

template <int Option>
int FailOption(int fd, int level, int option, const void* value, socklen_t length)
{
    if (option == Option) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return ::setsockopt(fd, level, option, value, length);
}

}  // namespace

class ScanTest : public MainWindowFixture {
protected:
    bool WaitForScanEnd() { return ProcessUntil([this] { return !Window().ScanRunning(); }, 10000); }
};

TEST_F(ScanTest, failedSocketStepsEndTheScanWithFailure)
{
    struct Case {
        const char* failure;
        std::function<void()> install;
        std::vector<std::string> okSteps;
    };
    const Case cases[] = {
        {"Error Creating Socket!", [] { socketApi().socket = FailSocket; }, {}},
        {"Set Socket Option BROADCAST Failed!", [] { socketApi().setsockopt = FailOption<SO_BROADCAST>; },
         {"Socket Create Ok!"}},
        {"Set Socket Option RECEIVE TIMEOUT Failed!", [] { socketApi().setsockopt = FailOption<SO_RCVTIMEO>; },
         {"Socket Create Ok!", "Set Socket Option BROADCAST Ok!"}},
        {"Send Discovery Packet Failed!", [] {},  // the fixture's sendto fails
         {"Socket Create Ok!", "Set Socket Option BROADCAST Ok!", "Set Socket Option RECEIVE TIMEOUT Ok!"}},
    };
    for (const Case& c : cases) {
        DestroyWindow();
        std::filesystem::remove("QVPcUtility.Log");
        services_.boxes.boxes.clear();
        const SocketApi saved = socketApi();
        c.install();
        REReVurudovIva& w = InitialisedWindow();
        bool buttonsDisabledDuringBox = false;
        services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box&) {
            buttonsDisabledDuringBox = !Enabled(w, W::IDC_SCAN) && !Enabled(w, W::IDC_MONITOR);
        };
        w.findChild<QPushButton*>(QStringLiteral("id1001"))->click();
        ASSERT_TRUE(WaitForScanEnd()) << c.failure;
        socketApi() = saved;

        std::vector<std::string> expected{"Ready!", "Scanning For Devices!", " ", "Scanning For Devices!",
                                          "Scanning For Devices!", "Entry!"};
        expected.insert(expected.end(), c.okSteps.begin(), c.okSteps.end());
        expected.insert(expected.end(), {c.failure, "FAILURE!", "Scan Complete!"});
        EXPECT_EQ(LogLines(), expected) << c.failure;
        ASSERT_EQ(services_.boxes.boxes.size(), 1u) << c.failure;
        EXPECT_EQ(services_.boxes.boxes[0].text, c.failure);
        EXPECT_EQ(services_.boxes.boxes[0].caption, "SOCKET ERROR");
        EXPECT_EQ(services_.boxes.boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(buttonsDisabledDuringBox) << c.failure;
        EXPECT_EQ(Status(), "Scan Complete!");
        EXPECT_EQ(Progress(), "FAILURE!");
        EXPECT_TRUE(Enabled(w, W::IDC_SCAN));
        EXPECT_TRUE(Enabled(w, W::IDC_NETCONFIGURE));
        EXPECT_TRUE(Enabled(w, W::IDC_MONITOR));
        EXPECT_FALSE(Enabled(w, W::IDC_MANUFACTURING));
        EXPECT_EQ(w.DeviceListBox().count(), 0);
        services_.boxes.whileShowing = nullptr;
    }
}

TEST_F(ScanTest, verboseScanReportsCarryTheirTags)
{
    socketApi().socket = FailSocket;
    REReVurudovIva& w = InitialisedWindow();
    w.OnVerbose();
    w.OnButtonScan();
    ASSERT_TRUE(WaitForScanEnd());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Ready!",
                              "<REReVurudovIva::OnButtonScan()> Scanning For Devices!",
                              "  ",
                              "<REReVurudovIva::Locate_Thread()> Scanning For Devices!",
                              "<REReVurudovIva::Locate_Thread()> Scanning For Devices!",
                              "<REReVurudovIva::LocateMethod()> Entry!",
                              "<REReVurudovIva::LocateMethod()> Error Creating Socket!",
                              "<REReVurudovIva::Locate_Thread()> FAILURE!",
                              "<REReVurudovIva::Locate_Thread()> Scan Complete!",
                          }));
    EXPECT_EQ(services_.boxes.boxes.at(0).text, "<REReVurudovIva::LocateMethod()> Error Creating Socket!");
}

TEST_F(ScanTest, scanRequestsDuringAScanAreQueuedAsOne)
{
    socketApi().socket = FailSocket;
    REReVurudovIva& w = InitialisedWindow();
    int requestsWhileRunning = 0;
    services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box&) {
        if (requestsWhileRunning == 0) {
            // The first scan's worker waits for this box: File > Scan three times.
            for (int i = 0; i < 3; ++i) {
                w.findChild<QAction*>(QStringLiteral("id32774"))->trigger();
                ++requestsWhileRunning;
            }
            EXPECT_TRUE(w.ScanRunning());
            EXPECT_TRUE(w.ScanPending());
        }
    };
    w.OnButtonScan();
    ASSERT_TRUE(ProcessUntil([&] { return services_.boxes.boxes.size() == 2 && !w.ScanRunning(); }, 10000));
    EXPECT_FALSE(w.ScanPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(services_.boxes.boxes.size(), 2u) << "three requests made one more scan";
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scan Complete!"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Entry!"), 2);
    // The second scan started only after the first had completed.
    const auto firstComplete = std::find(lines.begin(), lines.end(), "Scan Complete!");
    EXPECT_EQ(std::count(lines.begin(), firstComplete, "Entry!"), 1);
}

TEST_F(ScanTest, closingWhileTheWorkerWaitsForABoxDoesNotHang)
{
    socketApi().socket = FailSocket;
    REReVurudovIva& w = InitialisedWindow();
    w.OnButtonScan();
    // No events are processed: the worker's box never shows, and destruction releases it.
    DestroyWindow();
    EXPECT_TRUE(services_.boxes.boxes.empty());
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Scan Complete!") << "the worker ended before the window went";
}

TEST_F(ScanTest, rowsShowEachRecordAndSelectionClassifiesTheDevice)
{
    REReVurudovIva& w = InitialisedWindow();
    DeviceRecord other = Clock("13");
    other.ProductType = "Other";
    for (const DeviceRecord& r : {Clock("11"), Clock("12"), other})
        w.AddDevice(r);
    w.FillDeviceRows();
    Log& list = w.DeviceListBox();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.RowText(0), "ZIZIZAduza\t10.77.0.11:10004\t00:1E:C0:00:00:11\tQV000011\tClock 11\t2.07\t");
    EXPECT_EQ(list.RowText(2), "Other\t10.77.0.13:10004\t00:1E:C0:00:00:13\tQV000013\tClock 13\t2.07\t");
    EXPECT_EQ(list.SelectedRow(), 2) << "the last row is selected";
    EXPECT_EQ(Status(), "Ready!") << "without a selection-change report";

    list.setCurrentRow(1);  // the user's click
    EXPECT_EQ(Status(), "Device Is QV POE Clock!");
    EXPECT_EQ(w.SelectedDeviceKind, '0');

    int selection = -1;
    int count = 0;
    DeviceRecord record;
    w.MessageMode = Verbose;
    EXPECT_EQ(w.CurSelDev(selection, count, record), 0u);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(record.MacAddr, "00:1E:C0:00:00:12");
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Device Is QV POE Clock!");

    list.setCurrentRow(2);
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Unknown Device!");
    EXPECT_EQ(w.SelectedDeviceKind, '?');

    list.clearSelection();  // a click outside the rows
    EXPECT_EQ(w.CurSelDev(selection, count, record), 0xFFFFu);
    EXPECT_EQ(selection, -1);
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Unknown Device!") << "no report without a selection";
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(ScanTest, scanTickCountsDownAndStopsTheScan)
{
    REReVurudovIva& w = InitialisedWindow();
    w.ScanCountdown = 3;
    w.OnTimer(W::kMainTimerId);
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(w.ScanCountdown.load(), 1);
    EXPECT_FALSE(w.StopScan.load());
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(w.ScanCountdown.load(), 0);
    EXPECT_TRUE(w.StopScan.load());
    w.StopScan = false;
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(w.ScanCountdown.load(), 0);
    EXPECT_FALSE(w.StopScan.load()) << "a countdown at zero sets nothing";
}
