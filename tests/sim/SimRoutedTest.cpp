// The routed lab: the PC's own segment (subnet 0) and two clock subnets behind a router that
// forwards unicast, forwards a directed broadcast into subnet 1 only, and never a limited
// broadcast.
#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"
#include "sim/LabGuard.h"
#include "tests/sim/SimWire.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Longer than the wait of the single-segment tests, as up to 100 answers must cross the router.
constexpr Ms kQuiet{400};
// A short restart keeps the move test below quick.
constexpr Ms kRestart{300};
// Limit for each helper program run with RunProgram.
constexpr std::chrono::milliseconds kRunLimit{10000};
// Each routed subnet gets 100 clocks. Tests address clock 1 and clock 100 as the first and last.
constexpr int kClocksPerSubnet = 100;
constexpr uint16_t kCommandPort = 30998;
// The PC's address, which the clocks log as their peer because the router forwards without
// rewriting.
const std::string kPc = "10.77.0.1";

// Addresses of clocks 1..count of `subnet`; empty when count is 0 or less.
std::set<std::string> SubnetClocks(int subnet, int count)
{
    std::set<std::string> addresses;
    for (int n = 1; n <= count; ++n)
        addresses.insert(SubnetClockAddress(subnet, n));
    return addresses;
}

// Drops ":port"; an endpoint with no colon comes back whole, since find gives npos.
std::string Host(const std::string& endpoint)
{
    return endpoint.substr(0, endpoint.find(':'));
}

// An unset variable gives an empty string, which the tests assert against.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// 100 clocks on each subnet behind the router, two on the PC's own segment.
class SimRouted : public testing::Test {
protected:
    // Must run in the routed lab's PC namespace. Three sims start: two clocks on the PC's own
    // subnet 0, and 100 on each of subnets 1 and 2.
    void SetUp() override
    {
        ASSERT_EQ(NetworkLabPlace(), LabPlace::RoutedPc);
        const std::string clocks = std::to_string(kClocksPerSubnet);
        const std::string restart = std::to_string(kRestart.count());
        ASSERT_TRUE(local_.Start({"--subnet", "0", "--clocks", "2", "--seed", "3"}));
        ASSERT_TRUE(one_.Start({"--subnet", "1", "--clocks", clocks, "--restart-ms", restart}));
        ASSERT_TRUE(two_.Start({"--subnet", "2", "--clocks", clocks, "--seed", "2", "--restart-ms", restart}));
    }

    // Any value but 1 gives subnet 2's sim, including 0; callers pass only 1 or 2.
    SimProcess& Subnet(int subnet) { return subnet == 1 ? one_ : two_; }

    SimProcess local_;
    SimProcess one_;
    SimProcess two_;
    UdpProbe probe_;
};

TEST_F(SimRouted, unicastRequestCrossesTheRouterAndIsAnsweredFromTheClocksAddress)
{
    // The first and last clock of each routed subnet, each with its subnet's gateway.
    const struct {
        int subnet;
        int clock;
        const char* gateway;
    } cases[] = {{1, 1, "10.77.32.1"}, {1, kClocksPerSubnet, "10.77.32.1"}, {2, 1, "10.77.48.1"},
                 {2, kClocksPerSubnet, "10.77.48.1"}};
    for (const auto& c : cases) {
        const std::string address = SubnetClockAddress(c.subnet, c.clock);
        SCOPED_TRACE(address);
        ASSERT_TRUE(probe_.SendTo(address, RequestPacket()));
        const std::vector<Datagram> answers = probe_.ReceiveAtLeast(1, kQuiet);
        ASSERT_EQ(Senders(answers), std::set<std::string>{address});
        EXPECT_EQ(answers.front().port, 10004);
        EXPECT_TRUE(IsValidClockResponse(answers.front().bytes)) << answers.front().bytes;
        EXPECT_EQ(LineTag(answers.front().bytes, "IPAddr"), address);
        EXPECT_EQ(LineTag(answers.front().bytes, "SubnetMask"), "255.255.240.0");
        EXPECT_EQ(LineTag(answers.front().bytes, "Gateway"), c.gateway);
    }
    // The router forwards without rewriting: the clocks see the PC's own address.
    for (int subnet : {1, 2}) {
        std::set<std::string> locals;
        // Every packet logged on subnets 1 and 2 came from the PC, and arrived only at the first
        // or last clock's port 10004.
        for (const SimLogEntry& e : Subnet(subnet).Log()) {
            EXPECT_EQ(Host(e.peer), kPc);
            locals.insert(e.local);
        }
        EXPECT_EQ(locals, (std::set<std::string>{SubnetClockAddress(subnet, 1) + ":10004",
                                                 SubnetClockAddress(subnet, kClocksPerSubnet) + ":10004"}));
    }
    EXPECT_EQ(local_.Log().size(), 0u) << "nothing of this reached the PC's own segment";
}

