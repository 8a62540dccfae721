// ReBoot offscreen: the datagram socket's calls go to recording stand-ins; the datagram is
// recorded, never sent.
#include "monitor/CMonitorDlg.h"

#include "platform/widgets/MessageBoxes.h"
#include "protocol/RebootPacket.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/RecordingDatagramSockets.h"
#include "tests/support/SocketStandIns.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Builds the device every test here reboots. The tests also build their expected datagram with
// BuildReBootPacket(Clock()), so the monitor's device and the expected bytes come from the same
// fields. IPAddr and Interface are left unset; tests that need them set them on link.device before
// Open.
DeviceRecord Clock()
{
    DeviceRecord f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = "02:00:00:00:00:0B";
    f.SerialNum = "100000011";
    f.DevName = "Lobby";
    f.CMDPort = "30998";
    return f;
}

class Reboot : public MonitorFixture {
protected:
    void SetUp() override
    {
        RecordDatagramSockets(services.sockets.calls, sockets);
        services.sockets.calls.connect = ConnectUnderWay;
        link.device = Clock();
        MakeMonitor();
    }

    void Open()
    {
        // ASSERT_TRUE inside a helper only leaves Open, not the calling test. If it fails, the
        // record below is also not reset.
        OpenMonitor();
        ASSERT_TRUE(dlg->isVisible());
        // Only the datagram socket's calls from here on.
        sockets = DatagramRecord{};
    }

    void ClickReBoot() { Click(MonitorId::ReBoot); }

    DatagramRecord sockets;
};

TEST_F(Reboot, broadcastsTheReBootPacketWithoutAConnectionAndCloses)
{
    Open();
    ASSERT_TRUE(dlg->Control(MonitorId::ReBoot)->isEnabled());
    // Set to true beforehand so the expectation at the end shows that ReBoot clears the periodic
    // query.
    dlg->QueryState().periodic = true;
    ClickReBoot();
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_EQ(sockets.sent[0].to, "255.255.255.255:10004");
    EXPECT_EQ(sockets.sent[0].bytes, BuildReBootPacket(Clock()));
    // The order matters: broadcast is enabled first, then the five-second receive time-out.
    EXPECT_EQ(sockets.options, (std::vector<int>{SO_BROADCAST, SO_RCVTIMEO}));
    EXPECT_EQ(sockets.broadcast, 1);
    EXPECT_EQ(sockets.receiveTimeout.tv_sec, 5);
    EXPECT_EQ(sockets.receiveTimeout.tv_usec, 0);
    // Comparing whole vectors checks that each opened descriptor was closed, in the order it was
    // opened.
    EXPECT_EQ(sockets.closed, sockets.opened);
    EXPECT_EQ(link.log.back(), "ReBoot Command Successful!");
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.deviceRebooted);
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// A known address makes OpenMonitor open a connection, but the reboot still goes to the broadcast
// address. The connection's descriptor, kept in openFlag, is closed after the datagram socket, and
// openFlag returns to 0. Verbose mode prefixes the log line with the method's tag.
TEST_F(Reboot, goesToTheBroadcastAddressAndClosesTheConnectionWhenTheClocksAddressIsKnown)
{
    link.device.IPAddr = "10.77.0.11";
    link.mode = Verbose;
    Open();
    ASSERT_NE(dlg->Connection().openFlag, 0u);
    const int tcp = static_cast<int>(dlg->Connection().openFlag);
    ClickReBoot();
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_EQ(sockets.sent[0].to, "255.255.255.255:10004");
    ASSERT_EQ(sockets.opened.size(), 1u);
    // Expected close order: the datagram socket first, then the connection opened by Open.
    EXPECT_EQ(sockets.closed, (std::vector<int>{sockets.opened[0], tcp}));
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_EQ(link.log.back(), "<CMonitorDlg::DoReBoot()> ReBoot Command Successful!");
    EXPECT_FALSE(dlg->isVisible());
}

// Setting an interface makes the packet go out through that interface's index (sentThrough)
// instead of plain sent. The second half reopens the same fixture after the first reboot closed
// the monitor.
TEST_F(Reboot, goesOutOfTheInterfaceTheDeviceAnsweredOn)
{
    link.device.Interface = "lo";  // exists wherever the test runs
    Open();
    ClickReBoot();
    EXPECT_TRUE(sockets.sent.empty()) << "not through the routing table";
    ASSERT_EQ(sockets.sentThrough.size(), 1u);
    EXPECT_EQ(sockets.sentThrough[0].to, "255.255.255.255:10004");
    EXPECT_EQ(sockets.sentThrough[0].interfaceIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(sockets.sentThrough[0].bytes, BuildReBootPacket(Clock()));
    EXPECT_EQ(link.log.back(), "ReBoot Command Successful!");
    EXPECT_TRUE(link.deviceRebooted);

    // An interface that has gone since the scan fails the send like any other send error.
    link.device.Interface = "gone0";
    link.deviceRebooted = false;
    Open();
    ClickReBoot();
    EXPECT_TRUE(sockets.sentThrough.empty());
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "send() Failed!");
    // The device is marked rebooted even though this send failed, just as for the short send and
    // send error rows below.
    EXPECT_TRUE(link.deviceRebooted);
    EXPECT_EQ(sockets.closed, sockets.opened);
    EXPECT_FALSE(dlg->isVisible());
}

// Each row makes one step fail. Failures before the send leave nothing sent and the device not
// rebooted. Send failures still record one datagram and mark the device rebooted. In every row the
// box is owned by the dialog, the log holds only the initial line, and the monitor closes as
// Accepted.
TEST_F(Reboot, socketFailuresShowTheirBoxAndTheMonitorClosesInEveryCase)
{
    const struct {
        const char* name;
        bool failSocket;
        int failOption;
        DatagramRecord::Send send;
        const char* box;
        size_t sent;
        bool rebooted;
    } rows[] = {
        {"create", true, -1, DatagramRecord::Send::Whole, "Create Socket Failed!", 0, false},
        {"broadcast", false, SO_BROADCAST, DatagramRecord::Send::Whole, "setsockopt() SO_BROADCAST Failed!", 0, false},
        {"time-out", false, SO_RCVTIMEO, DatagramRecord::Send::Whole, "setsockopt() SO_RCVTIMEO Failed!", 0, false},
        {"short send", false, -1, DatagramRecord::Send::Short, "send() Failed!", 1, true},
        {"send error", false, -1, DatagramRecord::Send::Error, "send() Failed!", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture lives across rows, so the state each row checks is reset here.
        link.deviceRebooted = false;
        link.log.clear();
        services.boxes.boxes.clear();
        Open();
        sockets.failSocket = row.failSocket;
        sockets.failOption = row.failOption;
        sockets.send = row.send;
        ClickReBoot();
        ASSERT_EQ(services.boxes.boxes.size(), 1u);
        EXPECT_EQ(services.boxes.boxes[0].text, row.box);
        EXPECT_EQ(services.boxes.boxes[0].caption, "SOCKET ERROR!");
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_EQ(services.boxes.boxes[0].owner, dlg.get());
        EXPECT_EQ(sockets.sent.size(), row.sent);
        EXPECT_EQ(sockets.closed, sockets.opened);
        EXPECT_EQ(link.deviceRebooted, row.rebooted);
        // A failure writes no log line of its own; it shows only the box.
        EXPECT_EQ(link.log, std::vector<std::string>{"Ready!"});
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
