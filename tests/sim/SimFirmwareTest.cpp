// Firmware batches on the command connection of qvclock-sim: one reply per batch, the image
// kept as sent, a restart after the end-of-file record.
#include "tests/sim/SimWire.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr uint16_t kCommandPort = 30998;
constexpr Ms kReply = kArrivalLimit;
constexpr Ms kNoReply{300};
constexpr size_t kBatchLimit = 923;  // characters of one batch, as the monitor sends them

// An image of `dataRecords` 16-byte records after an extended linear address record.
std::vector<std::string> Image(unsigned dataRecords)
{
    std::vector<std::string> records{HexRecordText(0, 4, {0x00, 0x01})};
    for (unsigned i = 0; i < dataRecords; ++i) {
        std::vector<uint8_t> data;
        for (unsigned b = 0; b < 16; ++b)
            data.push_back(static_cast<uint8_t>((i * 16 + b) * 7 & 0xFF));
        records.push_back(HexRecordText(i * 16, 0, data));
    }
    records.push_back(HexRecordText(0, 1, {}));
    return records;
}

// Whole records with their line feeds, each batch below the monitor's limit.
std::vector<std::string> Batches(const std::vector<std::string>& records)
{
    std::vector<std::string> batches(1);
    for (const std::string& r : records) {
        if (batches.back().size() + r.size() + 1 >= kBatchLimit + 1)
            batches.emplace_back();
        batches.back() += r + "\n";
    }
    return batches;
}

TEST(SimFirmware, eachBatchGetsOneReplyTheImageIsKeptAndTheClockRestarts)
{
    SimProcess sim;
    const std::string dir = sim.Directory() + "/firmware";
    ASSERT_TRUE(sim.Start({"--clocks", "2", "--firmware-dir", dir, "--restart-ms", "300"}));
    TcpProbe tcp(SimClockAddress(2), kCommandPort);
    ASSERT_TRUE(tcp.Connected());

    const std::vector<std::string> batches = Batches(Image(45));
    ASSERT_EQ(batches.size(), 3u);
    std::string sent;
    for (size_t i = 0; i + 1 < batches.size(); ++i) {
        ASSERT_TRUE(tcp.Send(batches[i]));
        sent += batches[i];
        EXPECT_EQ(tcp.ReceiveOnce(kReply), "OK\n") << "batch " << i;
        EXPECT_FALSE(tcp.ReceiveOnce(Ms(50))) << "one reply only";
    }
    ASSERT_TRUE(tcp.Send(batches.back()));
    sent += batches.back();
    EXPECT_TRUE(tcp.ClosedByPeer(kReply)) << "no reply to the last batch, then the restart";
    EXPECT_EQ(ReadFile(dir + "/clock2.hex"), sent);

    TcpProbe during(SimClockAddress(2), kCommandPort);
    EXPECT_FALSE(during.Connected());
    EXPECT_TRUE(WaitUntil([] { return CommandPortAccepts(SimClockAddress(2)); })) << "back after its restart";
    TcpProbe after(SimClockAddress(2), kCommandPort);
    EXPECT_TRUE(after.Connected());
}

TEST(SimFirmware, batchSplitInsideARecordStillGetsOneReply)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());
    const std::string batch = Batches(Image(30))[0];
    ASSERT_TRUE(tcp.Send(batch.substr(0, 100)));
    EXPECT_FALSE(tcp.ReceiveOnce(Ms(100)));
    ASSERT_TRUE(tcp.Send(batch.substr(100)));
    EXPECT_EQ(tcp.ReceiveAnswer(kNoReply), "OK\n");
}

TEST(SimFirmware, badRecordGetsErrAndTheImageIsNotTaken)
{
    SimProcess sim;
    const std::string dir = sim.Directory() + "/firmware";
    ASSERT_TRUE(sim.Start({"--clocks", "1", "--firmware-dir", dir}));
    TcpProbe tcp(SimClockAddress(1), kCommandPort);
    ASSERT_TRUE(tcp.Connected());
    std::vector<std::string> records = Image(3);
    records[2].back() = records[2].back() == '0' ? '1' : '0';  // checksum off by one
    const std::string batch = Batches(records)[0];
    ASSERT_TRUE(tcp.Send(batch));
    EXPECT_EQ(tcp.ReceiveAnswer(kNoReply), "ERR\n");
    EXPECT_FALSE(tcp.ClosedByPeer(kNoReply)) << "no restart into a bad image";
    EXPECT_EQ(ReadFile(dir + "/clock1.hex"), "");
    tcp.Send(MakePacket("ClockQuery", {}));
    EXPECT_NE(tcp.ReceiveAnswer(kNoReply).find("ClockStatus"), std::string::npos);
}

}  // namespace
