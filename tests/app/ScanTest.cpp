/*
 * Runs the main window's device scan against scripted sockets and host interfaces, and checks its
 * log lines, boxes, buttons, device records and rows. ScriptedDatagrams replaces the socket,
 * sendmsg and recvmsg calls. Each socket it makes is one end of a local datagram pair, primed with
 * one byte per pending answer, and each receive hands out the next scripted answer with its
 * optional arrival. The fixture lists only lo, and ScanScripted runs a scan in a fixed order:
 * install the calls, open the window, stop its timer, scan, wait until every answer is read, then
 * tick the countdown out. Clock and Response build a device record and an answer's text.
 */
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/WindowTimer.h"
#include "protocol/Discovery.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/SentDatagram.h"
#include "tests/support/SocketStandIns.h"

#include <QPushButton>

#include <cstring>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using W = REReVurudovIva;

DeviceRecord Clock(const std::string& n)
{
    DeviceRecord r;
    r.PacketType = "Response";
    r.ProductName = "ZEVuzUradaz";
    r.ProductType = "ZIZIZAduza";
    r.MacAddr = "02:00:00:00:00:" + n;
    r.SerialNum = "QV0000" + n;
    r.IPAddr = "10.77.0." + n;
    r.CMDPort = "30998";
    r.DevName = "Clock " + n;
    r.FirmWareVer = "2.07";
    return r;
}

bool Enabled(REReVurudovIva& w, int id)
{
    return w.findChild<QPushButton*>(ControlName(id))->isEnabled();
}

// Where each scripted datagram arrived (IP_PKTINFO), by position; none when absent.
struct Arrival {
    // Written as the pktinfo's interface index; it may name no interface at all.
    unsigned interfaceIndex;
    // Kept in host order and converted with htonl into ipi_spec_dst.
    uint32_t localAddress;
};

// A scan's datagram socket with scripted answers. The socket is one end of a local datagram
// pair, so that it becomes readable as a network socket would: one byte goes into the other
// end for each scripted answer, and each receive takes one byte and hands out the next
// answer. Sends out of a named interface are only recorded; nothing leaves the machine.
class ScriptedDatagrams {
public:
    ScriptedDatagrams() = default;
    ~ScriptedDatagrams()
    {
        // Closes only the peer ends kept here; the ends handed to the code under test are not
        // closed by this destructor.
        for (int fd : peers_)
            ::close(fd);
    }
    // Copying is deleted because the installed lambdas capture this and the destructor closes
    // peers_; a copy would close the same descriptors twice.
    ScriptedDatagrams(const ScriptedDatagrams&) = delete;
    ScriptedDatagrams& operator=(const ScriptedDatagrams&) = delete;

    void Install(SocketCalls& calls)
    {
        calls.socket = [this](int, int, int) {
            int pair[2];
            // If the pair cannot be made, the hook returns -1, as a failed socket() would.
            if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
                return -1;
            peers_.push_back(pair[1]);
            // One token goes in for each answer not yet handed out, counting from next. A socket
            // made by a later scan therefore carries only the answers still due.
            for (size_t i = next; i < datagrams.size(); ++i)
                ::send(pair[1], "d", 1, 0);
            // The scan reads from pair[0], while the peer stays in peers_ until destruction.
            return pair[0];
        };
        // Every send is recorded and reported as complete, so no send out of an interface fails
        // here.
        calls.sendmsg = [this](int, const msghdr* message, int) -> ssize_t {
            sent.push_back(DecodeSendmsg(message));
            return static_cast<ssize_t>(sent.back().bytes.size());
        };
        calls.recvmsg = [this](int fd, msghdr* message, int) { return Receive(fd, message); };
    }

