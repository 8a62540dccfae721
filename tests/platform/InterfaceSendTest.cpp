// Sending out of a named interface, in the two-segment lab: the datagram crosses the link of
// that interface only, with or without a default route, and without any privilege.
#include "platform/core/PosixDatagramSocket.h"
#include "platform/core/NetInterfaces.h"
#include "sim/LabGuard.h"
#include "tests/support/SimProcess.h"

#include <linux/capability.h>
#include <net/if.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

constexpr uint32_t kPcSegment1 = 0x0A4D0001u;  // 10.77.0.1 on lan0
constexpr uint32_t kPcSegment2 = 0x0A4D8001u;  // 10.77.128.1 on lan2
// Limit for each run of the ip program, both here and in TearDown.
constexpr std::chrono::milliseconds kRunLimit{10000};
// IsRequest matches a log entry only when its bytes equal this whole text, so both the sends and
// every log count rest on it.
const std::string kRequest = "<XML>\n<PacketType>Request</PacketType>\n<VendorName>Velorand</VendorName>\n"
                             "<ProductName>ZEVuzUradaz</ProductName>\n</XML>\n";

void Ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Prepends the program name and fails with its standard error text when the exit code is not
    // 0.
    const ProgramResult r = RunProgram(argv, kRunLimit);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The Request this test broadcasts, as a segment's simulator logs it.
bool IsRequest(const SimLogEntry& e)
{
    return e.bytes == kRequest;
}

// Puts back what a test changed in the lab, whether it passed or not.
class LabState : public testing::Test {
protected:
    void TearDown() override
    {
        // Runs after every test of both fixtures; the address deletions ignore their results
        // because only the listing test adds those addresses.
        RestoreTwoSegmentLab();
        for (const char* address : {"10.77.128.3/17", "10.77.128.4/17"})
            RunProgram({"ip", "addr", "del", address, "dev", "lan2"}, kRunLimit);
    }
};

class InterfaceSend : public LabState {
protected:
    void SetUp() override
    {
        // One simulated clock on each segment; the tests tell the segments apart by which
        // simulator logged the Request.
        ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "1"}));
        ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "1", "--seed", "2"}));
        ASSERT_TRUE(socket_.Create());
        ASSERT_TRUE(socket_.SetBroadcast(true));
        // ReceiveFrom gives up after this time, so a missing answer fails the assertion in
        // ExpectAnswer instead of hanging.
        ASSERT_TRUE(socket_.SetReceiveTimeout(static_cast<int>(kArrivalLimit.count())));
        // Needed for ReceiveFrom to fill in the arrival's interface index and local address.
        ASSERT_TRUE(socket_.SetPacketInfo(true));
    }

    int Broadcast(const std::string& interfaceName)
    {
        // Limited broadcast to port 10004, pinned to the named interface; returns the bytes sent,
        // or -1 with LastError set.
        return socket_.SendToThrough(kRequest.data(), static_cast<int>(kRequest.size()), "255.255.255.255", 10004,
                                     interfaceName);
    }

    // Waits for the one answer and checks where it came from and arrived.
    void ExpectAnswer(uint32_t clock, const char* interfaceName, uint32_t pcAddress)
    {
        char buffer[2048];
        uint32_t from = 0;
        DatagramArrival arrival;
        // from receives the sender in host order, to be compared with the clock address the caller
        // expects.
        ASSERT_GT(socket_.ReceiveFrom(buffer, sizeof buffer, &from, nullptr, &arrival), 0) << socket_.LastError();
        EXPECT_EQ(from, clock);
        EXPECT_EQ(arrival.interfaceIndex, if_nametoindex(interfaceName));
        EXPECT_EQ(arrival.localAddress, pcAddress);
    }

    SimProcess one_;
    SimProcess two_;
    PosixDatagramSocket socket_;
};

TEST_F(InterfaceSend, broadcastLeavesThroughTheNamedInterfaceOnly)
{
    ASSERT_EQ(Broadcast("lan2"), static_cast<int>(kRequest.size()));
    ExpectAnswer(0x0A4D800Bu, "lan2", kPcSegment2);
    EXPECT_EQ(two_.CountLog(IsRequest), 1u);
    EXPECT_EQ(one_.CountLog(IsRequest), 0u);

    ASSERT_EQ(Broadcast("lan0"), static_cast<int>(kRequest.size()));
    ExpectAnswer(0x0A4D000Bu, "lan0", kPcSegment1);
    // Log counts are cumulative over the test: segment 2 still holds only the first Request.
    EXPECT_EQ(one_.CountLog(IsRequest), 1u);
    EXPECT_EQ(two_.CountLog(IsRequest), 1u);
}

TEST_F(InterfaceSend, withoutADefaultRouteTheNamedInterfaceStillBroadcasts)
{
    // TearDown restores the default route.
    Ip({"route", "del", "default"});
    EXPECT_EQ(socket_.SendTo(kRequest.data(), static_cast<int>(kRequest.size()), "255.255.255.255", 10004), -1);
    EXPECT_EQ(socket_.LastError(), ENETUNREACH) << "the routing table alone knows no way";
    // An empty name pins no interface, so it fails just like SendTo.
    EXPECT_EQ(Broadcast(""), -1) << "an empty name leaves it to the routing table";

    ASSERT_EQ(Broadcast("lan2"), static_cast<int>(kRequest.size()));
    ExpectAnswer(0x0A4D800Bu, "lan2", kPcSegment2);
    EXPECT_EQ(two_.CountLog(IsRequest), 1u);
}