TEST_F(SimRouted, limitedBroadcastStaysOnThePcsSegment)
{
    ASSERT_TRUE(probe_.Broadcast(RequestPacket()));
    EXPECT_EQ(Senders(probe_.ReceiveAtLeast(2, kQuiet)), SubnetClocks(0, 2));
    // The sim logs the broadcast once, even though both of its clocks answered it.
    EXPECT_EQ(local_.CountLog(PacketOfType("Request")), 1u);
    EXPECT_EQ(one_.Log().size(), 0u);
    EXPECT_EQ(two_.Log().size(), 0u);
}

TEST_F(SimRouted, directedBroadcastReachesOnlyTheSubnetWhoseRouterForwardsIt)
{
    static_assert(kLabBroadcastSubnet == 1);
    const std::string forwarded = DottedIp(LabSegmentBroadcast(kLabSubnet1));
    const std::string dropped = DottedIp(LabSegmentBroadcast(kLabSubnet2));
    ASSERT_EQ(forwarded, "10.77.47.255");
    ASSERT_TRUE(probe_.SendTo(forwarded, RequestPacket()));
    EXPECT_EQ(Senders(probe_.ReceiveAtLeast(kClocksPerSubnet, kQuiet)), SubnetClocks(1, kClocksPerSubnet));
    const std::vector<SimLogEntry> seen = one_.Log();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Host(seen[0].peer), kPc);
    // The one logged packet was received on the broadcast address itself, and all 100 clocks
    // answered it.
    EXPECT_EQ(seen[0].local, forwarded + ":10004");

    ASSERT_TRUE(probe_.SendTo(dropped, RequestPacket()));
    // Subnet 2's directed broadcast draws no answer within 400 ms.
    EXPECT_TRUE(probe_.ReceiveUntilQuiet(kQuiet).empty());
    EXPECT_EQ(two_.Log().size(), 0u) << "the router dropped it";
    // Subnet 2 is there all the same.
    ASSERT_TRUE(probe_.SendTo(SubnetClockAddress(2, 7), RequestPacket()));
    EXPECT_EQ(Senders(probe_.ReceiveAtLeast(1, kQuiet)), std::set<std::string>{SubnetClockAddress(2, 7)});
    EXPECT_EQ(local_.Log().size(), 0u);
}

TEST_F(SimRouted, commandPortAnswersAcrossTheRouter)
{
    // The last clock of subnet 1 and the first of subnet 2.
    for (const auto& [subnet, clock] : {std::pair{1, kClocksPerSubnet}, std::pair{2, 1}}) {
        const std::string address = SubnetClockAddress(subnet, clock);
        SCOPED_TRACE(address);
        TcpProbe tcp(address, kCommandPort);
        ASSERT_TRUE(tcp.Connected()) << "errno " << tcp.ConnectError();
        ASSERT_TRUE(tcp.Send(MakePacket("ClockQuery", {})));
        EXPECT_NE(tcp.ReceiveAnswer(kQuiet).find("<PacketType>ClockStatus</PacketType>"), std::string::npos);
        const std::vector<SimLogEntry> seen = Subnet(subnet).WaitForLog(PacketOfType("ClockQuery"), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].proto, "tcp");
        EXPECT_EQ(Host(seen[0].peer), kPc);
        EXPECT_EQ(seen[0].local, address + ":30998");
    }
}

