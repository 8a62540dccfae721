// Each packet kind against qvclock-sim over real sockets: Change, ReBoot, dump and load,
// ClockQuery and ClockCommand, and the framing of the command connection.
#include "tests/sim/SimWire.h"
#include "tests/support/SimProcess.h"

#include "protocol/TagCodec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Wait used both to collect the answers to a broadcast in Scan and to show that nothing arrives,
// as when a clock is restarting or an old address must stay silent.
constexpr Ms kQuiet{300};
// Extra listening time after an answer, only long enough to catch a second reply to the same
// Request.
constexpr Ms kShortQuiet{50};
constexpr Ms kRestart{1500};  // long enough to see a clock down on a busy machine
// Command port a clock listens on unless a Change moves it; the Change test connects to 31001 by
// hand instead.
constexpr uint16_t kCommandPort = 30998;

using Tags = std::vector<std::pair<std::string, std::string>>;

// The Response of clock n, from a unicast Request, waiting up to `wait` for it.
std::optional<std::string> Ask(UdpProbe& probe, const std::string& address, Ms wait = kArrivalLimit)
{
    // Unicast, so only the clock at `address` should answer; nothing comes back within `wait` when
    // no clock holds that address, and the caller gets nullopt.
    probe.SendTo(address, RequestPacket());
    const auto answer = probe.Receive(wait);
    if (!answer)
        return std::nullopt;
    // A failed check here does not stop Ask: the first answer is still returned, and a duplicate
    // only marks the test failed.
    EXPECT_TRUE(probe.ReceiveUntilQuiet(kShortQuiet).empty()) << "one answer only";
    return answer->bytes;
}

// Every answer to a broadcast Request; `answers` of them must come.
std::vector<Datagram> Scan(UdpProbe& probe, size_t answers)
{
    // The broadcast reaches every clock on the segment; fewer than `answers` may come back, so
    // each caller checks the size itself.
    probe.Broadcast(RequestPacket());
    return probe.ReceiveAtLeast(answers, kQuiet);
}

// The tags that name one clock, in the order the clock packets list them. Only the vendor is
// fixed; the others are copied from the Response, and each LineTag is dereferenced, so the
// Response must carry them all. The order matters: ReBoot takes back() as SerialNum, and Load
// erases index 3 as MacAddr.
Tags Identity(const std::string& response, bool withDevName)
{
    Tags tags{{"VendorName", "Velorand"},
              {"ProductName", *LineTag(response, "ProductName")},
              {"ProductType", *LineTag(response, "ProductType")}};
    // ReBoot and DumpConfiguration send DevName; LoadConfiguration does not, so Load builds with
    // false.
    if (withDevName)
        tags.emplace_back("DevName", *LineTag(response, "DevName"));
    tags.emplace_back("MacAddr", *LineTag(response, "MacAddr"));
    tags.emplace_back("SerialNum", *LineTag(response, "SerialNum"));
    return tags;
}

// Asks the status over the command connection and reads up to the status's closing line. A failed
// send gives an empty string, on which every GetStatusTag is "<absent>".
std::string Status(TcpProbe& tcp)
{
    if (!tcp.Send(MakePacket("ClockQuery", {})))
        return "";
    return tcp.ReceiveUntilEnding("</XML>\n", kArrivalLimit);
}

// Wraps GetTag from TagCodec with a 512-byte buffer. "<absent>" is returned when GetTag reports no
// such tag, so a comparison against an expected value fails and shows why.
std::string GetStatusTag(const std::string& status, const char* name)
{
    char value[512] = {};
    const std::string open = std::string("<") + name + ">";
    if (!GetTag(open.c_str(), status.c_str(), static_cast<unsigned>(status.size()), value, sizeof value))
        return "<absent>";
    return value;
}

