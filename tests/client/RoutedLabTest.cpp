// Clocks beyond the local segment, in the routed lab: a router between the PC's segment
// (10.77.0.0/24) and two clock subnets (10.77.32.0/20, whose directed broadcast the router
// forwards, and 10.77.48.0/20, whose it drops). Scan ranges, and every exchange with a clock a
// range found, through the engines and through qvclock.
#include "client/ClockJobs.h"
#include "client/CommandCatalogue.h"
#include "client/Scanner.h"
#include "protocol/ChangePacket.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "tests/client/EngineTestSupport.h"
#include "tests/support/CoreTestServices.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Tripled, this is the time limit for every scan and every job below.
constexpr int kWaitMs = 10000;
// Each simulated subnet starts this many clocks, and the scan counts below expect exactly this
// number.
constexpr int kClocksPerSubnet = 100;

// Parses the text as a scan-range setting. A refusal fails the test with its reason and returns an
// empty ScanRange, so the caller still gets a value.
ScanRange Range(const std::string& text)
{
    std::string why;
    const auto range = ParseScanRangeSetting(text, false, why);
    EXPECT_TRUE(range) << why;
    return range.value_or(ScanRange{});
}

class RoutedLab : public testing::Test {
protected:
    // With only a /24 on lan0, both clock subnets lie beyond the PC's segment and can be reached
    // only through the router.
    RoutedLab()
    {
        // The routed PC: lan0 10.77.0.1/24.
        services.host.interfaces = {{"lan0", 0x0A4D0001u, true, 0xFFFFFF00u}};
    }

    // Starts subnets 1 and 2, each with its own seed and with "--restart-ms 300". Extra arguments
    // are added after the shared ones, so a test can give one subnet options such as a firmware
    // directory.
    void StartSubnets(const std::vector<std::string>& extra1 = {}, const std::vector<std::string>& extra2 = {})
    {
        std::vector<std::string> one{"--subnet", "1", "--clocks", std::to_string(kClocksPerSubnet), "--seed", "21",
                                     "--restart-ms", "300"};
        one.insert(one.end(), extra1.begin(), extra1.end());
        ASSERT_TRUE(subnet1.Start(one));
        std::vector<std::string> two{"--subnet", "2", "--clocks", std::to_string(kClocksPerSubnet), "--seed", "22",
                                     "--restart-ms", "300"};
        two.insert(two.end(), extra2.begin(), extra2.end());
        ASSERT_TRUE(subnet2.Start(two));
    }
    void StartLocal(int clocks)
    {
        // Subnet 0 is the PC's own segment, holding the given number of clocks.
        ASSERT_TRUE(local.Start({"--subnet", "0", "--clocks", std::to_string(clocks), "--seed", "20"}));
    }

    // Runs one scan over the given ranges, optionally with the broadcast too, and waits until
    // onEnded fires before returning every record found.
    std::vector<DeviceRecord> Scan(const std::vector<ScanRange>& ranges, bool broadcast = true)
    {
        Scanner scanner(services.services(), reports);
        scanner.SetRanges(ranges);
        scanner.SetBroadcast(broadcast);
        bool ended = false;
        scanner.onEnded = [&](ScanState) { ended = true; };
        // If the start fails, the message shows how many "box" reports were recorded.
        EXPECT_TRUE(scanner.Start(kDiscoveryProductName, kDiscoveryPort)) << reports.Texts("box").size();
        EXPECT_TRUE(RunEventsUntil([&] { return ended; }, 3 * kWaitMs));
        return scanner.Records();
    }

    // Runs one job to its end, ticking it as a runner would.
    JobState Run(ClockJob& job)
    {
        // Ticks the job on each event-loop turn until it reports its end, then does nothing.
        Ticker ticker([&] {
            if (!job.Ended())
                job.Tick();
        });
        job.Start();
        EXPECT_TRUE(RunEventsUntil([&] { return job.Ended(); }, 3 * kWaitMs)) << job.LastStatus();
        return job.State();
    }

