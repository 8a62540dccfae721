// qvclock against clocks that answer in parts, break off, or claim addresses no clock has,
// inside the network lab.
#include "tests/support/CoreTestMain.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The JSON lines of a run, by the clock's address.
std::map<std::string, QJsonObject> JsonByAddress(const std::string& text)
{
    std::map<std::string, QJsonObject> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        objects[o["ip"].toString().toStdString()] = o;
    }
    return objects;
}

// A socket on address:port of this PC that counts what reaches it: TCP connections (left in
// its backlog, so none goes unseen) or UDP datagrams.
class Trap final {
public:
    Trap(const char* address, uint16_t port, int type) : fd_(socket(AF_INET, type | SOCK_NONBLOCK, 0)), type_(type)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        // Beside the simulator's socket on 0.0.0.0 of the same port.
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0
                 && (type != SOCK_STREAM || listen(fd_, 16) == 0);
    }
    ~Trap()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

    bool Bound() const { return bound_; }
    int Count()
    {
        int count = 0;
        for (;;) {
            if (type_ == SOCK_STREAM) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return count;
                close(c);
            } else {
                char byte;
                if (recv(fd_, &byte, 1, 0) < 0)
                    return count;
            }
            ++count;
        }
    }

private:
    int fd_;
    int type_;
    bool bound_ = false;
};

class ClockFaults : public testing::Test {
protected:
    void StartSim(int clocks, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"--clocks", std::to_string(clocks), "--seed", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
    }

    // ClockCommands the simulator received, for one clock.
    size_t CommandsTo(int clock) const
    {
        return sim.CountLog([clock](const SimLogEntry& e) {
            return e.clock == clock && Has(e.bytes, "<PacketType>ClockCommand<");
        });
    }

    SimProcess sim;
};

// A status is taken only when its closing line has come, within the status time-out: one in
// two parts half a second apart is read whole; one that stops after its header, or whose
// connection closes midway, or whose second part comes too late, fails its clock, and no
// command is sent to it.
TEST_F(ClockFaults, aStatusInPartsIsReadWholeOrFailsItsClockAndNothingIsSent)
{
    StartSim(5, {"--fault", "1=split:500", "--fault", "2=statushead", "--fault", "3=statuscut", "--fault",
                 "4=split:1500"});
    const ProgramResult status = RunQvclock({"status", "--all", "--json", "--quiet"});
    EXPECT_EQ(status.exitCode, 1) << status.err;
    std::map<std::string, QJsonObject> lines = JsonByAddress(status.out);
    ASSERT_EQ(lines.size(), 5u) << status.out;
    for (int clock : {1, 5}) {
        const QJsonObject& o = lines[SimClockAddress(clock)];
        EXPECT_TRUE(o["ok"].toBool()) << clock << ": " << status.err;
        EXPECT_EQ(o["firmware"].toString(), "2.14") << clock;
        EXPECT_TRUE(o["ntp"].toObject()["update"].toBool()) << clock;
        EXPECT_GT(o["battery_volts"].toDouble(), 2.0) << clock;
    }
    const struct {
        int clock;
        const char* error;
    } failed[] = {
        {2, "Status Response Incomplete: "},
        {3, "10.77.0.13"},  // the close, or the read that met it, named
        {4, "Status Response Incomplete: "},
    };
    for (const auto& row : failed) {
        const QJsonObject& o = lines[SimClockAddress(row.clock)];
        EXPECT_FALSE(o["ok"].toBool()) << row.clock;
        const std::string error = o["error"].toString().toStdString();
        EXPECT_TRUE(Has(error, row.error) || (row.clock == 3 && Has(error, "Error Receiving Status Response!")))
            << row.clock << ": " << error;
        EXPECT_TRUE(Has(status.err, SimClockAddress(row.clock) + " (Clock-000" + std::to_string(row.clock) + "): "))
            << status.err;
    }

    const ProgramResult set = RunQvclock({"set", "--all", "--time", "now", "--json", "--quiet"});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    lines = JsonByAddress(set.out);
    ASSERT_EQ(lines.size(), 5u) << set.out;
    for (int clock : {2, 3, 4}) {
        EXPECT_FALSE(lines[SimClockAddress(clock)]["ok"].toBool()) << clock;
        EXPECT_EQ(CommandsTo(clock), 0u) << clock;
    }
    // The split status's clock keeps its NTP settings: the command carries what it read.
    ASSERT_EQ(sim.WaitForLog([](const SimLogEntry& e) { return e.clock == 1 && Has(e.bytes, "ClockCommand<"); }, 1)
                  .size(),
              1u);
    EXPECT_TRUE(Has(lines[SimClockAddress(1)]["sent"].toString().toStdString(), "<NTPUpdate>True</NTPUpdate>"))
        << lines[SimClockAddress(1)]["sent"].toString().toStdString();
    EXPECT_EQ(CommandsTo(5), 1u);
}