// Clock 2 of three is changed. The 1500 ms restart leaves room to watch it absent before it comes
// back.
TEST(SimChange, movesTheClockWhichIsUnreachableWhileItRestartsAndThenAnswersThere)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "3", "--restart-ms", std::to_string(kRestart.count())}));
    UdpProbe probe;
    const auto before = Ask(probe, SimClockAddress(2));
    ASSERT_TRUE(before);

    // Same MAC, new serial number, name, address, port and host name.
    probe.Broadcast(ChangePacket(*before, {{"SerialNum", "NEW000002"},
                                           {"DevName", "Lobby"},
                                           {"IPAddr", "10.77.3.33"},
                                           {"CMDPort", "31001"},
                                           {"DNSHostName", "lobby-clock"},
                                           {"Announce", "60"}}));
    // During the restart only the two clocks that were not changed answer the broadcast.
    const auto during = Scan(probe, 2);
    EXPECT_EQ(during.size(), 2u) << "the changed clock restarts";
    // Nothing listens yet on the new address and port while the clock is down.
    TcpProbe refused("10.77.3.33", 31001);
    EXPECT_FALSE(refused.Connected());

    // WaitUntil retries the connect until the restarted clock listens on its new port.
    EXPECT_TRUE(WaitUntil([] { return TcpProbe("10.77.3.33", 31001).Connected(); })) << "back after its restart";
    const auto after = Scan(probe, 3);
    ASSERT_EQ(after.size(), 3u);
    std::optional<Datagram> moved;
    // The moved clock is found by its MAC, the one identity tag the Change kept; its serial, name
    // and address are all new.
    for (const Datagram& d : after) {
        if (LineTag(d.bytes, "MacAddr") == LineTag(*before, "MacAddr"))
            moved = d;
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->from, "10.77.3.33");
    EXPECT_EQ(LineTag(moved->bytes, "IPAddr"), "10.77.3.33");
    EXPECT_EQ(LineTag(moved->bytes, "SerialNum"), "NEW000002");
    EXPECT_EQ(LineTag(moved->bytes, "DevName"), "Lobby");
    EXPECT_EQ(LineTag(moved->bytes, "CMDPort"), "31001");
    EXPECT_EQ(LineTag(moved->bytes, "DNSHostName"), "lobby-clock");
    EXPECT_EQ(LineTag(moved->bytes, "Announce"), "60");
    // A unicast to the old address gets no answer within 300 ms, because no clock took it over.
    EXPECT_FALSE(Ask(probe, SimClockAddress(2), kQuiet)) << "the old address is free";
    TcpProbe tcp("10.77.3.33", 31001);
    ASSERT_TRUE(tcp.Connected()) << tcp.ConnectError();
    // The status still reads through the new address and port, so the command listener moved with
    // the clock.
    EXPECT_EQ(GetStatusTag(Status(tcp), "FirmWareVer"), "2.14");

    // Exactly one logged packet mentions Change, and the sim records it against clock 2.
    const auto logged = sim.WaitForLog([](const SimLogEntry& e) { return e.bytes.find("Change") != std::string::npos; }, 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].clock, 2);
}

// A DHCP Change keeps the clock on its address. Here the packet is built by hand, not with
// ChangePacket, with a MacAddr unlike the clock's own.
TEST(SimChange, withDhcpKeepsTheAddress)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "2", "--restart-ms", std::to_string(kRestart.count())}));
    UdpProbe probe;
    const auto before = Ask(probe, SimClockAddress(1));
    ASSERT_TRUE(before);
    // What the dialog sends with "Use DHCP": no IPAddr, SubnetMask or Gateway.
    probe.Broadcast(MakePacket("Change", {{"VendorName", "Velorand"},
                                          {"ProductName", "ZEVuzUradaz"},
                                          {"ProductType", "ZIZIZAduza"},
                                          {"MacAddr", "02:4D:01:00:00:0A"},
                                          {"SerialNum", *LineTag(*before, "SerialNum")},
                                          {"DevName", "Hall"},
                                          {"CMDPort", "30998"},
                                          {"DHCP", "Enable"},
                                          {"DNS1", "10.77.0.2"},
                                          {"DNS2", "10.77.0.3"},
                                          {"DNSHostName", "hall"},
                                          {"Announce", "0"}}));
    // A Request sent once the clock has taken the Change is answered after the restart.
    ASSERT_EQ(sim.WaitForLog(PacketOfType("Change"), 1).size(), 1u);
    std::optional<std::string> after;
    // Each try is a 300 ms Ask. The assignment inside the lambda keeps the answer that finally
    // came, for the checks below.
    EXPECT_TRUE(WaitUntil([&] { return (after = Ask(probe, SimClockAddress(1), kQuiet)).has_value(); }));
    ASSERT_TRUE(after);
    EXPECT_EQ(LineTag(*after, "DHCP"), "Enable");
    // With DHCP enabled and no IPAddr sent, the clock comes back on the address it had before.
    EXPECT_EQ(LineTag(*after, "IPAddr"), SimClockAddress(1));
    EXPECT_EQ(LineTag(*after, "MacAddr"), "02:4D:01:00:00:0A") << "a new MAC address with the same serial number";
    EXPECT_EQ(LineTag(*after, "DNS2"), "10.77.0.3");
}