    std::vector<std::string> datagrams;
    // Matched to datagrams by index; any answer past the end of this list comes without pktinfo.
    std::vector<Arrival> arrivals;
    size_t next = 0;  // answers handed out so far
    std::vector<SentDatagram> sent;

private:
    // recvmsg with MSG_TRUNC: copies what fits and returns the datagram's real length.
    ssize_t Receive(int fd, msghdr* message)
    {
        char token = 0;
        // MSG_DONTWAIT makes the check return at once. Both "no token waiting" and "script used
        // up" then read as EAGAIN, the error of a socket with nothing to read.
        if (::recv(fd, &token, 1, MSG_DONTWAIT) != 1 || next >= datagrams.size()) {
            errno = EAGAIN;
            return -1;
        }
        const size_t index = next++;
        const std::string& datagram = datagrams[index];
        // Only the first iovec is filled, up to its length. A 3000-byte answer against a 2048-byte
        // buffer puts in 2048 bytes while the return below is still 3000, which is how the caller
        // sees that it was cut.
        std::memcpy(message->msg_iov[0].iov_base, datagram.data(), std::min(message->msg_iov[0].iov_len, datagram.size()));
        // The sender is reported as an AF_INET address with every other field zero, and only when
        // the caller left room for one.
        if (message->msg_name != nullptr && message->msg_namelen >= sizeof(sockaddr_in)) {
            sockaddr_in peer{};
            peer.sin_family = AF_INET;
            std::memcpy(message->msg_name, &peer, sizeof peer);
            message->msg_namelen = sizeof peer;
        }
        // Ancillary data is written only when an arrival exists for this answer and the control
        // buffer can hold one in_pktinfo.
        if (index < arrivals.size() && message->msg_controllen >= CMSG_SPACE(sizeof(in_pktinfo))) {
            cmsghdr* c = CMSG_FIRSTHDR(message);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_ifindex = static_cast<int>(arrivals[index].interfaceIndex);
            info.ipi_spec_dst.s_addr = htonl(arrivals[index].localAddress);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            message->msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
        } else {
            // A zero control length tells the caller that no pktinfo came with this answer.
            message->msg_controllen = 0;
        }
        return static_cast<ssize_t>(datagram.size());
    }

    std::vector<int> peers_;
};

// Builds an answer's text for MAC mac. The serial is "S" plus the MAC from index 15, e.g. "S01"
// for "02:00:00:00:00:01". No CMDPort tag is included; the records below still read "30998".
std::string Response(const std::string& mac, const std::string& devName)
{
    return "<XML>\n<PacketType>Response</PacketType>\n<ProductName>ZEVuzUradaz</ProductName>\n"
           "<ProductType>ZIZIZAduza</ProductType>\n<MacAddr>" + mac + "</MacAddr>\n<SerialNum>S" + mac.substr(15)
           + "</SerialNum>\n<FirmWareVer>2.14</FirmWareVer>\n<IPAddr>10.77.0.50</IPAddr>\n<DevName>" + devName
           + "</DevName>\n<DHCP>Disable</DHCP>\n<SubnetMask>255.255.0.0</SubnetMask>\n<Gateway>10.77.0.1</Gateway>\n"
             "<Announce>5</Announce>\n";
}

}  // namespace

class ScanTest : public MainWindowFixture {
protected:
    // The Request goes out of "lo", which every machine has; the fixture's sendmsg fails it
    // unless a test lets SendNothingThrough report it sent.
    ScanTest() { services_.host.interfaces = {{"lo", 0x7F000001u, true, 0xFF000000u}}; }

    // Runs events until the window reports no scan running, and returns false if 10000 passes
    // first.
    bool WaitForScanEnd() { return ProcessUntil([this] { return !Window().ScanRunning(); }, 10000); }

    // One scan over the scripted datagrams, the test ticking the countdown itself once every
    // datagram has been received; the last tick ends the scan.
    REReVurudovIva& ScanScripted()
    {
        // The calls are installed before the window opens, so every socket the scan makes comes
        // from a datagram pair.
        scripted.Install(services_.sockets.calls);
        REReVurudovIva& w = InitialisedWindow();
        // With the main timer stopped, only the ticks below move the countdown, so the scan cannot
        // end before every answer is read.
        w.MainTimer().Stop();
        w.OnButtonScan();
        EXPECT_TRUE(w.ScanRunning());
        // Holds until next reaches the number of answers; with no answers this holds at once.
        EXPECT_TRUE(ProcessUntil([&] { return scripted.next >= scripted.datagrams.size(); }, 10000));
        for (int tick = 0; tick < Scanner::kCountdownTicks; ++tick)
            w.OnTimer(W::kMainTimerId);
        EXPECT_FALSE(w.ScanRunning()) << "the countdown's last tick ends the scan";
        return w;
    }