TEST_F(SimRouted, aClockMovesOnlyWithinItsSubnetAndIsReachedThereAcrossTheRouter)
{
    const std::string address = SubnetClockAddress(2, 1);
    ASSERT_TRUE(probe_.SendTo(address, RequestPacket()));
    const auto response = probe_.Receive(kArrivalLimit);
    ASSERT_TRUE(response);
    // Keeps subnet 2's mask and gateway with DHCP off, so only the address differs between the two
    // attempts.
    auto change = [&](const std::string& to) {
        return ChangePacket(response->bytes, {{"IPAddr", to},
                                              {"SubnetMask", "255.255.240.0"},
                                              {"Gateway", "10.77.48.1"},
                                              {"DHCP", "Disable"}});
    };

    // Subnet 1's address would put the clock out of reach: refused.
    ASSERT_TRUE(probe_.SendTo(address, change("10.77.32.200")));
    // The refusal shows only in the sim's error output; WaitUntil polls for it.
    EXPECT_TRUE(WaitUntil([&] { return two_.ErrorOutput().find("Change refused: IPAddr") != std::string::npos; }))
        << two_.ErrorOutput();
    ASSERT_TRUE(probe_.SendTo(address, RequestPacket()));
    EXPECT_TRUE(probe_.Receive(kArrivalLimit)) << "still on its address";

    // An address beyond the subnet's first /24.
    const std::string moved = "10.77.59.7";
    ASSERT_TRUE(probe_.SendTo(address, change(moved)));
    // The move restarts the clock; its command port accepting on the new address marks the end of
    // the restart.
    ASSERT_TRUE(WaitUntil([&] { return CommandPortAccepts(moved); })) << "back after its restart";
    ASSERT_TRUE(probe_.SendTo(moved, RequestPacket()));
    const std::vector<Datagram> answers = probe_.ReceiveAtLeast(1, kQuiet);
    ASSERT_EQ(Senders(answers), std::set<std::string>{moved});
    EXPECT_EQ(LineTag(answers.front().bytes, "IPAddr"), moved);
    TcpProbe tcp(moved, kCommandPort);
    EXPECT_TRUE(tcp.Connected()) << "errno " << tcp.ConnectError();
}

TEST_F(SimRouted, aSweepOfASubnetCostsTheRouterOneNeighbourEntry)
{
    // The kernel's neighbour table is shared with the host: one entry per swept address
    // would fill it.
    constexpr uint32_t kFourthRow = 0x0300;  // 10.77.35.0/24
    for (uint32_t host = 1; host <= 254; ++host)
        ASSERT_TRUE(probe_.SendTo(DottedIp(kLabSubnet1.network | kFourthRow | host), RequestPacket()));
    // All 254 Requests reach subnet 1's sim before the router's table is read.
    ASSERT_EQ(one_.WaitForLog(PacketOfType("Request"), 254).size(), 254u);
    const std::string router = "--net=" + Env("QV_NETLAB_ROUTER");
    // Runs `ip` inside the router's network namespace to list its IPv4 neighbours on rt1.
    const ProgramResult neighbours = RunProgram({"nsenter", router, "ip", "-4", "neigh", "show", "dev", "rt1"}, kRunLimit);
    ASSERT_EQ(neighbours.exitCode, 0) << neighbours.err;
    std::istringstream lines(neighbours.out);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);)
        entries.push_back(line);
    // One neighbour line after the whole sweep; its first field must be 10.77.32.2.
    ASSERT_EQ(entries.size(), 1u) << neighbours.out;
    EXPECT_EQ(entries[0].substr(0, entries[0].find(' ')), "10.77.32.2");
}