// One refused Change: `name` becomes the test's suffix, and `replace` overrides those tags of the
// clock's own Response when ChangePacket builds the packet.
struct RefusedChange {
    const char* name;
    Tags replace;
};

class SimChangeRefused : public testing::TestWithParam<RefusedChange> {};

TEST_P(SimChangeRefused, leavesTheClockAsItWasAndAwake)
{
    SimProcess sim;
    // A 5000 ms restart means a Change wrongly taken would leave clock 2 silent through the Ask
    // below, failing the "no restart" check.
    ASSERT_TRUE(sim.Start({"--clocks", "3", "--restart-ms", "5000"}));
    UdpProbe probe;
    const auto before = Ask(probe, SimClockAddress(2));
    ASSERT_TRUE(before);
    probe.Broadcast(ChangePacket(*before, GetParam().replace));
    // Gives the clock time to handle the Change before it is asked again.
    std::this_thread::sleep_for(Ms(100));
    const auto after = Ask(probe, SimClockAddress(2));
    ASSERT_TRUE(after) << "no restart";
    // A refused Change leaves every byte of the Response as it was.
    EXPECT_EQ(*after, *before);
}

// The lambda names each case by its `name` field, so every name must be unique and usable as a
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimChangeRefused,
    testing::Values(RefusedChange{"OtherClocksIdentity", {{"MacAddr", "02:4D:01:00:00:77"}, {"SerialNum", "X"}}},
                    RefusedChange{"OtherProductType", {{"ProductType", "ZIZIZAbell"}}},
                    RefusedChange{"OtherVendor", {{"VendorName", "Other"}}},
                    RefusedChange{"AddressOutsideTheLab", {{"IPAddr", "192.168.1.50"}}},
                    RefusedChange{"AddressOfAnotherClock", {{"IPAddr", "10.77.0.13"}}},
                    RefusedChange{"AddressOfThePc", {{"IPAddr", "10.77.0.1"}}},
                    RefusedChange{"BroadcastAddress", {{"IPAddr", "10.77.2.255"}}},
                    RefusedChange{"PortZero", {{"CMDPort", "0"}}},
                    RefusedChange{"PortTooHigh", {{"CMDPort", "65535"}}},
                    RefusedChange{"PortNotDecimal", {{"CMDPort", "3o998"}}},
                    RefusedChange{"BadMask", {{"SubnetMask", "255.255.0"}}},
                    RefusedChange{"BadMacAddress", {{"MacAddr", "02:4D:01:00:00"}, {"SerialNum", "001000002"}}},
                    RefusedChange{"DhcpNeitherWord", {{"DHCP", "enable"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ReBoot must match the clock's identity. With a match, the clock drops its connections and
// refuses new ones while down, then returns unchanged.
TEST(SimReBoot, closesConnectionsRefusesConnectsWhileDownAndComesBack)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "2", "--restart-ms", std::to_string(kRestart.count())}));
    UdpProbe probe;
    const auto response = Ask(probe, SimClockAddress(1));
    ASSERT_TRUE(response);
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());

    Tags wrongSerial = Identity(*response, true);
    // back() is SerialNum, since Identity appends it last; the rest of the identity still matches
    // clock 1.
    wrongSerial.back().second = "999999999";
    probe.Broadcast(MakePacket("ReBoot", wrongSerial));
    // The open connection survives 200 ms, so the mismatched ReBoot was ignored.
    EXPECT_FALSE(tcp.ClosedByPeer(Ms(200))) << "a ReBoot for another clock";

    probe.Broadcast(MakePacket("ReBoot", Identity(*response, true)));
    EXPECT_TRUE(tcp.ClosedByPeer(kArrivalLimit));
    TcpProbe during(SimClockAddress(1), kCommandPort);
    EXPECT_FALSE(during.Connected());
    // ECONNREFUSED means the connect was actively refused while the clock is down, not left to
    // time out.
    EXPECT_EQ(during.ConnectError(), ECONNREFUSED);
    EXPECT_FALSE(Ask(probe, SimClockAddress(1), kQuiet));

    // WaitUntil retries until the command port accepts connections again.
    EXPECT_TRUE(WaitUntil([] { return CommandPortAccepts(SimClockAddress(1)); })) << "back after its restart";
    TcpProbe after(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(after.Connected());
    EXPECT_EQ(GetStatusTag(Status(after), "Format"), "24");
    // The Response after restart equals the one from before the ReBoot, so a reboot keeps identity
    // and network settings.
    EXPECT_EQ(Ask(probe, SimClockAddress(1)), response);
}