    ProgramResult Qvclock(const std::vector<std::string>& args) { return RunQvclock(args); }

    // dir holds the temporary files, the three SimProcess objects are the segments, services
    // supplies the host's interfaces, and reports collects what the engines report.
    ScopedTempDir dir;
    SimProcess local, subnet1, subnet2;
    CoreTestServices services;
    RecordingReports reports;
};

TEST_F(RoutedLab, aRangeScanFindsBothRoutedSubnetsWhereTheBroadcastFindsNone)
{
    StartLocal(2);
    StartSubnets();
    // A broadcast-only scan is expected to reach only the PC's segment: both local clocks and
    // neither routed subnet.
    const std::vector<DeviceRecord> broadcast = Scan({});
    ASSERT_EQ(broadcast.size(), 2u) << "the PC's own segment only";
    for (const DeviceRecord& r : broadcast)
        EXPECT_EQ(r.IPAddr.rfind("10.77.0.", 0), 0u) << r.IPAddr;

    // The PC's own segment as a range too: its clocks answer the broadcast and the unicast,
    // and keep one row each.
    const std::vector<DeviceRecord> all =
        Scan({Range("10.77.32.0/20"), Range("10.77.48.0/20"), Range("10.77.0.0/24")});
    ASSERT_EQ(all.size(), 2u + 2 * kClocksPerSubnet);
    std::set<std::string> macs;
    std::map<std::string, int> byRange;
    for (const DeviceRecord& r : all) {
        macs.insert(r.MacAddr);
        // A local clock keeps the interface that found it and an empty Range, even though the
        // third range also covers it.
        if (r.IPAddr.rfind("10.77.0.", 0) == 0) {
            EXPECT_EQ(r.Interface, "lan0") << r.IPAddr << ": on the PC's segment, the interface found it";
            EXPECT_EQ(r.Range, "");
        } else {
            EXPECT_EQ(r.Interface, "") << r.IPAddr;
            ++byRange[r.Range];
        }
    }
    // Comparing the count of distinct MACs with the count of rows shows that no clock was listed
    // twice.
    EXPECT_EQ(macs.size(), all.size()) << "one row per MAC";
    EXPECT_EQ(byRange, (std::map<std::string, int>{{"10.77.32.0/20", kClocksPerSubnet},
                                                    {"10.77.48.0/20", kClocksPerSubnet}}));
}

TEST_F(RoutedLab, aDirectedBroadcastFindsTheSubnetWhoseRouterForwardsItAndNothingElsewhere)
{
    StartSubnets();
    const std::vector<DeviceRecord> records =
        Scan({Range("10.77.32.0/20 directed"), Range("10.77.48.0/20 directed")}, false);
    ASSERT_EQ(records.size(), static_cast<size_t>(kClocksPerSubnet));
    for (const DeviceRecord& r : records) {
        // "10.77.3" matches the 10.77.32 to 10.77.47 addresses of subnet 1's /20.
        EXPECT_EQ(r.IPAddr.rfind("10.77.3", 0), 0u) << r.IPAddr;
        EXPECT_EQ(r.Range, "10.77.32.0/20");
    }
    EXPECT_EQ(subnet2.CountLog(PacketOfType("Request")), 0u) << "the router dropped it";
    EXPECT_EQ(subnet1.CountLog(PacketOfType("Request")), 1u) << "one datagram, not a sweep";
}