// Each namespace of the routed lab is the place it claims to be, and only the PC's may run
// the utility.
TEST(SimRoutedLab, eachNamespaceIsItsOwnPlace)
{
    const struct {
        const char* variable;
        LabPlace place;
    } cases[] = {{"QV_NETLAB_ROUTER", LabPlace::Router},
                 {"QV_NETLAB_SUBNET1", LabPlace::Subnet1},
                 {"QV_NETLAB_SUBNET2", LabPlace::Subnet2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const std::string path = Env(c.variable);
        ASSERT_FALSE(path.empty());
        // setns is done in a forked child, so only the child leaves the PC namespace; the parent's
        // place is checked at the end.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes 10 to 13 tell the parent which step failed, as the message below spells
            // out.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
                _exit(10);
            std::string why;
            int code = 0;
            if (NetworkLabPlace() != c.place)
                code = 11;
            else if (InsideNetworkLab(&why))
                code = 12;
            else if (why.find("not the PC's") == std::string::npos)
                code = 13;
            // _exit ends the child without running the test framework's exit handlers.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "code " << WEXITSTATUS(status) << " (10 setns, 11 place, 12 inside, 13 reason)";
    }
    // The parent never left the PC namespace, so it still sees itself there.
    EXPECT_EQ(NetworkLabPlace(), LabPlace::RoutedPc);
    EXPECT_TRUE(InsideNetworkLab());
}

TEST(SimRoutedLab, simulatorRefusesEveryPlaceButItsSubnet)
{
    const std::string sim = SimPath();
    const std::string router = Env("QV_NETLAB_ROUTER");
    const std::string subnet1 = Env("QV_NETLAB_SUBNET1");
    ASSERT_FALSE(router.empty());
    ASSERT_FALSE(subnet1.empty());
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* reason;
    };
    // Each case must exit with code 3, never print "ready", and give the general refusal plus its
    // own reason.
    const Case cases[] = {
        {"no subnet named", {sim, "--clocks", "1"}, "choose a subnet with --subnet 0, 1 or 2"},
        {"a segment named", {sim, "--segment", "1", "--clocks", "1"}, "QV_NETLAB_SEGMENT1 is not set"},
        {"subnet variable unset", {"env", "-u", "QV_NETLAB_SUBNET2", sim, "--subnet", "2", "--clocks", "1"},
         "QV_NETLAB_SUBNET2 is not set"},
        {"the PC's namespace", {"env", "QV_NETLAB_SUBNET2=/proc/self/ns/net", sim, "--subnet", "2", "--clocks", "1"},
         "not the clocks' namespace of subnet 2"},
        {"the other subnet", {"env", "QV_NETLAB_SUBNET2=" + subnet1, sim, "--subnet", "2", "--clocks", "1"},
         "not the clocks' namespace of subnet 2"},
        {"the router", {"env", "QV_NETLAB_SUBNET1=" + router, sim, "--subnet", "1", "--clocks", "1"},
         "not the clocks' namespace of subnet 1"},
        {"subnet 0 in the router", {"nsenter", "--net=" + router, sim, "--subnet", "0", "--clocks", "1"},
         "subnet 0 is the PC's namespace of the routed lab"},
        {"subnet 0 in a subnet", {"nsenter", "--net=" + subnet1, sim, "--subnet", "0", "--clocks", "1"},
         "subnet 0 is the PC's namespace of the routed lab"},
        {"the router, no subnet", {"nsenter", "--net=" + router, sim, "--clocks", "1"},
         "not the PC's namespace of the one-segment lab"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunProgram(c.argv, kRunLimit);
        EXPECT_EQ(r.exitCode, 3) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out.find("ready"), std::string::npos) << c.what;
        EXPECT_NE(r.err.find("refusing to run outside the network lab"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << "\n" << r.err;
    }

    // Command lines the sim rejects before any namespace check, each exiting with code 2 and its
    // own message.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } badLines[] = {
        {{"--subnet", "3", "--clocks", "1"}, "--subnet wants 0, 1 or 2"},
        {{"--subnet", "1", "--segment", "1", "--clocks", "1"}, "--segment and --subnet belong to different labs"},
        {{"--subnet", "0", "--clocks", "243"}, "subnet 0 holds at most 242 clocks"},
        {{"--subnet", "2", "--clocks", "4054"}, "subnet 2 holds at most 4053 clocks"},
    };
    for (const auto& b : badLines) {
        // The sim's path goes first, then the arguments of the case.
        std::vector<std::string> argv{sim};
        argv.insert(argv.end(), b.args.begin(), b.args.end());
        const ProgramResult r = RunProgram(argv, kRunLimit);
        EXPECT_EQ(r.exitCode, 2) << b.error << "\n" << r.err;
        EXPECT_NE(r.err.find(b.error), std::string::npos) << r.err;
    }
}

}  // namespace