// Dumps clock 2's configuration, loads it back with two items edited, then checks the status and a
// second dump against each other.
TEST(SimConfiguration, dumpThenLoadRoundTripsAndMatchesTheStatus)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "2"}));
    UdpProbe probe;
    const auto response = Ask(probe, SimClockAddress(2));
    ASSERT_TRUE(response);
    Tags dumpTags = Identity(*response, true);
    dumpTags.emplace_back("Sequence", "1");
    ASSERT_TRUE(probe.SendTo(SimClockAddress(2), MakePacket("DumpConfiguration", dumpTags)));
    const auto dump = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->from, SimClockAddress(2));
    // The dump comes back from the clock's UDP port 10004.
    EXPECT_EQ(dump->port, 10004);
    const std::string& file = dump->bytes;
    EXPECT_EQ(file.find("<XML>\n<PacketType>ConfigurationDump</PacketType>\n"), 0u);
    EXPECT_EQ(LineTag(file, "MacAddr"), LineTag(*response, "MacAddr"));
    EXPECT_EQ(LineTag(file, "DevName"), LineTag(*response, "DevName"));
    // The items start after "</Sequence>\n", which is 12 characters long; hence the +12 when the
    // body is cut out below.
    const size_t bodyStart = file.find("</Sequence>\n");
    ASSERT_NE(bodyStart, std::string::npos);
    // "</XML>\n" is 7 characters, so rfind equal to size - 7 means the file ends with exactly that
    // line.
    EXPECT_EQ(file.rfind("</XML>\n"), file.size() - 7);

    // Load the file's body back with two items edited, as the monitor builds the packet.
    std::string body = file.substr(bodyStart + 12);
    // A failed ASSERT inside the lambda returns only from the lambda; the test then goes on with
    // that item unedited and fails at the status checks.
    auto replace = [&body](const std::string& from, const std::string& to) {
        const size_t at = body.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        body.replace(at, from.size(), to);
    };
    // Both edits expect the defaults the status test reads, Intensity 08 and TZ UTC-05:00.
    replace("<Intensity>08</Intensity>", "<Intensity>03</Intensity>");
    replace("<TZ>UTC-05:00</TZ>", "<TZ>UTC+05:30</TZ>");
    Tags loadTags = Identity(*response, false);
    loadTags.emplace_back("Sequence", "1");
    std::string load = MakePacket("LoadConfiguration", loadTags);
    // Drops the made packet's 7-character "</XML>\n" and appends the dumped body, which brings its
    // own closing line.
    load = load.substr(0, load.size() - 7) + body;
    ASSERT_TRUE(probe.SendTo(SimClockAddress(2), load));
    const auto reply = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(reply);
    // The clock confirms the load by UDP before the status is read.
    EXPECT_NE(reply->bytes.find("<PacketType>Confirmation"), std::string::npos) << reply->bytes;

    TcpProbe tcp(SimClockAddress(2), kCommandPort);
    const std::string status = Status(tcp);
    EXPECT_EQ(GetStatusTag(status, "Intensity"), "03");
    EXPECT_EQ(GetStatusTag(status, "TZ"), "UTC+05:30");

    // The manufacturing check: a fresh dump and the status agree on all twelve items.
    ASSERT_TRUE(probe.SendTo(SimClockAddress(2), MakePacket("DumpConfiguration", dumpTags)));
    const auto second = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(second);
    // These twelve items appear in both the dump and the status. Each must be in the dump, and the
    // dump's value must equal the status's value.
    for (const char* name : {"Intensity", "Colon", "Format", "TZ", "DSTOF", "DSTBE", "NTPUpdate", "NTPInterval",
                             "NTPIP", "NTPURL", "NTPEpoch", "FirmWareVer"}) {
        const auto inDump = LineTag(second->bytes, name);
        ASSERT_TRUE(inDump) << name;
        EXPECT_EQ(inDump, LineTag(status, name)) << name;
    }
}