    ScriptedDatagrams scripted;
};

TEST_F(ScanTest, failedSocketStepsEndTheScanWithFailure)
{
    // Each case gives the failure text, the hook that causes it, and the log lines of the steps
    // that succeed before it.
    struct Case {
        const char* failure;
        std::function<void(SocketCalls&)> install;
        std::vector<std::string> okSteps;
    };
    // The last case fails per interface: its log line names lo and the error text, while the box
    // and the closing lines carry the overall "Send Discovery Packet Failed!".
    const Case cases[] = {
        {"Error Creating Socket!", [](SocketCalls& calls) { calls.socket = FailSocket; }, {}},
        {"Set Socket Option BROADCAST Failed!",
         [](SocketCalls& calls) { calls.setsockopt = FailOption<SO_BROADCAST>; }, {"Socket Create Ok!"}},
        {"Set Socket Option RECEIVE TIMEOUT Failed!",
         [](SocketCalls& calls) { calls.setsockopt = FailOption<SO_RCVTIMEO>; },
         {"Socket Create Ok!", "Set Socket Option BROADCAST Ok!"}},
        {"Send Discovery Packet Failed!", [](SocketCalls&) {},  // the fixture's sendmsg fails
         {"Socket Create Ok!", "Set Socket Option BROADCAST Ok!", "Set Socket Option RECEIVE TIMEOUT Ok!",
          "Send Discovery Packet Failed On lo: Operation not permitted!"}},
    };
    for (const Case& c : cases) {
        // A fresh window and an empty log file per case, so LogLines holds only this case's scan.
        DestroyWindow();
        std::filesystem::remove("QVPcUtility.Log");
        services_.boxes.boxes.clear();
        // The calls are saved and restored after the scan, so one case's failing hook never
        // carries into the next.
        const SocketCalls saved = services_.sockets.calls;
        c.install(services_.sockets.calls);
        REReVurudovIva& w = InitialisedWindow();
        bool buttonsDisabledDuringBox = false;
        // Records, while the failure box is open, whether Scan and Monitor are both disabled.
        services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box&) {
            buttonsDisabledDuringBox = !Enabled(w, W::IDC_SCAN) && !Enabled(w, W::IDC_MONITOR);
        };
        w.findChild<QPushButton*>(ControlName(W::IDC_SCAN))->click();
        ASSERT_TRUE(WaitForScanEnd()) << c.failure;
        services_.sockets.calls = saved;

        // These are the lines every scan logs before its socket steps; the third is a blank line
        // of one space.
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
        // After the failure, Scan, NetConfigure and Monitor are enabled again while Manufacturing
        // stays disabled.
        EXPECT_FALSE(Enabled(w, W::IDC_MANUFACTURING));
        EXPECT_EQ(w.DeviceListBox().count(), 0);
        services_.boxes.whileShowing = nullptr;
    }
}

TEST_F(ScanTest, verboseScanReportsCarryTheirTags)
{
    services_.sockets.calls.socket = FailSocket;
    REReVurudovIva& w = InitialisedWindow();
    // Verbose mode prefixes each report with a tag naming its method. The blank line gets no tag
    // but gains one space: "  " against " ".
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
    // The failure box carries the tagged text too.
    EXPECT_EQ(services_.boxes.boxes.at(0).text, "<REReVurudovIva::LocateMethod()> Error Creating Socket!");
}

