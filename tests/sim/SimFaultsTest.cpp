// The fault modes of qvclock-sim, one row each: clock 2 carries the fault, clock 1 is sound.
#include "tests/sim/SimWire.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

constexpr uint16_t kCommandPort = 30998;
constexpr Ms kQuiet{400};

using Tags = std::vector<std::pair<std::string, std::string>>;

std::vector<Datagram> From(const std::vector<Datagram>& all, const std::string& address)
{
    std::vector<Datagram> some;
    for (const Datagram& d : all) {
        if (d.from == address)
            some.push_back(d);
    }
    return some;
}

// Every answer to a broadcast Request; `answers` of them must come.
std::vector<Datagram> Scan(UdpProbe& probe, size_t answers)
{
    probe.Broadcast(RequestPacket());
    return probe.ReceiveAtLeast(answers, kQuiet);
}

// Identification of clock n as its own Response gives it.
Tags Identity(UdpProbe& probe, int clock, bool withDevName)
{
    probe.SendTo(SimClockAddress(clock), RequestPacket());
    std::string response;
    for (const Datagram& d : probe.ReceiveAtLeast(1, kQuiet)) {
        if (d.from == SimClockAddress(clock))
            response = d.bytes;
    }
    const std::string& r = response;
    Tags tags{{"VendorName", "Velorand"},
              {"ProductName", LineTag(r, "ProductName").value_or("")},
              {"ProductType", LineTag(r, "ProductType").value_or("")}};
    if (withDevName)
        tags.emplace_back("DevName", LineTag(r, "DevName").value_or(""));
    tags.emplace_back("MacAddr", LineTag(r, "MacAddr").value_or(""));
    tags.emplace_back("SerialNum", LineTag(r, "SerialNum").value_or(""));
    tags.emplace_back("Sequence", "1");
    return tags;
}

std::string Query(TcpProbe& tcp)
{
    tcp.Send(MakePacket("ClockQuery", {}));
    return tcp.ReceiveAnswer(kQuiet);
}

std::string EofBatch()
{
    return ":0400000001020304F2\n:00000001FF\n";
}

struct FaultCase {
    const char* name;
    std::vector<std::string> fault;  // --fault arguments for clock 2
    std::function<void(SimProcess&)> check;
};