// With --dump-file, the sim writes to disk the same bytes that clock 1 sends for a
// DumpConfiguration.
TEST(SimConfiguration, dumpFileHoldsWhatClockOneDumps)
{
    SimProcess sim;
    const std::string path = sim.Directory() + "/dump.Txt";
    ASSERT_TRUE(sim.Start({"--clocks", "1", "--dump-file", path}));
    // Read after Start returns, before any packet is sent, so the file must already be in place by
    // then.
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    UdpProbe probe;
    const auto response = Ask(probe, SimClockAddress(1));
    ASSERT_TRUE(response);
    Tags tags = Identity(*response, true);
    tags.emplace_back("Sequence", "1");
    ASSERT_TRUE(probe.SendTo(SimClockAddress(1), MakePacket("DumpConfiguration", tags)));
    const auto dump = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(dump);
    EXPECT_EQ(file, dump->bytes);

    // A second sim, run directly, exits with code 1 and says "cannot write" when the file's
    // directory does not exist. It has 5 s to do so.
    const ProgramResult unwritable =
        RunProgram({SimPath(), "--clocks", "1", "--dump-file", sim.Directory() + "/no/such/dir/dump.Txt"}, Ms(5000));
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// One malformed LoadConfiguration; `packet` builds it from clock 1's Response.
struct MalformedLoad {
    const char* name;
    std::function<std::string(const std::string& response)> packet;
};

// Without DevName the identity is VendorName, ProductName, ProductType, MacAddr, SerialNum, so
// erasing begin() + 3 removes MacAddr. `items` goes after Sequence, and a closing line is added.
std::string Load(const std::string& response, const std::string& items, bool withMac = true)
{
    Tags tags = Identity(response, false);
    if (!withMac)
        tags.erase(tags.begin() + 3);
    tags.emplace_back("Sequence", "1");
    const std::string packet = MakePacket("LoadConfiguration", tags);
    return packet.substr(0, packet.size() - 7) + items + "</XML>\n";
}

class SimLoadRejected : public testing::TestWithParam<MalformedLoad> {};

// Each malformed load gets a Rejection from the clock's address. Five status items read before and
// after the load must match.
TEST_P(SimLoadRejected, answersRejectionAndChangesNothing)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    UdpProbe probe;
    const auto response = Ask(probe, SimClockAddress(1));
    ASSERT_TRUE(response);
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    const std::string before = Status(tcp);

    ASSERT_TRUE(probe.SendTo(SimClockAddress(1), GetParam().packet(*response)));
    const auto reply = probe.Receive(kArrivalLimit);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->from, SimClockAddress(1));
    EXPECT_EQ(LineTag(reply->bytes, "PacketType"), "Rejection") << reply->bytes;
    const std::string after = Status(tcp);
    for (const char* name : {"Intensity", "Colon", "TZ", "DSTBE", "NTPURL"})
        EXPECT_EQ(GetStatusTag(after, name), GetStatusTag(before, name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLoadRejected,
    testing::Values(
        MalformedLoad{"NoEnvelope",
                      [](const std::string& r) {
                          // Cuts the leading "<XML>\n" (6 characters) and, with 6 + 7 = 13, the
                          // trailing "</XML>\n" too, leaving a packet with no envelope.
                          std::string p = Load(r, "<Intensity>03</Intensity>\n");
                          return p.substr(6, p.size() - 13);
                      }},
        MalformedLoad{"NoMacAddress", [](const std::string& r) { return Load(r, "<Intensity>03</Intensity>\n", false); }},
        MalformedLoad{"OtherSerialNumber",
                      [](const std::string& r) {
                          std::string p = Load(r, "<Intensity>03</Intensity>\n");
                          // 11 is the length of "<SerialNum>", so the first three characters of
                          // the serial become "999".
                          return p.replace(p.find("<SerialNum>") + 11, 3, "999");
                      }},
        MalformedLoad{"UnreadableIntensity",
                      [](const std::string& r) { return Load(r, "<Colon>Flash</Colon>\n<Intensity>bright</Intensity>\n"); }},
        MalformedLoad{"UnreadableZone", [](const std::string& r) { return Load(r, "<Intensity>03</Intensity>\n<TZ>GMT+1</TZ>\n"); }},
        MalformedLoad{"UnreadableRule",
                      [](const std::string& r) { return Load(r, "<DSTBE>M13.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n"); }},
        MalformedLoad{"UnreadableServer", [](const std::string& r) { return Load(r, "<NTPURL>pool ntp org</NTPURL>\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimStatus, clockQueryAnswersNineteenTagsInTheirFormats)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());
    // Host time is taken before the query, so the clock's time should be the same or a little
    // later.
    const auto [hostDate, hostTime] = HostLocalDateTime();
    const std::string status = Status(tcp);
    EXPECT_EQ(status.find("<XML>\n<PacketType>ClockStatus</PacketType>\n"), 0u) << status;
    EXPECT_EQ(status.rfind("</XML>\n"), status.size() - 7);
    const char* const kTags[] = {"Intensity", "cIntensity", "Colon", "Format", "Time", "TZ", "DSTOF",
                                 "DSTBE", "Date", "Ambient", "Battery", "NTPUpdate", "NTPInterval", "NTPIP",
                                 "NTPURL", "NTPEpoch", "__DATE__", "__TIME__", "FirmWareVer"};
    // Each tag must come after the previous one. Starting at 0 works, because the envelope and
    // PacketType lines stand before the first tag.
    size_t previous = 0;
    for (const char* name : kTags) {
        const size_t at = status.find(std::string("<") + name + ">");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, previous) << name << " out of order";
        previous = at;
        EXPECT_TRUE(LineTag(status, name)) << name << " without its line feed";
    }
    EXPECT_EQ(GetStatusTag(status, "Intensity"), "08");
    EXPECT_EQ(GetStatusTag(status, "Colon"), "On");
    EXPECT_EQ(GetStatusTag(status, "TZ"), "UTC-05:00");
    EXPECT_EQ(GetStatusTag(status, "DSTOF"), "01:00");
    EXPECT_EQ(GetStatusTag(status, "DSTBE"), "M3.2.0/02:00:00,M11.1.0/02:00:00");
    EXPECT_EQ(GetStatusTag(status, "NTPUpdate"), "True");
    EXPECT_EQ(GetStatusTag(status, "NTPEpoch"), "01/01/1990");
    // Battery reads as exactly three decimal digits.
    const std::string battery = GetStatusTag(status, "Battery");
    EXPECT_EQ(battery.size(), 3u);
    EXPECT_EQ(battery.find_first_not_of("0123456789"), std::string::npos) << battery;
    // A new clock shows the host's local time.
    const long long skew = ClockSecondsBetween(hostDate, hostTime, GetStatusTag(status, "Date"), GetStatusTag(status, "Time"));
    EXPECT_GE(skew, 0);
    EXPECT_LE(skew, 2);
}

TEST(SimStatus, clockCommandsAreAppliedWithoutReplyAndShowInTheNextStatus)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());

    // The monitor's full command, values as its form writes them.
    ASSERT_TRUE(tcp.Send(MakePacket("ClockCommand", {{"Intensity", "07"},
                                                     {"Colon", "Flash"},
                                                     {"Format", "12"},
                                                     {"Time", "12:34:56"},
                                                     {"TZ", "UTC+5:30"},
                                                     {"DSTOF", "1:00"},
                                                     {"DSTBE", "M3.5.0/02:00:00,M10.5.0/03:00:00"},
                                                     {"Date", "04/21/2015"},
                                                     {"NTPUpdate", "False"},
                                                     {"NTPInterval", "12"},
                                                     {"NTPIP", "192.168.1.10"},
                                                     {"NTPEpoch", "1/01/1990"}})));
    // The clock sends nothing back to a ClockCommand within 300 ms; the next status is the only
    // way to see the effect.
    EXPECT_FALSE(tcp.ReceiveOnce(kQuiet)) << "no reply to a ClockCommand";
    std::string status = Status(tcp);
    EXPECT_EQ(GetStatusTag(status, "Intensity"), "07");
    EXPECT_EQ(GetStatusTag(status, "Colon"), "Flash");
    EXPECT_EQ(GetStatusTag(status, "Format"), "12");
    // Sent as "UTC+5:30", read back as "UTC+05:30": the hour gets two digits. DSTOF "1:00" and
    // NTPEpoch "1/01/1990" are padded the same way.
    EXPECT_EQ(GetStatusTag(status, "TZ"), "UTC+05:30");
    EXPECT_EQ(GetStatusTag(status, "DSTOF"), "01:00");
    EXPECT_EQ(GetStatusTag(status, "DSTBE"), "M3.5.0/02:00:00,M10.5.0/03:00:00");
    EXPECT_EQ(GetStatusTag(status, "NTPUpdate"), "False");
    EXPECT_EQ(GetStatusTag(status, "NTPInterval"), "12");
    EXPECT_EQ(GetStatusTag(status, "NTPIP"), "192.168.1.10");
    EXPECT_EQ(GetStatusTag(status, "NTPEpoch"), "01/01/1990");
    // Time and Date set to 04/21/2015 12:34:56 must have run on by 0..2 seconds at the next
    // status.
    long long elapsed = ClockSecondsBetween("04/21/2015", "12:34:56", GetStatusTag(status, "Date"), GetStatusTag(status, "Time"));
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, 2);

    // A server name replaces the address.
    ASSERT_TRUE(tcp.Send(MakePacket("ClockCommand", {{"NTPURL", "pool.ntp.org"}})));
    status = Status(tcp);
    // Setting a server name clears the address to 0.0.0.0.
    EXPECT_EQ(GetStatusTag(status, "NTPIP"), "0.0.0.0");
    EXPECT_EQ(GetStatusTag(status, "NTPURL"), "pool.ntp.org");

    // The main window's Time/Date-only command changes the clock time and nothing else.
    ASSERT_TRUE(tcp.Send(MakePacket("ClockCommand", {{"Time", "23:59:59"}, {"Date", "12/31/2015"}})));
    status = Status(tcp);
    elapsed = ClockSecondsBetween("12/31/2015", "23:59:59", GetStatusTag(status, "Date"), GetStatusTag(status, "Time"));
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, 2);
    // A Time/Date-only command leaves Intensity at the 07 set earlier.
    EXPECT_EQ(GetStatusTag(status, "Intensity"), "07");

    // Unreadable elements are ignored, the rest applied.
    ASSERT_TRUE(tcp.Send(MakePacket("ClockCommand", {{"Intensity", "Auto"}, {"Colon", "Blink"}, {"Date", "02/30/2016"}})));
    status = Status(tcp);
    // "Auto" is taken as an Intensity. "Blink" is not a Colon value, so Flash stays. 02/30/2016 is
    // no date, so the clock keeps counting from 12/31/2015 23:59:59.
    EXPECT_EQ(GetStatusTag(status, "Intensity"), "Auto");
    EXPECT_EQ(GetStatusTag(status, "Colon"), "Flash");
    elapsed = ClockSecondsBetween("12/31/2015", "23:59:59", GetStatusTag(status, "Date"), GetStatusTag(status, "Time"));
    EXPECT_GE(elapsed, 0) << "the bad date was ignored";
    // Up to 4 s, because the clock was set two status queries earlier and keeps running.
    EXPECT_LE(elapsed, 4) << "the bad date was ignored";
}