TEST_F(ScanTest, scanRequestsDuringAScanAreQueuedAsOne)
{
    // Every scan fails at socket creation and shows a box, which gives the test a moment inside a
    // running scan to ask for more.
    services_.sockets.calls.socket = FailSocket;
    REReVurudovIva& w = InitialisedWindow();
    int requestsWhileRunning = 0;
    services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box&) {
        // Only the first box makes requests, so the second scan's box changes nothing.
        if (requestsWhileRunning == 0) {
            // The first scan's failure box is open: File > Scan three times.
            for (int i = 0; i < 3; ++i) {
                w.findChild<QAction*>(ControlName(W::ID_FILE_SCAN))->trigger();
                ++requestsWhileRunning;
            }
            EXPECT_TRUE(w.ScanRunning());
            EXPECT_TRUE(w.ScanPending());
        }
    };
    w.OnButtonScan();
    // Waits for the second scan's box and for that scan to end.
    ASSERT_TRUE(ProcessUntil([&] { return services_.boxes.boxes.size() == 2 && !w.ScanRunning(); }, 10000));
    EXPECT_FALSE(w.ScanPending());
    // One more pass of events, so a third scan queued late would show up as a third box.
    QCoreApplication::processEvents();
    EXPECT_EQ(services_.boxes.boxes.size(), 2u) << "three requests made one more scan";
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scan Complete!"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Entry!"), 2);
    // The second scan started only after the first had completed.
    const auto firstComplete = std::find(lines.begin(), lines.end(), "Scan Complete!");
    // Exactly one "Entry!" comes before the first "Scan Complete!", so the queued scan did not
    // start inside the first.
    EXPECT_EQ(std::count(lines.begin(), firstComplete, "Entry!"), 1);
}

TEST_F(ScanTest, receivedDatagramsBecomeRecordsAndOversizedOnesAreDropped)
{
    // Sized with an empty name, so that 2048 - fitting.size() x's bring the third answer to
    // exactly 2048 bytes.
    const std::string fitting = Response("02:00:00:00:00:02", "");
    scripted.datagrams = {
        Response("02:00:00:00:00:01", "First"),
        Response("02:00:00:00:00:09", "Too long") + std::string(3000, ' '),
        // Exactly the 2048 bytes of the buffer, its last close tag on the last byte.
        Response("02:00:00:00:00:02", std::string(2048 - fitting.size(), 'x')),
        "junk \x01\x02 <XML>",
        Response("02:00:00:00:00:01", "Again"),
    };
    ASSERT_EQ(scripted.datagrams[2].size(), 2048u);
    REReVurudovIva& w = ScanScripted();
    ASSERT_FALSE(w.ScanRunning());

    const std::vector<DeviceRecord> records = w.DeviceListCopy();
    ASSERT_EQ(records.size(), 2u);
    // MAC ...:01 answered twice; the record keeps "First" and drops "Again".
    EXPECT_EQ(records[0].DevName, "First") << "a repeated MAC keeps the first answer";
    EXPECT_EQ(records[1].MacAddr, "02:00:00:00:00:02");
    // The name of 2048 - fitting.size() x's is cut to 511 bytes.
    EXPECT_EQ(records[1].DevName, std::string(511, 'x')) << "values are cut to 511 bytes";
    // The answer has no CMDPort tag, yet the record holds "30998".
    EXPECT_EQ(records[1].CMDPort, "30998");
    EXPECT_EQ(records[1].Announce, "5");
    EXPECT_EQ(w.DeviceListBox().count(), 2);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    // The log ends with the count, then "SUCCESS!", then one more line.
    EXPECT_EQ(lines[lines.size() - 3], "Found 2 Devices!");
    EXPECT_EQ(lines[lines.size() - 2], "SUCCESS!");
    // Neither the oversized answer nor the junk raised a box.
    EXPECT_TRUE(services_.boxes.boxes.empty());
}

