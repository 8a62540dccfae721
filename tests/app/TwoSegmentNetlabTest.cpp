// The main window on a PC with two networks (the two-segment lab): lan0 holds the default
// route, the clocks of segment 2 lie behind lan2.
#include "protocol/Discovery.h"
#include "protocol/RebootPacket.h"
#include "tests/app/LabWindowFixture.h"
#include "tests/support/TestMain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Value for the segment-2 simulator's --restart-ms option in the change tests. The reboot test
// passes its own 500 instead.
constexpr int kRestartMs = 300;
// Time limit for each `ip` command run through RunProgram.
constexpr std::chrono::milliseconds kRunLimit{10000};

// The destructor calls RestoreTwoSegmentLab so that a deleted default route, or lan2 set down, is
// not carried into the next test.
class TwoSegmentTest : public LabWindowFixture {
protected:
    ~TwoSegmentTest() override { RestoreTwoSegmentLab(); }

    // Simulator for segment 1, reached through lan0.
    SimProcess one_;
    // Simulator for segment 2, reached through lan2.
    SimProcess two_;
};

TEST_F(TwoSegmentTest, oneScanListsTheClocksOfBothSegmentsEachWithItsInterface)
{
    // Segment 2 gets --seed 2 so its clocks' MACs differ from segment 1's. Otherwise the window
    // would merge them, as the next test shows, and list fewer than 3 + 2 = 5 clocks.
    ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "3"}));
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "2", "--seed", "2"}));
    InitialisedWindow();
    Scan();
    EXPECT_EQ(Listed("lan0"), (std::set<std::string>{SimClockAddress(1, 1), SimClockAddress(1, 2), SimClockAddress(1, 3)}));
    EXPECT_EQ(Listed("lan2"), (std::set<std::string>{SimClockAddress(2, 1), SimClockAddress(2, 2)}));
    EXPECT_EQ(Window().DeviceListBox().count(), 5);
    EXPECT_EQ(Progress(), "SUCCESS!");
    // No message box was shown during the scan.
    EXPECT_TRUE(services_.boxes.boxes.empty());
    const std::vector<std::string> lines = LogLines();
    // One log line names both interfaces the Request went out of.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Discovery Packet Sent On: lan0, lan2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Found 5 Devices!"), lines.end());

    // Each segment received the same Request once, from the PC's address on that segment.
    for (SimProcess* sim : {&one_, &two_}) {
        // Each simulator must have logged exactly one Request.
        const std::vector<SimLogEntry> requests = sim->WaitForLog(PacketOfType("Request"), 1);
        ASSERT_EQ(requests.size(), 1u);
        // Both segments got the same Request bytes.
        EXPECT_EQ(requests[0].bytes, BuildDiscoveryRequest("ZEVuzUradaz"));
        // The Request was sent as a broadcast to port 10004.
        EXPECT_EQ(requests[0].local, "255.255.255.255:10004");
        EXPECT_EQ(requests[0].peer.substr(0, requests[0].peer.find(':')), sim == &one_ ? "10.77.0.1" : "10.77.128.1");
    }
}

TEST_F(TwoSegmentTest, aClockHeardOnBothInterfacesIsListedOnce)
{
    // The same seed on both segments: each clock answers on both interfaces with one MAC.
    ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "2"}));
    // No --seed on either segment, so each clock answers on both interfaces with the same MAC.
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "2"}));
    InitialisedWindow();
    Scan();
    EXPECT_EQ(one_.WaitForLog(PacketOfType("Request"), 1).size(), 1u);
    EXPECT_EQ(two_.WaitForLog(PacketOfType("Request"), 1).size(), 1u) << "both segments were asked and answered";
    const std::vector<DeviceRecord> records = Window().DeviceListCopy();
    ASSERT_EQ(records.size(), 2u);
    // Two records with different MACs means the four answers collapsed per clock, rather than one
    // clock being dropped.
    EXPECT_NE(records[0].MacAddr, records[1].MacAddr);
    EXPECT_EQ(Window().DeviceListBox().count(), 2);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Found 2 Devices!"), lines.end());
}

TEST_F(TwoSegmentTest, titleShowsThePcsAddressOnTheSegmentListedLast)
{
    // The host lookup yields a single hosts-file style address. The title must still show the
    // address on lan2, the interface listed last.
    services_.host.addresses = {0x7F000101u};  // as a hosts file gives it
    REReVurudovIva& w = InitialisedWindow();
    const std::string title = w.windowTitle().toStdString();
    EXPECT_NE(title.find("   IP:10.77.128.1  Full!   !AnyThing Goes!"), std::string::npos) << title;
    EXPECT_EQ(w.HostAddress, 0x0A4D8001u);
}