TEST(SimCommandConnection, framesPacketsByTheirEndWhateverTheSegments)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());
    const std::string query = MakePacket("ClockQuery", {});

    // A packet in two segments is one packet.
    ASSERT_TRUE(tcp.Send(query.substr(0, 20)));
    EXPECT_FALSE(tcp.ReceiveOnce(Ms(150)));
    ASSERT_TRUE(tcp.Send(query.substr(20)));
    std::string answer = tcp.ReceiveAnswer(kQuiet);
    EXPECT_EQ(answer.find("<XML>\n<PacketType>ClockStatus</PacketType>\n"), 0u) << answer;
    // The first "</XML>\n" found is also the last, so the two segments produced exactly one
    // status.
    EXPECT_EQ(answer.find("</XML>\n"), answer.size() - 7) << "exactly one status";

    // Noise before a packet is skipped.
    ASSERT_TRUE(tcp.Send("\r\nnoise \x01\xff\n" + query));
    answer = tcp.ReceiveAnswer(kQuiet);
    EXPECT_EQ(answer.find("<XML>\n<PacketType>ClockStatus</PacketType>\n"), 0u) << answer;

    // Two packets in one segment are two packets.
    ASSERT_TRUE(tcp.Send(query + query));
    answer = tcp.ReceiveAnswer(kQuiet);
    const size_t first = answer.find("<PacketType>ClockStatus");
    ASSERT_NE(first, std::string::npos);
    // A second ClockStatus after the first shows both packets of the one segment were answered.
    EXPECT_NE(answer.find("<PacketType>ClockStatus", first + 1), std::string::npos);

    // The sim logs each TCP segment as it came in, not each framed packet, so four sends give four
    // entries.
    const auto logged = sim.WaitForLog([](const SimLogEntry& e) { return e.proto == "tcp"; }, 4);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0].bytes, query.substr(0, 20));
    EXPECT_EQ(logged[1].bytes, query.substr(20));
    EXPECT_EQ(logged[2].bytes, "\r\nnoise \x01\xff\n" + query);
    EXPECT_EQ(logged[3].bytes, query + query);
    EXPECT_EQ(logged[0].clock, 1);
    // The local endpoint shows the connection arrived on clock 1's command port.
    EXPECT_EQ(logged[0].local, SimClockAddress(1) + ":30998");
}

TEST(SimCommandConnection, packetThatNeverEndsDropsTheConnection)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());
    // More than 65535 bytes follow the opening line with no closing tag; the sim gives up on the
    // connection instead of buffering without end.
    tcp.Send("<XML>\n" + std::string(70000, 'A'));
    EXPECT_TRUE(tcp.ClosedByPeer(kArrivalLimit));
    TcpProbe again(SimClockAddress(1), kCommandPort);
    // Dropping that one connection leaves clock 1 accepting new ones.
    EXPECT_TRUE(again.Connected()) << "the clock itself goes on";
}

}  // namespace
