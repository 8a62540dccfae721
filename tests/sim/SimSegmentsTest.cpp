// The two-segment lab: each segment's clocks in a namespace of their own behind a link of
// their own, the default route on segment 1 only.
#include "sim/LabGuard.h"
#include "tests/sim/SimWire.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// Time that must pass with nothing arriving before a receive counts as finished, so answers that
// should not come still get the chance to show up.
constexpr Ms kQuiet{400};
constexpr Ms kRestart{300};
constexpr std::chrono::milliseconds kRunLimit{10000};

TEST(SimSegments, eachSegmentsClocksAnswerAcrossTheirOwnLink)
{
    // Both segments' namespaces and links must exist, so the test stops unless the lab is the
    // two-segment one.
    ASSERT_EQ(NetworkLabPlace(), LabPlace::TwoSegmentPc);
    SimProcess one;
    SimProcess two;
    // Both simulators are started before the probe sends anything, so each segment already has its
    // clocks when the broadcasts go out.
    ASSERT_TRUE(one.Start({"--segment", "1", "--clocks", "2", "--fault", "2=foreign"}));
    ASSERT_TRUE(two.Start({"--segment", "2", "--clocks", "2", "--seed", "2"}));
    UdpProbe probe;

    // A plain broadcast follows the default route: segment 1 only.
    ASSERT_TRUE(probe.Broadcast(RequestPacket()));
    // Comparing whole sets means that a missing clock, or an extra sender that arrives within the
    // quiet spell, fails the check.
    EXPECT_EQ(Senders(probe.ReceiveAtLeast(3, kQuiet)),
              (std::set<std::string>{SimClockAddress(1, 1), SimClockAddress(1, 2), "10.77.127.254"}))
        << "the foreign answer comes from segment 1's own foreign address";
    // Each simulator logs the requests it received, so these counts show that the plain broadcast
    // reached segment 1 only.
    EXPECT_EQ(one.CountLog(PacketOfType("Request")), 1u);
    EXPECT_EQ(two.CountLog(PacketOfType("Request")), 0u);

    // Segment 2's broadcast address leaves through lan2 and reaches its clocks over the link.
    ASSERT_TRUE(probe.SendTo("10.77.255.255", RequestPacket()));
    // Only segment 2's two clocks may answer here; the set check below fails if a segment 1 clock
    // answers as well.
    const std::vector<Datagram> answers = probe.ReceiveAtLeast(2, kQuiet);
    EXPECT_EQ(Senders(answers), (std::set<std::string>{SimClockAddress(2, 1), SimClockAddress(2, 2)}));
    for (const Datagram& d : answers) {
        // Each clock reports as its IPAddr the very address its answer came from.
        EXPECT_EQ(LineTag(d.bytes, "IPAddr"), d.from);
        EXPECT_EQ(LineTag(d.bytes, "SubnetMask"), "255.255.128.0");
        EXPECT_EQ(LineTag(d.bytes, "Gateway"), "10.77.128.1");
        EXPECT_EQ(LineTag(d.bytes, "MacAddr").value_or("").substr(0, 9), "02:4D:02:") << "seed 2";
    }
    const std::vector<SimLogEntry> seen = two.Log();
    ASSERT_EQ(seen.size(), 1u);
    // The log's peer is "address:port", and the text before the colon is the address.
    EXPECT_EQ(seen[0].peer.substr(0, seen[0].peer.find(':')), "10.77.128.1") << "from the PC's segment-2 address";
    // The request arrived on segment 2's broadcast address at 10004, the port SendTo uses by
    // default.
    EXPECT_EQ(seen[0].local, "10.77.255.255:10004");

    // A TCP connect to the command port shows that unicast traffic also reaches segment 2, not
    // only broadcasts.
    TcpProbe command(SimClockAddress(2, 1), 30998);
    EXPECT_TRUE(command.Connected()) << "errno " << command.ConnectError();
}