TEST_F(RoutedLab, unicastRequestsArePacedAtTheRate)
{
    StartSubnets();
    // A /22 holds 1024 addresses; without the network and broadcast addresses, 1022 are left to
    // sweep.
    const ScanRange range = Range("10.77.32.0/22");  // 1,022 addresses
    Scanner scanner(services.services(), reports);
    scanner.SetRanges({range});
    scanner.SetBroadcast(false);
    bool ended = false;
    scanner.onEnded = [&](ScanState) { ended = true; };
    ASSERT_TRUE(scanner.Start(kDiscoveryProductName, kDiscoveryPort));
    ASSERT_TRUE(RunEventsUntil([&] { return ended; }, 3 * kWaitMs));

    // Every address but the router's own (10.77.32.1) is the clocks' namespace's.
    const size_t reached = range.Size() - 1;
    const std::vector<SimLogEntry> requests = subnet1.WaitForLog(PacketOfType("Request"), reached);
    ASSERT_EQ(requests.size(), reached) << "one Request for every address";
    std::set<std::string> to;
    for (const SimLogEntry& e : requests)
        to.insert(e.local);
    EXPECT_EQ(to.size(), reached) << "each to its own address";
    // The first host after the router (.32.2) and the last before the broadcast (.35.254) both
    // received a Request.
    EXPECT_EQ(to.count("10.77.32.2:10004") + to.count("10.77.35.254:10004"), 2u) << "first and last";
    // Never faster than the rate: no tenth of a second holds more than its share and a half.
    constexpr double kWindowS = 0.1;
    // At a rate of R per second, one 0.1 s window may hold at most R times 0.15 Requests.
    constexpr size_t kMostInWindow = static_cast<size_t>(Scanner::kDefaultRate * kWindowS * 1.5);
    size_t first = 0;
    size_t most = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        // A sliding window: first moves up until the requests from first to i span at most 0.1 s,
        // so i - first + 1 is the count inside the window that ends at i.
        while (requests[i].t - requests[first].t > kWindowS)
            ++first;
        most = std::max(most, i - first + 1);
    }
    EXPECT_LE(most, kMostInWindow);
    const double seconds = requests.back().t - requests.front().t;
    // The whole sweep must take at least 1021 Requests' worth of time at the rate plus 10 %.
    EXPECT_GE(seconds, (range.Size() - 1) / (Scanner::kDefaultRate * 1.1)) << "the sweep is paced";
}

