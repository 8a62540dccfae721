// Discovery against qvclock-sim over real sockets: one Response per clock, from its address.
#include "tests/sim/SimWire.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

constexpr Ms kQuiet{400};

class SimDiscoveryCount : public testing::TestWithParam<int> {};

TEST_P(SimDiscoveryCount, broadcastRequestGetsOneValidResponsePerClockFromItsAddress)
{
    const int clocks = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", std::to_string(clocks)}));
    UdpProbe probe;
    ASSERT_TRUE(probe.Broadcast(RequestPacket()));
    const std::vector<Datagram> answers = probe.ReceiveAtLeast(static_cast<size_t>(clocks), kQuiet);

    ASSERT_EQ(answers.size(), static_cast<size_t>(clocks));
    std::set<std::string> senders;
    std::set<std::string> macs;
    for (const Datagram& d : answers) {
        SCOPED_TRACE(d.bytes);
        EXPECT_TRUE(IsValidClockResponse(d.bytes));
        EXPECT_EQ(d.port, 10004);
        EXPECT_EQ(LineTag(d.bytes, "IPAddr"), d.from);
        for (const char* optional : {"CMDPort", "DNSHostName", "Announce", "DNS1", "DNS2"})
            EXPECT_TRUE(LineTag(d.bytes, optional)) << optional;
        EXPECT_EQ(LineTag(d.bytes, "CMDPort"), "30998");
        EXPECT_EQ(d.bytes.rfind("</XML>\n"), d.bytes.size() - 7);
        senders.insert(d.from);
        macs.insert(LineTag(d.bytes, "MacAddr").value_or(""));
    }
    std::set<std::string> expected;
    for (int n = 1; n <= clocks; ++n)
        expected.insert(SimClockAddress(n));
    EXPECT_EQ(senders, expected);
    EXPECT_EQ(macs.size(), static_cast<size_t>(clocks));
}

// 300 clocks run past 10.77.0.254 into 10.77.1.x.
INSTANTIATE_TEST_SUITE_P(Clocks, SimDiscoveryCount, testing::Values(1, 8, 300));

TEST(SimDiscovery, requestWithWrongNamesGetsNoAnswerAndTheLogKeepsItsBytes)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "4"}));
    const std::string binary("\x00\x01<XML>\xff\xfe\"\\\x7f\n", 13);
    const std::vector<std::string> packets = {
        MakePacket("Request", {{"VendorName", "velorand"}, {"ProductName", "ZEVuzUradaz"}}),
        MakePacket("Request", {{"VendorName", "Velorand"}, {"ProductName", "ZEVuzUradaZ"}}),
        MakePacket("Request", {{"VendorName", "Velorand"}}),
        MakePacket("Requests", {{"VendorName", "Velorand"}, {"ProductName", "ZEVuzUradaz"}}),
        binary,
    };
    UdpProbe probe;
    for (const std::string& p : packets)
        ASSERT_TRUE(probe.Broadcast(p));
    EXPECT_TRUE(probe.ReceiveUntilQuiet(kQuiet).empty());

    const auto logged = sim.WaitForLog([](const SimLogEntry& e) { return e.proto == "udp"; }, packets.size());
    ASSERT_EQ(logged.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(logged[i].bytes, packets[i]);
        EXPECT_EQ(logged[i].clock, 0);
        EXPECT_EQ(logged[i].local, "255.255.255.255:10004");
        EXPECT_EQ(logged[i].peer.rfind("10.77.0.1:", 0), 0u) << logged[i].peer;
    }
}

TEST(SimDiscovery, requestSentToOneClockIsAnsweredByThatClockOnly)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "5"}));
    UdpProbe probe;
    ASSERT_TRUE(probe.SendTo(SimClockAddress(3), RequestPacket()));
    const auto answers = probe.ReceiveAtLeast(1, kQuiet);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].from, SimClockAddress(3));
    const auto logged = sim.WaitForLog([](const SimLogEntry& e) { return e.proto == "udp"; }, 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].clock, 3);
    EXPECT_EQ(logged[0].local, SimClockAddress(3) + ":10004");
}

TEST(SimDiscovery, seedChangesIdentitiesButNotAddresses)
{
    auto scan = [](const std::string& seed) {
        SimProcess sim;
        EXPECT_TRUE(sim.Start({"--clocks", "2", "--seed", seed}));
        UdpProbe probe;
        probe.Broadcast(RequestPacket());
        std::set<std::string> macs;
        for (const Datagram& d : probe.ReceiveAtLeast(2, kQuiet))
            macs.insert(d.from + " " + LineTag(d.bytes, "MacAddr").value_or("") + " " + LineTag(d.bytes, "SerialNum").value_or(""));
        return macs;
    };
    const auto first = scan("1");
    const auto again = scan("1");
    const auto other = scan("7");
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

}  // namespace

namespace {

class SimStopSignal : public testing::TestWithParam<int> {};

TEST_P(SimStopSignal, endsCleanlyWithExitCodeZero)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "3"}));
    EXPECT_EQ(sim.Stop(GetParam()), 0);
    EXPECT_EQ(sim.ErrorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimStopSignal, testing::Values(SIGINT, SIGTERM));

}  // namespace