TEST(SimSegments, aClockMovesOnlyWithinItsSegment)
{
    SimProcess two;
    // A short restart delay lets the moved clock come back within WaitUntil's wait.
    ASSERT_TRUE(two.Start({"--segment", "2", "--clocks", "1", "--restart-ms", std::to_string(kRestart.count())}));
    UdpProbe probe;
    ASSERT_TRUE(probe.SendTo(SimClockAddress(2, 1), RequestPacket()));
    const auto response = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(response);
    // Each Change starts from the clock's own Response and replaces only the address settings;
    // DHCP is disabled so the given address is the one that applies.
    auto change = [&](const std::string& address) {
        return ChangePacket(response->bytes, {{"IPAddr", address},
                                              {"SubnetMask", "255.255.128.0"},
                                              {"Gateway", "10.77.128.1"},
                                              {"DHCP", "Disable"}});
    };

    // An address of segment 1 would put the clock out of reach: refused.
    ASSERT_TRUE(probe.SendTo("10.77.255.255", change("10.77.0.200")));
    // The refusal only shows in the simulator's error output, so the test polls for it before
    // checking that the clock did not move.
    EXPECT_TRUE(WaitUntil([&] { return two.ErrorOutput().find("Change refused") != std::string::npos; }));
    ASSERT_TRUE(probe.SendTo(SimClockAddress(2, 1), RequestPacket()));
    EXPECT_TRUE(probe.Receive(kArrivalLimit)) << "still on its address";
    EXPECT_NE(two.ErrorOutput().find("Change refused: IPAddr"), std::string::npos) << two.ErrorOutput();

    ASSERT_TRUE(probe.SendTo("10.77.255.255", change("10.77.128.200")));
    // The accepted change restarts the clock on its new address, and polling the command port
    // waits for that restart to finish.
    EXPECT_TRUE(WaitUntil([] { return CommandPortAccepts("10.77.128.200"); })) << "back after its restart";
    TcpProbe moved("10.77.128.200", 30998);
    EXPECT_TRUE(moved.Connected()) << "errno " << moved.ConnectError();
}

TEST(SimSegments, simulatorRefusesEveryPlaceButItsSegmentsNamespace)
{
    const std::string sim = SimPath();
    // An unset variable becomes an empty string, and the assertion stops the test before the
    // "other segment" case could run with an empty path.
    const std::string segment1 = std::getenv("QV_NETLAB_SEGMENT1") ? std::getenv("QV_NETLAB_SEGMENT1") : "";
    ASSERT_FALSE(segment1.empty());
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* reason;
    };
    // Each case runs the simulator through env, which unsets QV_NETLAB_SEGMENT2 or points it at a
    // namespace other than segment 2's.
    const Case cases[] = {
        {"no segment named", {sim, "--clocks", "1"}, "choose one with --segment 1 or --segment 2"},
        {"segment variable unset", {"env", "-u", "QV_NETLAB_SEGMENT2", sim, "--segment", "2", "--clocks", "1"},
         "QV_NETLAB_SEGMENT2 is not set"},
        {"the PC's namespace", {"env", "QV_NETLAB_SEGMENT2=/proc/self/ns/net", sim, "--segment", "2", "--clocks", "1"},
         "not the clocks' namespace of segment 2"},
        {"the other segment", {"env", "QV_NETLAB_SEGMENT2=" + segment1, sim, "--segment", "2", "--clocks", "1"},
         "not the clocks' namespace of segment 2"},
        {"no file", {"env", "QV_NETLAB_SEGMENT2=/nonexistent", sim, "--segment", "2", "--clocks", "1"},
         "cannot open /nonexistent"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunProgram(c.argv, kRunLimit);
        EXPECT_EQ(r.exitCode, 3) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out.find("ready"), std::string::npos) << c.what;
        EXPECT_NE(r.err.find("refusing to run outside the network lab"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << "\n" << r.err;
    }
    // Segment 3 is refused as an argument error with exit code 2, not as a lab refusal.
    const ProgramResult third = RunProgram({sim, "--segment", "3", "--clocks", "1"}, kRunLimit);
    EXPECT_EQ(third.exitCode, 2) << third.err;
    EXPECT_NE(third.err.find("--segment wants 1 or 2"), std::string::npos) << third.err;
}

}  // namespace