TEST_F(TwoSegmentTest, networkConfigureOfASegment2ClockReachesItAndItsNewAddressIsListed)
{
    ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "1"}));
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "2", "--seed", "2", "--restart-ms",
                            std::to_string(kRestartMs)}));
    InitialisedWindow();
    Scan();
    constexpr const char* kNewAddress = "10.77.128.199";
    // Renumbers the second clock of segment 2.
    ChangeAddress(SimClockAddress(2, 2), kNewAddress);

    EXPECT_EQ(two_.CountLog(PacketOfType("Change")), 1u);
    EXPECT_EQ(one_.CountLog(PacketOfType("Change")), 0u) << "out of lan2 only";
    // The new address replaces the old one in lan2's list, and segment 1's list is unchanged.
    EXPECT_EQ(Listed("lan2"), (std::set<std::string>{SimClockAddress(2, 1), kNewAddress}));
    EXPECT_EQ(Listed("lan0"), (std::set<std::string>{SimClockAddress(1, 1)}));
}

TEST_F(TwoSegmentTest, reBootOfASegment2ClockRestartsIt)
{
    ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "1"}));
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "1", "--seed", "2", "--restart-ms", "500"}));
    REReVurudovIva& w = InitialisedWindow();
    Scan();
    const std::string clock = SimClockAddress(2, 1);
    Reboot(clock);

    // Matches on the ReBoot tag in the raw bytes and waits for one such packet.
    const std::vector<SimLogEntry> reboots = two_.WaitForLog(
        [](const SimLogEntry& e) { return e.bytes.find("<PacketType>ReBoot<") != std::string::npos; }, 1);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].local, "255.255.255.255:10004");
    EXPECT_EQ(reboots[0].clock, 1);
    // The bytes equal the ReBoot packet built from the window's selected device, so Reboot
    // selected this clock.
    EXPECT_EQ(reboots[0].bytes, BuildReBootPacket(w.SelectedDevice));
    EXPECT_EQ(one_.CountLog(PacketOfType("ReBoot")), 0u) << "out of lan2 only";
    EXPECT_EQ(Listed("lan2"), (std::set<std::string>{clock})) << "found again after the reboot";
}

TEST_F(TwoSegmentTest, withoutADefaultRouteAScanAChangeAndAReBootReachSegment2)
{
    // Only segment 2 is started, since the test is about reaching it without a default route.
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "3", "--seed", "2", "--restart-ms",
                            std::to_string(kRestartMs)}));
    // Deletes the default route; the test stops unless `ip` exits with 0.
    const ProgramResult removed = RunProgram({"ip", "route", "del", "default"}, kRunLimit);
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    InitialisedWindow();
    Scan();
    EXPECT_EQ(Listed("lan2"),
              (std::set<std::string>{SimClockAddress(2, 1), SimClockAddress(2, 2), SimClockAddress(2, 3)}));
    EXPECT_EQ(Progress(), "SUCCESS!");
    EXPECT_TRUE(services_.boxes.boxes.empty());

    constexpr const char* kNewAddress = "10.77.128.199";
    ChangeAddress(SimClockAddress(2, 3), kNewAddress);
    EXPECT_EQ(two_.CountLog(PacketOfType("Change")), 1u);
    EXPECT_EQ(Listed("lan2"), (std::set<std::string>{SimClockAddress(2, 1), SimClockAddress(2, 2), kNewAddress}));

    // Clearing the boxes first makes the last box the one the reboot showed.
    services_.boxes.boxes.clear();
    Reboot(SimClockAddress(2, 1));
    EXPECT_EQ(two_.CountLog(PacketOfType("ReBoot")), 1u);
    ASSERT_FALSE(services_.boxes.boxes.empty());
    EXPECT_EQ(services_.boxes.boxes.back().caption, "DEVICE REBOOTED!");
    EXPECT_EQ(Listed("lan2").count(SimClockAddress(2, 1)), 1u) << "found again after the reboot";
}

TEST_F(TwoSegmentTest, anInterfaceDownSinceItWasListedCostsOnlyItself)
{
    ASSERT_TRUE(one_.Start({"--segment", "1", "--clocks", "2"}));
    ASSERT_TRUE(two_.Start({"--segment", "2", "--clocks", "2", "--seed", "2"}));
    InitialisedWindow();
    // The window listed both interfaces; lan2 goes down before the Request leaves.
    services_.host.systemInterfaces = false;
    services_.host.interfaces = {{"lan0", 0x0A4D0001u, true, 0xFFFF8000u}, {"lan2", 0x0A4D8001u, true, 0xFFFF8000u}};
    // lan2 goes down after the window started but before the scan.
    const ProgramResult down = RunProgram({"ip", "link", "set", "lan2", "down"}, kRunLimit);
    ASSERT_EQ(down.exitCode, 0) << down.err;
    Scan();
    EXPECT_EQ(Listed(), (std::set<std::string>{SimClockAddress(1, 1), SimClockAddress(1, 2)}));
    EXPECT_EQ(Progress(), "SUCCESS!");
    EXPECT_TRUE(services_.boxes.boxes.empty());
    const std::vector<std::string> lines = LogLines();
    // The send fails on lan2 alone, and the scan still ends in success with lan0's clocks.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Send Discovery Packet Failed On lan2: Network is unreachable!"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Discovery Packet Sent On: lan0"), lines.end());
    // Nothing reached segment 2.
    EXPECT_EQ(two_.CountLog(PacketOfType("Request")), 0u);
}

}  // namespace

int main(int argc, char** argv)
{
    // Network lab tests start through RunNetworkLabTests instead of a plain test main.
    return RunNetworkLabTests(argc, argv);
}