TEST_F(RoutedLab, everyExchangeWithARoutedClockWorks)
{
    // The firmware directory sits inside subnet 1's own directory and is passed to it, so the
    // image it receives can be read back below as clock1.hex.
    const std::string kept = subnet1.Directory() + "/firmware";
    std::filesystem::create_directories(kept);
    StartSubnets({"--firmware-dir", kept});
    // Unicast only, so every exchange below goes to a clock that only the range found.
    std::vector<DeviceRecord> records = Scan({Range("10.77.32.0/20")}, false);
    ASSERT_FALSE(records.empty());
    const auto clock = std::find_if(records.begin(), records.end(),
                                    [](const DeviceRecord& r) { return r.IPAddr == "10.77.32.11"; });
    ASSERT_NE(clock, records.end());
    const DeviceRecord device = *clock;
    ASSERT_EQ(device.Range, "10.77.32.0/20");

    StatusJob status(services.services(), device, &reports);
    ASSERT_EQ(Run(status), JobState::Done) << status.Error();
    EXPECT_EQ(status.Summary().record.FirmWareVer, "2.14");

    ClockSettingsChange change;
    // Intensity 4 and the host's time, sent as one ClockCommand that subnet 1 must log.
    change.intensity = 4;
    change.time = ClockSettingsChange::TimeSource::Host;
    SetClockJob set(services.services(), device, &reports, change, TimeZoneRecord{}, false);
    ASSERT_EQ(Run(set), JobState::Done) << set.Error();
    EXPECT_EQ(subnet1.WaitForLog(PacketOfType("ClockCommand"), 1).size(), 1u);

    const std::string image = JoinRecords(HexDataImage(64, 16));
    ASSERT_TRUE(WriteFile(dir.Path() / "image.hex", image));
    auto firmwareImage = std::make_shared<FirmwareImage>();
    std::string why;
    // The file is deleted after it is read, so the job can only succeed by sending the image held
    // in memory.
    ASSERT_TRUE(ReadFirmwareFile((dir.Path() / "image.hex").string(), *firmwareImage, why)) << why;
    // The job sends the image as read: the file is not read again.
    std::filesystem::remove(dir.Path() / "image.hex");
    FirmwareJob firmware(services.services(), device, &reports, firmwareImage);
    ASSERT_EQ(Run(firmware), JobState::Done) << firmware.Error();
    // The image the sim saved must match the text that was written, byte for byte.
    EXPECT_TRUE(ReadFile(kept + "/clock1.hex") == image);
    // The clock restarts after the update, and the next job waits until its command port accepts a
    // connection again.
    ASSERT_TRUE(WaitUntil([&] { return CommandPortAccepts("10.77.32.11"); }));  // back from its restart

    const std::string dumped = (dir.Path() / "routed.txt").string();
    ConfigJob dump(services.services(), device, &reports, ConfigJob::Direction::Dump, dumped);
    ASSERT_EQ(Run(dump), JobState::Done) << dump.Error();
    EXPECT_NE(ReadFile(dumped).find("<PacketType>ConfigurationDump</PacketType>"), std::string::npos);
    // The load sends the configuration as prepared: the file is not read again.
    CommandRequest loadRequest;
    loadRequest.file = dumped;
    PreparedCommand prepared;
    CommandFileRefusal refusal;
    // Load is prepared from the dumped file, and the file is deleted before the jobs are made, so
    // the load must send what was prepared.
    ASSERT_TRUE(PrepareCommand(*EntryOf(CommandKind::Load), loadRequest, services.services(), prepared, refusal))
        << refusal.reason;
    std::filesystem::remove(dumped);
    std::vector<std::unique_ptr<ClockJob>> loads =
        MakeJobs(prepared, services.services(), {device}, [&](size_t) { return &reports; }, why);
    ASSERT_EQ(loads.size(), 1u) << why;
    ASSERT_EQ(Run(*loads[0]), JobState::Done) << loads[0]->Error();

    // ReBoot goes to its own address: no broadcast crosses the router.
    DatagramJob reboot(services.services(), device, &reports, DatagramJob::Command::ReBoot);
    ASSERT_EQ(Run(reboot), JobState::Done) << reboot.Error();
    const std::vector<SimLogEntry> reboots = subnet1.WaitForLog(PacketOfType("ReBoot"), 1);
    ASSERT_EQ(reboots.size(), 1u);
    // The logged destination is the clock's unicast address and port, not a broadcast address.
    EXPECT_EQ(reboots[0].local, "10.77.32.11:10004");
}

TEST_F(RoutedLab, aChangeOfARoutedClockReachesItAndTheClockIsFoundAgainAtItsNewAddress)
{
    StartSubnets();
    std::vector<DeviceRecord> records = Scan({Range("10.77.48.0/20")}, false);
    const auto clock = std::find_if(records.begin(), records.end(),
                                    [](const DeviceRecord& r) { return r.IPAddr == "10.77.48.12"; });
    ASSERT_NE(clock, records.end());
    const DeviceRecord device = *clock;
    DeviceRecord moved = device;
    moved.IPAddr = "10.77.59.7";
    ASSERT_FALSE(CheckChange(moved, device, false));
    DatagramJob change(services.services(), device, &reports, DatagramJob::Command::Change, moved, false);
    ASSERT_EQ(Run(change), JobState::Done) << change.Error();
    const std::vector<SimLogEntry> changes = subnet2.WaitForLog(PacketOfType("Change"), 1);
    ASSERT_EQ(changes.size(), 1u);
    // Subnet 2 logged the Change at the clock's old address, the only address a unicast could
    // reach before the move.
    EXPECT_EQ(changes[0].local, "10.77.48.12:10004") << "to the clock's own address";

    ASSERT_TRUE(WaitUntil([] { return CommandPortAccepts("10.77.59.7"); }));  // back from its restart
    const std::vector<DeviceRecord> again = Scan({Range("10.77.48.0/20")}, false);
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const DeviceRecord& r) {
        // The same MAC now answers at the new address.
        return r.MacAddr == device.MacAddr && r.IPAddr == "10.77.59.7";
    }));
}