TEST_F(ScanTest, rowsShowEachRecordAndSelectionClassifiesTheDevice)
{
    REReVurudovIva& w = InitialisedWindow();
    DeviceRecord other = Clock("13");
    // Only the product type differs, which is enough to make the device unknown below.
    other.ProductType = "Other";
    for (const DeviceRecord& r : {Clock("11"), Clock("12"), other})
        w.AddDevice(r);
    w.FillDeviceRows();
    Log& list = w.DeviceListBox();
    ASSERT_EQ(list.count(), 3);
    // Fields are tab separated with a trailing tab: product type, address with port 10004, MAC,
    // serial, name, firmware.
    EXPECT_EQ(list.RowText(0), "ZIZIZAduza\t10.77.0.11:10004\t02:00:00:00:00:11\tQV000011\tClock 11\t2.07\t");
    EXPECT_EQ(list.RowText(2), "Other\t10.77.0.13:10004\t02:00:00:00:00:13\tQV000013\tClock 13\t2.07\t");
    EXPECT_EQ(list.SelectedRow(), 2) << "the last row is selected";
    EXPECT_EQ(Status(), "Ready!") << "without a selection-change report";

    list.setCurrentRow(1);  // the user's click
    EXPECT_EQ(Status(), "Device Is QV POE Clock!");
    // A row whose product type is "ZIZIZAduza" gives '0'; the "Other" row below gives '?'.
    EXPECT_EQ(w.SelectedDeviceKind, '0');

    int selection = -1;
    int count = 0;
    DeviceRecord record;
    // Verbose mode makes the status carry the CurSelDev tag.
    w.MessageMode = Verbose;
    // A selection returns 0 and fills in the row index, the row count and that row's record.
    EXPECT_EQ(w.CurSelDev(selection, count, record), 0u);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(record.MacAddr, "02:00:00:00:00:12");
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Device Is QV POE Clock!");

    list.setCurrentRow(2);
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Unknown Device!");
    EXPECT_EQ(w.SelectedDeviceKind, '?');

    list.clearSelection();  // a click outside the rows
    // With no selection, CurSelDev returns 0xFFFF and sets selection to -1, and the status keeps
    // its last text.
    EXPECT_EQ(w.CurSelDev(selection, count, record), 0xFFFFu);
    EXPECT_EQ(selection, -1);
    EXPECT_EQ(Status(), "<REReVurudovIva::CurSelDev()> Unknown Device!") << "no report without a selection";
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(ScanTest, controlCharactersInValuesNeverShiftRowsAgainstRecords)
{
    REReVurudovIva& w = InitialisedWindow();
    DeviceRecord lobby = Clock("11");
    lobby.DevName = "Lobby\nEast";
    lobby.SerialNum = "QV\r11";
    lobby.FirmWareVer = "2.07\t\x01";
    DeviceRecord hall = Clock("12");
    hall.DevName = "Hall";
    DeviceRecord gym = Clock("13");
    gym.DevName = "Gym";
    for (const DeviceRecord& r : {lobby, hall, gym})
        w.AddDevice(r);
    w.FillDeviceRows();

    Log& list = w.DeviceListBox();
    ASSERT_EQ(list.count(), 3) << "one row per record";
    // Each control character shows as one space: "\n" and "\r" each become a space, and
    // "2.07\t\x01" becomes "2.07" plus two spaces. No value can therefore add a field or a line to
    // its row.
    EXPECT_EQ(list.RowText(0), "ZIZIZAduza\t10.77.0.11:10004\t" + lobby.MacAddr + "\tQV 11\tLobby East\t2.07  \t");
    EXPECT_NE(list.RowText(1).find("\tHall\t"), std::string::npos);
    list.setCurrentRow(1);  // the user clicks "Hall"
    int selection = -1;
    int count = 0;
    DeviceRecord selected;
    // Row 1 maps to the second record, "Hall", because rows and records stay one to one.
    ASSERT_EQ(w.CurSelDev(selection, count, selected), 0u);
    EXPECT_EQ(selected.DevName, "Hall");
    EXPECT_EQ(w.DeviceListCopy()[0].DevName, "Lobby\nEast") << "the record keeps its bytes";
}

TEST_F(ScanTest, aNewScanForgetsTheDevicesOfTheLastOne)
{
    services_.sockets.calls.socket = FailSocket;  // the new scan ends at once
    REReVurudovIva& w = InitialisedWindow();
    w.AddDevice(Clock("11"));
    ASSERT_EQ(w.DeviceListCopy().size(), 1u);
    w.OnButtonScan();
    // The list is emptied as the scan starts, even though this scan then fails at socket creation.
    EXPECT_TRUE(w.DeviceListCopy().empty());
}

TEST_F(ScanTest, scanTickCountsDownAndStopsTheScan)
{
    scripted.Install(services_.sockets.calls);
    REReVurudovIva& w = InitialisedWindow();
    w.MainTimer().Stop();
    w.OnButtonScan();
    const Scanner& scanner = w.ScanEngine();
    ASSERT_TRUE(w.ScanRunning());
    // A new scan starts with the countdown full.
    EXPECT_EQ(scanner.Countdown(), Scanner::kCountdownTicks);
    for (int tick = 0; tick < Scanner::kCountdownTicks - 1; ++tick)
        w.OnTimer(W::kMainTimerId);
    // After kCountdownTicks - 1 ticks, one tick remains and the scan still runs.
    EXPECT_EQ(scanner.Countdown(), 1);
    EXPECT_TRUE(w.ScanRunning());
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(scanner.Countdown(), 0);
    EXPECT_FALSE(w.ScanRunning());
    EXPECT_EQ(scanner.State(), ScanState::Ended);
    // A tick after the end neither wraps the countdown below zero nor restarts the scan.
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(scanner.Countdown(), 0) << "a countdown at zero counts no further";
    EXPECT_EQ(scanner.State(), ScanState::Ended);
}

TEST_F(ScanTest, requestGoesOutOfEveryInterfaceThatCanBroadcastAndAFailedOneCostsOnlyItself)
{
    // lo is listed twice (two addresses), gone0 has vanished since it was listed, ppp0
    // cannot broadcast.
    services_.host.interfaces = {{"lo", 0x7F000001u, true, 0xFF000000u},
                                 {"gone0", 0x0A090909u, true, 0xFFFFFF00u},
                                 {"ppp0", 0x0A080808u, false, 0xFFFFFFFFu},
                                 {"lo", 0x7F000002u, true, 0xFF000000u}};
    REReVurudovIva& w = ScanScripted();
    ASSERT_FALSE(w.ScanRunning());

    // lo is listed twice but sent on once, gone0 failed, and ppp0 was skipped because it cannot
    // broadcast.
    ASSERT_EQ(scripted.sent.size(), 1u) << "once per interface";
    EXPECT_EQ(scripted.sent[0].to, "255.255.255.255:10004");
    EXPECT_EQ(scripted.sent[0].interfaceIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(scripted.sent[0].bytes, BuildDiscoveryRequest("ZEVuzUradaz"));
    const std::vector<std::string> lines = LogLines();
    // The three send lines follow the nine lines logged before them.
    const std::vector<std::string> sendLines(lines.begin() + 9, lines.begin() + 12);
    EXPECT_EQ(sendLines, (std::vector<std::string>{"Send Discovery Packet Failed On gone0: No such device!",
                                                   "Sent Discovery Packet Ok!", "Discovery Packet Sent On: lo"}));
    EXPECT_TRUE(services_.boxes.boxes.empty()) << "a failed interface is logged, not boxed";
    EXPECT_EQ(Progress(), "SUCCESS!");

    // Without an interface that can broadcast, the send fails as a failed send does.
    for (const bool failList : {false, true}) {
        DestroyWindow();
        std::filesystem::remove("QVPcUtility.Log");
        services_.boxes.boxes.clear();
        services_.host.interfaces = {{"ppp0", 0x0A080808u, false, 0xFFFFFFFFu}};
        services_.host.failInterfaces = failList;
        InitialisedWindow().OnButtonScan();
        ASSERT_TRUE(WaitForScanEnd());
        // The hooks from the first scan stay installed, so the count still holds only its one
        // datagram.
        EXPECT_EQ(scripted.sent.size(), 1u) << "nothing more sent";
        const std::vector<std::string> failed = LogLines();
        ASSERT_GE(failed.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(failed.end() - 3, failed.end()),
                  (std::vector<std::string>{"Send Discovery Packet Failed!", "FAILURE!", "Scan Complete!"}));
        EXPECT_EQ(failed[failed.size() - 4], "Set Socket Option RECEIVE TIMEOUT Ok!") << "no interface was tried";
        ASSERT_EQ(services_.boxes.boxes.size(), 1u);
        EXPECT_EQ(services_.boxes.boxes[0].text, "Send Discovery Packet Failed!");
    }
}

TEST_F(ScanTest, eachRecordKeepsTheInterfaceItsAnswerCameInOnAndARepeatFromAnotherIsDropped)
{
    scripted.datagrams = {
        Response("02:00:00:00:00:01", "On lo"),
        Response("02:00:00:00:00:02", "To lo's address"),
        Response("02:00:00:00:00:03", "Elsewhere"),
        Response("02:00:00:00:00:01", "Same clock, another interface"),
    };
    const unsigned lo = if_nametoindex("lo");
    constexpr unsigned kNoSuchIndex = 99999;
    // The first arrival names lo by index. The second names an unknown index but the local address
    // of the fixture's lo entry. The third matches neither. The fourth only repeats a MAC.
    scripted.arrivals = {{lo, 0x7F000001u}, {kNoSuchIndex, 0x7F000001u}, {kNoSuchIndex, 0x0A090909u}, {kNoSuchIndex, 0}};
    REReVurudovIva& w = ScanScripted();
    ASSERT_FALSE(w.ScanRunning());

    const std::vector<DeviceRecord> records = w.DeviceListCopy();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Interface, "lo") << "the interface it came in on";
    EXPECT_EQ(records[1].Interface, "lo") << "the interface whose address it was sent to";
    EXPECT_EQ(records[2].Interface, "") << "neither: the routing table decides later";
    EXPECT_EQ(records[0].DevName, "On lo") << "one row for the clock heard twice";
    EXPECT_EQ(w.DeviceListBox().count(), 3);
}

TEST_F(ScanTest, aScanWithNoAnswersEndsAtItsCountdownOrWhenTheWindowCloses)
{
    // Nothing waits in a receive: the countdown's last tick, or the window's close, ends the
    // scan at once, with its reports.
    for (const bool closeMidScan : {false, true}) {
        DestroyWindow();
        std::filesystem::remove("QVPcUtility.Log");
        // Reinstalled each pass, so the new window's scan again takes its sockets from a datagram
        // pair.
        scripted.Install(services_.sockets.calls);
        REReVurudovIva& w = InitialisedWindow();
        w.MainTimer().Stop();  // the test ticks itself
        w.OnButtonScan();
        ASSERT_TRUE(w.ScanRunning());
        if (closeMidScan) {
            // Closing the window mid-scan still logs the scan's count and its completion.
            DestroyWindow();
        } else {
            for (int tick = 0; tick < Scanner::kCountdownTicks; ++tick)
                w.OnTimer(W::kMainTimerId);
            EXPECT_FALSE(w.ScanRunning());
        }
        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[lines.size() - 3], "Found 0 Devices!") << (closeMidScan ? "closing" : "countdown");
        EXPECT_EQ(lines.back(), "Scan Complete!");
    }
}

TEST_F(ScanTest, scanEndsAfterAFailedStartUpStep)
{
    scripted.Install(services_.sockets.calls);
    // failStart makes OnInitDialog return false; the scan is still run afterwards.
    services_.host.failStart = true;
    REReVurudovIva& w = Window();
    EXPECT_FALSE(w.OnInitDialog());
    w.OnButtonScan();
    // MainTimer runs on its own here: its 100 ticks end the scan.
    ASSERT_TRUE(WaitForScanEnd());
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Scan Complete!");
    // A failed start-up step still lets the scan end with "SUCCESS!".
    EXPECT_EQ(Progress(), "SUCCESS!");
}