TEST_F(InterfaceSend, needsNoPrivilege)
{
    // The privilege drop happens in a child so that the test process keeps its own; the child
    // sends through the socket it inherited from SetUp.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Become an ordinary user where that user exists (not inside a user namespace that
        // maps root only), drop every capability, then send.
        if (setgid(65534) == 0)
            (void)!setuid(65534);
        // Version 3 takes two data words; pid 0 means the calling process, and the zeroed words
        // clear the effective, permitted and inheritable sets.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        if (syscall(SYS_capset, &header, none) != 0)
            _exit(10);
        // Confirms from the kernel's own report that no effective capability is left before the
        // send is made.
        std::ifstream status("/proc/self/status");
        std::string line;
        bool dropped = false;
        while (std::getline(status, line))
            dropped = dropped || line == "CapEff:\t0000000000000000";
        if (!dropped)
            _exit(11);
        // _exit leaves the child without running atexit handlers or the parent's gtest teardown.
        _exit(Broadcast("lan2") == static_cast<int>(kRequest.size()) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: capset failed, 11: capabilities left, 12: the send failed";
    // Waits for the entry instead of counting at once, since the child's datagram may not yet be
    // logged when the child exits.
    EXPECT_EQ(two_.WaitForLog(IsRequest, 1).size(), 1u);
    EXPECT_EQ(one_.CountLog(IsRequest), 0u);
}

TEST_F(InterfaceSend, anInterfaceThatIsGoneOrDownFailsAlone)
{
    // An unknown interface name fails with ENODEV.
    EXPECT_EQ(Broadcast("gone0"), -1);
    EXPECT_EQ(socket_.LastError(), ENODEV);

    Ip({"link", "set", "lan2", "down"});
    EXPECT_EQ(Broadcast("lan2"), -1);
    EXPECT_EQ(socket_.LastError(), ENETUNREACH);

    // The earlier failures leave the socket usable.
    ASSERT_EQ(Broadcast("lan0"), static_cast<int>(kRequest.size())) << "the socket goes on working";
    ExpectAnswer(0x0A4D000Bu, "lan0", kPcSegment1);
    EXPECT_EQ(two_.CountLog(IsRequest), 0u);
}

TEST_F(LabState, listsTheInterfacesThatAreUpEachBroadcastOnceWithItsFirstAddress)
{
    std::vector<NetInterface> listed;
    ASSERT_TRUE(ListIpv4Interfaces(listed));
    ASSERT_EQ(listed.size(), 2u) << "lo is left out";
    EXPECT_EQ(listed[0].name, "lan0");
    EXPECT_EQ(listed[0].address, kPcSegment1);
    EXPECT_EQ(listed[1].name, "lan2");
    EXPECT_EQ(listed[1].address, kPcSegment2);
    EXPECT_TRUE(listed[0].broadcast && listed[1].broadcast);

    // A second address, and one with a label: the same interface.
    Ip({"addr", "add", "10.77.128.3/17", "dev", "lan2"});
    // A labelled address is listed under its interface name, lan2, not under the label.
    Ip({"addr", "add", "10.77.128.4/17", "dev", "lan2", "label", "lan2:1"});
    ASSERT_TRUE(ListIpv4Interfaces(listed));
    std::vector<std::string> names;
    for (const NetInterface& i : listed)
        names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"lan0", "lan2", "lan2", "lan2"}));
    // BroadcastInterfaces keeps the first address listed for each name, here lan2's own
    // 10.77.128.1.
    const std::vector<NetInterface> chosen = BroadcastInterfaces(listed);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].name, "lan2");
    EXPECT_EQ(chosen[1].address, kPcSegment2);

    // An interface that is down is not listed.
    Ip({"link", "set", "lan0", "down"});
    ASSERT_TRUE(ListIpv4Interfaces(listed));
    ASSERT_FALSE(listed.empty());
    for (const NetInterface& i : listed)
        EXPECT_NE(i.name, "lan0");
}

TEST(NetInterfaces, broadcastGoesOutOnlyWhereTheInterfaceCanBroadcast)
{
    const std::vector<NetInterface> listed{{"ppp0", 0x0A000001u, false}, {"eth0", 0xC0A80102u, true},
                                           {"wlan0", 0xC0A80202u, true}, {"eth0", 0xC0A80103u, true},
                                           {"", 0x0A000002u, true}};
    const std::vector<NetInterface> chosen = BroadcastInterfaces(listed);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].name, "eth0");
    EXPECT_EQ(chosen[0].address, 0xC0A80102u);
    EXPECT_EQ(chosen[1].name, "wlan0");
}

}  // namespace

int main(int argc, char** argv)
{
    // Called before gtest sees the arguments, with the program's own path.
    RequireNetworkLab(argv[0]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
