// ReBoot offscreen: the datagram socket's calls go to recording stand-ins; the datagram is
// recorded, never sent.
#include "monitor/CMonitorDlg.h"

#include "platform/MessageBoxes.h"
#include "platform/SocketApi.h"
#include "protocol/RebootPacket.h"
#include "tests/monitor/FakeMainWindowLink.h"
#include "tests/support/SentDatagram.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DatagramScript {
    bool failSocket = false;
    int failOption = -1;  // SO_BROADCAST or SO_RCVTIMEO fails
    enum class Send { Whole, Short, Error } send = Send::Whole;

    std::vector<int> opened;
    std::vector<int> closed;
    std::vector<int> options;  // SO_BROADCAST, SO_RCVTIMEO in the order set
    int broadcast = -1;
    timeval receiveTimeout{};
    std::vector<std::string> datagrams;  // "address:port" then the bytes
    std::vector<SentDatagram> sentThrough;  // by sendmsg, out of a named interface
};

DatagramScript* script = nullptr;

int RecordingSocket(int domain, int type, int protocol)
{
    if (script->failSocket) {
        errno = EMFILE;
        return -1;
    }
    const int fd = ::socket(domain, type, protocol);
    script->opened.push_back(fd);
    return fd;
}

int RecordingSetsockopt(int fd, int level, int option, const void* value, socklen_t length)
{
    script->options.push_back(option);
    if (option == script->failOption) {
        errno = ENOPROTOOPT;
        return -1;
    }
    if (option == SO_BROADCAST)
        script->broadcast = *static_cast<const int*>(value);
    if (option == SO_RCVTIMEO)
        script->receiveTimeout = *static_cast<const timeval*>(value);
    return ::setsockopt(fd, level, option, value, length);
}

ssize_t RecordingSendto(int, const void* data, size_t length, int, const sockaddr* to, socklen_t)
{
    const auto* in = reinterpret_cast<const sockaddr_in*>(to);
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
    script->datagrams.push_back(std::string(address) + ":" + std::to_string(ntohs(in->sin_port)));
    script->datagrams.emplace_back(static_cast<const char*>(data), length);
    switch (script->send) {
    case DatagramScript::Send::Whole:
        return static_cast<ssize_t>(length);
    case DatagramScript::Send::Short:
        return static_cast<ssize_t>(length) - 1;
    case DatagramScript::Send::Error:
        break;
    }
    errno = ENETUNREACH;
    return -1;
}

ssize_t RecordingSendmsg(int, const msghdr* message, int)
{
    script->sentThrough.push_back(DecodeSendmsg(message));
    return static_cast<ssize_t>(script->sentThrough.back().bytes.size());
}

int RecordingClose(int fd)
{
    script->closed.push_back(fd);
    return ::close(fd);
}

int ConnectUnderWay(int, const sockaddr*, socklen_t)
{
    errno = EINPROGRESS;
    return -1;
}

SelectedDeviceFields Clock()
{
    SelectedDeviceFields f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = "02:00:00:00:00:0B";
    f.SerialNum = "100000011";
    f.DevName = "Lobby";
    f.CMDPort = "30998";
    return f;
}

class Reboot : public testing::Test {
protected:
    void SetUp() override
    {
        script = &sockets;
        SocketApi& api = socketApi();
        api.socket = RecordingSocket;
        api.setsockopt = RecordingSetsockopt;
        api.sendto = RecordingSendto;
        api.sendmsg = RecordingSendmsg;
        api.close = RecordingClose;
        api.connect = ConnectUnderWay;
        link.device = Clock();
        dlg = std::make_unique<CMonitorDlg>(services.services(), link);
    }

    void TearDown() override
    {
        dlg.reset();
        script = nullptr;
    }

    void Open()
    {
        dlg->show();
        ASSERT_TRUE(dlg->isVisible());
        // Only the datagram socket's calls from here on.
        sockets = DatagramScript{};
    }

    void ClickReBoot() { static_cast<QAbstractButton*>(dlg->Control(MonitorId::ReBoot))->click(); }

    DatagramScript sockets;
    ScopedSocketApi restore_;
    TestServices services;
    FakeMainWindowLink link;
    std::unique_ptr<CMonitorDlg> dlg;
};

TEST_F(Reboot, broadcastsTheReBootPacketWithoutAConnectionAndCloses)
{
    Open();
    ASSERT_TRUE(dlg->Control(MonitorId::ReBoot)->isEnabled());
    dlg->QueryState().periodic = true;
    ClickReBoot();
    EXPECT_EQ(sockets.datagrams, (std::vector<std::string>{"255.255.255.255:10004", BuildReBootPacket(Clock())}));
    EXPECT_EQ(sockets.options, (std::vector<int>{SO_BROADCAST, SO_RCVTIMEO}));
    EXPECT_EQ(sockets.broadcast, 1);
    EXPECT_EQ(sockets.receiveTimeout.tv_sec, 5);
    EXPECT_EQ(sockets.receiveTimeout.tv_usec, 0);
    EXPECT_EQ(sockets.closed, sockets.opened);
    EXPECT_EQ(link.log.back(), "ReBoot Command Successful!");
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.deviceRebooted);
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(Reboot, goesToTheBroadcastAddressAndClosesTheConnectionWhenTheClocksAddressIsKnown)
{
    link.device.IPAddr = "10.77.0.11";
    link.mode = Verbose;
    Open();
    ASSERT_NE(dlg->Connection().openFlag, 0u);
    const int tcp = static_cast<int>(dlg->Connection().openFlag);
    ClickReBoot();
    ASSERT_EQ(sockets.datagrams.size(), 2u);
    EXPECT_EQ(sockets.datagrams[0], "255.255.255.255:10004");
    ASSERT_EQ(sockets.opened.size(), 1u);
    EXPECT_EQ(sockets.closed, (std::vector<int>{sockets.opened[0], tcp}));
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_EQ(link.log.back(), "<CMonitorDlg::DoReBoot()> ReBoot Command Successful!");
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Reboot, goesOutOfTheInterfaceTheDeviceAnsweredOn)
{
    link.device.Interface = "lo";  // exists wherever the test runs
    Open();
    ClickReBoot();
    EXPECT_TRUE(sockets.datagrams.empty()) << "not through the routing table";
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
    EXPECT_TRUE(link.deviceRebooted);
    EXPECT_EQ(sockets.closed, sockets.opened);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Reboot, socketFailuresShowTheirBoxAndTheMonitorClosesInEveryCase)
{
    const struct {
        const char* name;
        bool failSocket;
        int failOption;
        DatagramScript::Send send;
        const char* box;
        size_t datagrams;
        bool rebooted;
    } rows[] = {
        {"create", true, -1, DatagramScript::Send::Whole, "Create Socket Failed!", 0, false},
        {"broadcast", false, SO_BROADCAST, DatagramScript::Send::Whole, "setsockopt() SO_BROADCAST Failed!", 0, false},
        {"time-out", false, SO_RCVTIMEO, DatagramScript::Send::Whole, "setsockopt() SO_RCVTIMEO Failed!", 0, false},
        {"short send", false, -1, DatagramScript::Send::Short, "send() Failed!", 2, true},
        {"send error", false, -1, DatagramScript::Send::Error, "send() Failed!", 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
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
        EXPECT_EQ(sockets.datagrams.size(), row.datagrams);
        EXPECT_EQ(sockets.closed, sockets.opened);
        EXPECT_EQ(link.deviceRebooted, row.rebooted);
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