// A failure line carries a file's reason; every log line of a job names its clock, one clock
// or many; a dry run prints nothing that would be sent for a clock whose status failed.
TEST_F(ClockFaults, failuresSayWhyAndLogLinesNameTheirClock)
{
    StartSim(2, {"--fault", "2=statushead"});
    const ProgramResult dump = RunQvclock({"dump", "Clock-0001", "--out", "/nonexistent/clock.Txt", "--quiet"});
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_TRUE(Has(dump.err, "qvclock: 10.77.0.11 (Clock-0001): Create Configuration File Fail! No such file or "
                              "directory\n"))
        << dump.err;

    const ProgramResult one = RunQvclock({"status", "Clock-0001", "--verbose"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(Has(one.err, "> 10.77.0.11: Sent Status Request Ok!\n")) << one.err;

    const ProgramResult dry = RunQvclock({"set", "--all", "--time", "now", "--dry-run", "--verbose"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_TRUE(Has(dry.out, "# 10.77.0.11  Clock-0001  would send:\n")) << dry.out;
    EXPECT_FALSE(Has(dry.out, "10.77.0.12")) << dry.out;
    EXPECT_TRUE(Has(dry.err, "qvclock: 10.77.0.12 (Clock-0002): Status Response Incomplete: ")) << dry.err;
    EXPECT_TRUE(Has(dry.err, "> 10.77.0.12: Failed: Status Response Incomplete: ")) << dry.err;
}

// A clock's claimed address is refused before anything is sent there when it is loopback,
// this PC's own, multicast or 0.0.0.0; the jobs say why, and no connection or datagram reaches
// a socket of this PC.
TEST_F(ClockFaults, addressesThatNameThisPcOrNoClockAreRefusedWithTheirReason)
{
    StartSim(5, {"--fault", "1=claim:127.0.0.1", "--fault", "2=claim:10.77.0.1", "--fault", "3=claim:224.0.0.1",
                 "--fault", "4=claim:0.0.0.0"});
    Trap loopbackTcp("127.0.0.1", 30998, SOCK_STREAM);
    Trap ownTcp("10.77.0.1", 30998, SOCK_STREAM);
    // (Not this PC's own UDP port 10004: a scan's answers come to it.)
    Trap loopbackUdp("127.0.0.1", 10004, SOCK_DGRAM);
    ASSERT_TRUE(loopbackTcp.Bound() && ownTcp.Bound() && loopbackUdp.Bound());
    const struct {
        const char* address;
        const char* why;
    } refused[] = {
        {"127.0.0.1", "IP address refused: 127.0.0.1 is a loopback address"},
        {"10.77.0.1", "IP address refused: 10.77.0.1 is this PC's own address"},
        {"224.0.0.1", "IP address refused: 224.0.0.1 is a multicast or broadcast address"},
        {"0.0.0.0", "IP address refused: 0.0.0.0 names this PC"},
    };
    ScopedTempDir dir;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"status", "--all"}, {"dump", "--all", "--dir", dir.Path().string()}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--json", "--quiet"});
        const ProgramResult run = RunQvclock(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        std::map<std::string, QJsonObject> lines = JsonByAddress(run.out);
        ASSERT_EQ(lines.size(), 5u) << run.out;
        for (const auto& row : refused) {
            EXPECT_FALSE(lines[row.address]["ok"].toBool()) << command[0] << " " << row.address;
            EXPECT_EQ(lines[row.address]["error"].toString().toStdString(), row.why) << command[0];
        }
        EXPECT_TRUE(lines[SimClockAddress(5)]["ok"].toBool()) << command[0] << ": " << run.err;
    }
    EXPECT_EQ(loopbackTcp.Count() + ownTcp.Count(), 0) << "connections to this PC";
    EXPECT_EQ(loopbackUdp.Count(), 0) << "datagrams to this PC";
}

// Two clocks that claim one address: the first is asked, the second fails without a packet,
// whatever the number of clocks at once.
TEST_F(ClockFaults, aSecondClockOnOneAddressFailsAndOnlyTheFirstIsAsked)
{
    StartSim(3, {"--fault", "1=claim:10.77.0.12"});
    const ProgramResult status = RunQvclock({"status", "--all", "--json", "--quiet", "--parallel", "8"});
    EXPECT_EQ(status.exitCode, 1) << status.err;
    std::istringstream in(status.out);
    int ok = 0;
    std::vector<std::string> errors;
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o["ip"].toString() != "10.77.0.12")
            continue;
        if (o["ok"].toBool())
            ++ok;
        else
            errors.push_back(o["error"].toString().toStdString());
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(errors, std::vector<std::string>{"IP address shared with another clock"});
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.clock == 2 && Has(e.bytes, "ClockQuery"); }), 1u);
    EXPECT_TRUE(Has(status.err, "10.77.0.12 (Clock-000")) << status.err;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunCoreNetworkLabTests(argc, argv);
}