const FaultCase kFaults[] = {
    {"Silent", {"2=silent"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = Scan(probe, 1);
         EXPECT_EQ(answers.size(), 1u);
         EXPECT_TRUE(From(answers, SimClockAddress(2)).empty());
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         ASSERT_TRUE(tcp.Connected());
         tcp.Send(MakePacket("ClockQuery", {}));
         EXPECT_EQ(tcp.ReceiveUntilQuiet(kQuiet), "");
     }},
    {"Slow", {"2=slow:300"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto start = std::chrono::steady_clock::now();
         const auto answers = Scan(probe, 2);
         ASSERT_EQ(answers.size(), 2u);
         EXPECT_EQ(answers[0].from, SimClockAddress(1));
         EXPECT_EQ(answers[1].from, SimClockAddress(2));
         EXPECT_GE(answers[1].at - start, Ms(300));
         EXPECT_LT(answers[0].at - start, Ms(250));
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(MakePacket("ClockQuery", {}));
         EXPECT_FALSE(tcp.ReceiveOnce(Ms(200)));
         const auto status = tcp.ReceiveOnce(kArrivalLimit);
         ASSERT_TRUE(status);
         EXPECT_NE(status->find("ClockStatus"), std::string::npos);
     }},
    {"CrLf", {"2=crlf"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = From(Scan(probe, 2), SimClockAddress(2));
         ASSERT_EQ(answers.size(), 1u);
         const std::string& r = answers[0].bytes;
         EXPECT_EQ(r.find("<XML>\r\n<PacketType>Response</PacketType>\r\n"), 0u) << r;
         EXPECT_FALSE(IsValidClockResponse(r));
         for (size_t i = 0; i < r.size(); ++i) {
             if (r[i] == '\n') {
                 EXPECT_EQ(r[i - 1], '\r') << "bare line feed at " << i;
             }
         }
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         const std::string status = Query(tcp);
         EXPECT_EQ(status.find("<XML>\r\n<PacketType>ClockStatus</PacketType>\r\n"), 0u) << status;
         EXPECT_NE(status.find("</Time>\r\n"), std::string::npos);
     }},
    {"DuplicateMac", {"2=dupmac"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = Scan(probe, 2);
         ASSERT_EQ(answers.size(), 2u);
         EXPECT_EQ(LineTag(answers[0].bytes, "MacAddr"), LineTag(answers[1].bytes, "MacAddr"));
         EXPECT_NE(LineTag(answers[0].bytes, "SerialNum"), LineTag(answers[1].bytes, "SerialNum"));
     }},
    {"NoOptionalTags", {"2=noopt"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = From(Scan(probe, 2), SimClockAddress(2));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_TRUE(IsValidClockResponse(answers[0].bytes));
         for (const char* tag : {"CMDPort", "DNSHostName", "Announce", "DNS1", "DNS2"})
             EXPECT_EQ(answers[0].bytes.find(std::string("<") + tag + ">"), std::string::npos) << tag;
     }},
    {"OtherProductType", {"2=othertype"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = From(Scan(probe, 2), SimClockAddress(2));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_EQ(LineTag(answers[0].bytes, "ProductType"), "ZIZIZAbell");
         EXPECT_FALSE(IsValidClockResponse(answers[0].bytes));
     }},
    {"RefusedConnect", {"2=refuse"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         EXPECT_FALSE(tcp.Connected());
         EXPECT_EQ(tcp.ConnectError(), ECONNREFUSED);
         UdpProbe probe;
         EXPECT_EQ(Scan(probe, 2).size(), 2u) << "UDP still answers";
     }},
    {"DroppedConnection", {"2=drop"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         ASSERT_TRUE(tcp.Connected());
         EXPECT_TRUE(tcp.ClosedByPeer(kArrivalLimit));
     }},
    {"SplitStatus", {"2=split:120"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(MakePacket("ClockQuery", {}));
         const auto first = tcp.ReceiveOnce(kArrivalLimit);
         ASSERT_TRUE(first);
         const auto firstAt = std::chrono::steady_clock::now();
         EXPECT_EQ(first->find("</XML>"), std::string::npos) << "the first part is not the whole status";
         const auto second = tcp.ReceiveOnce(kArrivalLimit);
         ASSERT_TRUE(second);
         EXPECT_GE(std::chrono::steady_clock::now() - firstAt, Ms(80));
         const std::string whole = *first + *second;
         EXPECT_EQ(whole.find("<XML>\n<PacketType>ClockStatus</PacketType>\n"), 0u);
         EXPECT_EQ(whole.rfind("</XML>\n"), whole.size() - 7);
     }},
    {"RejectEveryLoad", {"2=reject"},
     [](SimProcess&) {
         UdpProbe probe;
         probe.SendTo(SimClockAddress(2), MakePacket("LoadConfiguration", Identity(probe, 2, false)));
         const auto reply = probe.Receive(kArrivalLimit);
         ASSERT_TRUE(reply);
         EXPECT_EQ(LineTag(reply->bytes, "PacketType"), "Rejection");
         probe.SendTo(SimClockAddress(1), MakePacket("LoadConfiguration", Identity(probe, 1, false)));
         const auto sound = probe.Receive(kArrivalLimit);
         ASSERT_TRUE(sound);
         EXPECT_EQ(LineTag(sound->bytes, "PacketType"), "Confirmation");
     }},
    {"NoFirmwareReply", {"2=nofwreply"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(":0400000001020304F2\n");
         EXPECT_FALSE(tcp.ReceiveOnce(Ms(300)));
         TcpProbe sound(SimClockAddress(1), kCommandPort);
         sound.Send(":0400000001020304F2\n");
         EXPECT_EQ(sound.ReceiveOnce(kArrivalLimit), "OK\n");
     }},
    {"ClosedInsteadOfTheSecondBatchsReply", {"2=fwclose:2"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(":0400000001020304F2\n");
         EXPECT_EQ(tcp.ReceiveOnce(Ms(1000)), "OK\n");
         tcp.Send(":0400000001020304F2\n");
         EXPECT_EQ(tcp.PeerEnding(Ms(1000)), 0) << "an orderly close, no reply";
         TcpProbe again(SimClockAddress(2), kCommandPort);
         EXPECT_TRUE(again.Connected()) << "the clock still listens";
     }},
    {"ResetInsteadOfTheFirstBatchsReply", {"2=fwreset:1"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(":0400000001020304F2\n");
         EXPECT_EQ(tcp.PeerEnding(Ms(1000)), ECONNRESET);
         TcpProbe sound(SimClockAddress(1), kCommandPort);
         sound.Send(":0400000001020304F2\n");
         EXPECT_EQ(sound.ReceiveOnce(Ms(1000)), "OK\n");
     }},
    {"ForeignReplies", {"2=foreign"},
     [](SimProcess&) {
         UdpProbe probe;
         probe.SendTo(SimClockAddress(2), MakePacket("DumpConfiguration", Identity(probe, 2, true)));
         const auto dumps = probe.ReceiveAtLeast(2, kQuiet);
         ASSERT_EQ(dumps.size(), 2u);
         EXPECT_EQ(dumps[0].from, "10.77.255.254");
         EXPECT_EQ(LineTag(dumps[0].bytes, "DevName"), "FOREIGN");
         EXPECT_EQ(dumps[1].from, SimClockAddress(2));
         EXPECT_EQ(LineTag(dumps[1].bytes, "DevName"), "Clock-0002");

         probe.SendTo(SimClockAddress(2), MakePacket("LoadConfiguration", Identity(probe, 2, false)));
         const auto loads = probe.ReceiveAtLeast(2, kQuiet);
         ASSERT_EQ(loads.size(), 2u);
         EXPECT_EQ(loads[0].from, "10.77.255.254");
         EXPECT_EQ(LineTag(loads[0].bytes, "PacketType"), "Rejection");
         EXPECT_EQ(LineTag(loads[1].bytes, "PacketType"), "Confirmation");

         const auto answers = From(Scan(probe, 3), "10.77.255.254");
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_TRUE(IsValidClockResponse(answers[0].bytes));
         EXPECT_EQ(LineTag(answers[0].bytes, "IPAddr"), SimClockAddress(2));
     }},
    {"JunkBeforeTheResponse", {"2=junk"},
     [](SimProcess&) {
         UdpProbe probe;
         // Clock 1's answer, clock 2's five junk datagrams and its answer.
         const auto answers = From(Scan(probe, 7), SimClockAddress(2));
         ASSERT_GE(answers.size(), 5u);
         bool oversized = false;
         bool empty = false;
         bool binary = false;
         for (size_t i = 0; i + 1 < answers.size(); ++i) {
             EXPECT_FALSE(IsValidClockResponse(answers[i].bytes)) << answers[i].bytes;
             oversized = oversized || answers[i].bytes.size() > 2048;
             empty = empty || answers[i].bytes.empty();
             binary = binary || answers[i].bytes.find('\0') != std::string::npos;
         }
         EXPECT_TRUE(oversized);
         EXPECT_TRUE(empty);
         EXPECT_TRUE(binary);
         EXPECT_TRUE(IsValidClockResponse(answers.back().bytes)) << "the real Response comes last";
     }},
    {"ReplyToClockCommand", {"2=cmdreply"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(MakePacket("ClockCommand", {{"Time", "10:00:00"}}));
         const auto reply = tcp.ReceiveOnce(kArrivalLimit);
         ASSERT_TRUE(reply);
         EXPECT_FALSE(reply->empty());
     }},
    {"ReplyToLastFirmwareBatch", {"2=eofreply"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         tcp.Send(EofBatch());
         EXPECT_EQ(tcp.ReceiveOnce(kArrivalLimit), "OK\n");
         TcpProbe sound(SimClockAddress(1), kCommandPort);
         sound.Send(EofBatch());
         EXPECT_EQ(sound.ReceiveOnce(kArrivalLimit), "") << "closed for the restart without a reply";
     }},
    {"EarlyData", {"2=early"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         const auto data = tcp.ReceiveOnce(kArrivalLimit);
         ASSERT_TRUE(data);
         EXPECT_EQ(data->find("<XML>\n"), 0u);
         TcpProbe sound(SimClockAddress(1), kCommandPort);
         EXPECT_FALSE(sound.ReceiveOnce(Ms(200)));
     }},
    {"NotAStatus", {"2=notstatus"},
     [](SimProcess&) {
         TcpProbe tcp(SimClockAddress(2), kCommandPort);
         const std::string reply = Query(tcp);
         EXPECT_NE(reply.find("<PacketType>"), std::string::npos);
         EXPECT_EQ(reply.find("ClockStatus"), std::string::npos);
     }},
    {"OtherPortAndFirmware", {"2=port:31000", "2=fw:9.99"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = From(Scan(probe, 2), SimClockAddress(2));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_EQ(LineTag(answers[0].bytes, "CMDPort"), "31000");
         EXPECT_EQ(LineTag(answers[0].bytes, "FirmWareVer"), "9.99");
         TcpProbe old(SimClockAddress(2), kCommandPort);
         EXPECT_FALSE(old.Connected());
         TcpProbe tcp(SimClockAddress(2), 31000);
         EXPECT_NE(Query(tcp).find("<FirmWareVer>9.99</FirmWareVer>\n"), std::string::npos);
     }},
    {"HostileName", {"2=name:Hall\x1b]0;x\x07"},
     [](SimProcess&) {
         UdpProbe probe;
         const auto answers = From(Scan(probe, 2), SimClockAddress(2));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_EQ(LineTag(answers[0].bytes, "DevName"), "Hall\x1b]0;x\x07") << "as given, control characters and all";
     }},
};

class SimFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, faultDoesWhatItSays)
{
    std::vector<std::string> args{"--clocks", "2", "--restart-ms", "300"};
    for (const std::string& f : GetParam().fault) {
        args.push_back("--fault");
        args.push_back(f);
    }
    SimProcess sim;
    ASSERT_TRUE(sim.Start(args));
    GetParam().check(sim);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimFaults, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimCommandLine, badArgumentsAreRefusedBeforeAnySocketOpens)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--clocks", "0"},
             {"--clocks", "2", "--fault", "3=silent"},
             {"--clocks", "2", "--fault", "2=sleepy"},
             {"--clocks", "2", "--fault", "2=slow"},
             {"--clocks", "2", "--fault", "2=silent:5"},
             {"--clocks", "2", "--fault", "2=fwclose:0"},
             {"--clocks", "2", "--fault", "2=fwreset"},
             {"--clocks", "2", "--fault", "2=name"},
             {"--clocks", "2", "--restart-ms", "soon"},
             {"--clocks"}}) {
        std::vector<std::string> argv{SimPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProgramResult r = RunProgram(argv, Ms(5000));
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args.back();
    }
}

}  // namespace