TEST_F(RoutedLab, qvclockScansRangesAndReachesAClockByItsAddressAlone)
{
    StartSubnets();
    const ProgramResult csv = Qvclock({"scan", "--range", "10.77.32.0/20", "--range", "10.77.48.0/20", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // One header line plus one line for each of the 200 clocks; rows end in CRLF, and the last
    // field is the range that found the clock.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 2 * kClocksPerSubnet);
    EXPECT_NE(csv.out.find(",10.77.48.0/20\r\n"), std::string::npos) << "the range that found the clock";

    const ProgramResult status = Qvclock({"status", "--ip", "10.77.48.20", "--json", "--quiet"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("\"ip\":\"10.77.48.20\""), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("\"ok\":true"), std::string::npos);

    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"scan", "--range", "10.0.0.0/8"},
         "qvclock: range 10.0.0.0/8: 16777214 addresses, more than a /16: confirm it to scan it (--force)\n"},
        {{"scan", "--range", "10.77.32.5/20"},
         "qvclock: range 10.77.32.5/20: 10.77.32.5 is no network address of a /20 (that is 10.77.32.0)\n"},
        {{"status", "--ip", "10.77.0.255"},
         "qvclock: --ip 10.77.0.255: the broadcast address of lan0's network, not a clock's\n"},
        {{"scan", "--ip", "127.0.0.1"},
         "qvclock: --ip 127.0.0.1: not the address of a clock (holds addresses no clock can have (0.x, 127.x, 224.x "
         "and above))\n"},
    };
    // Requests counted before the refused runs, so any datagram they send shows up as a difference
    // afterwards.
    const size_t before = subnet1.CountLog(PacketOfType("Request")) + subnet2.CountLog(PacketOfType("Request"));
    for (const auto& row : refused) {
        const ProgramResult run = Qvclock(row.args);
        EXPECT_EQ(run.exitCode, 2) << row.error;
        // Each refusal exits with code 2, and only the first line of stderr is compared.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), row.error);
    }
    EXPECT_EQ(subnet1.CountLog(PacketOfType("Request")) + subnet2.CountLog(PacketOfType("Request")), before)
        << "a refused range sends nothing";
}

// An address target the broadcast did not find is asked by unicast, as --ip asks; scan --ip
// lists the one clock that answers there; an address where none answers names --ip and --range.
TEST_F(RoutedLab, qvclockAsksAnAddressTargetBeyondTheRouterByUnicast)
{
    StartSubnets();
    // The address is given as a plain target, not with --ip, and it is still expected to be
    // reached.
    const ProgramResult status = Qvclock({"status", "10.77.48.20", "--json", "--quiet"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("\"ip\":\"10.77.48.20\""), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("\"ok\":true"), std::string::npos) << status.out;

    const ProgramResult scan = Qvclock({"scan", "--ip", "10.77.32.12", "--csv"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    // A header line and one row: scan --ip lists only the clock at that address.
    EXPECT_EQ(std::count(scan.out.begin(), scan.out.end(), '\n'), 2) << scan.out;
    EXPECT_NE(scan.out.find("\n10.77.32.12,"), std::string::npos) << scan.out;

    const ProgramResult none = Qvclock({"status", "10.77.48.250", "--quiet"});
    // Exit code 3, with a message that names both --ip and --range as ways to try again.
    EXPECT_EQ(none.exitCode, 3) << none.err;
    EXPECT_NE(none.err.find("qvclock: 10.77.48.250: no clock matches, and none answered there by unicast (--ip "
                            "10.77.48.250 tries it even so; --range asks its subnet)\n"),
              std::string::npos)
        << none.err;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every test in the file runs through RunCoreNetworkLabTests, with the command line passed to
    // it unchanged.
    return RunCoreNetworkLabTests(argc, argv);
}
