/*
 * Tests how BuildFirmwareBatch cuts an Intel HEX file read by HexReader into text batches no
 * longer than kFirmwareBatchLimit. It also tests which record types a batch carries and what it
 * records about the record that started the next batch. CheckFirmwareImage must check the whole
 * file and predict the batches, and ReadFirmwareFile must hold the same batches in memory. The
 * fixture rewrites image.hex for each case, opens the reader on it at the first byte and collects
 * every report the reader makes.
 */
#include "transfer/FirmwareBatch.h"

#include "tests/support/HexImage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Reports = std::vector<std::pair<std::string, std::string>>;

// A HEX file in a fresh temporary directory, opened by a reader at its first byte.
class FirmwareBatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fwbatch.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        reader.SetReport([this](const std::string& tag, const std::string& text) { reports.emplace_back(tag, text); });
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // The file image.hex, written anew: its path.
    std::string Write(const std::string& content)
    {
        // Closing first lets each Open rewrite the same image.hex while the reader still holds the
        // previous one.
        reader.InFileClose();
        const std::string path = directory_ + "/image.hex";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    void Open(const std::string& content)
    {
        const std::string path = Write(content);
        reader.SetInputPath(path);
        ASSERT_EQ(reader.OpenInputFile(), 0u);
        ASSERT_EQ(reader.InFileBOF(), 0u);
        // Clearing here leaves only the reports raised while batches are built or checked.
        reports.clear();
    }

    // Every batch until the last one (or a failure, which ends the list too).
    std::vector<FirmwareBatch> AllBatches(BatchResult* failure = nullptr)
    {
        std::vector<FirmwareBatch> batches;
        for (;;) {
            FirmwareBatch batch;
            const BatchResult result = BuildFirmwareBatch(reader, batch);
            if (result != BatchResult::Built) {
                if (failure)
                    *failure = result;
                return batches;
            }
            batches.push_back(batch);
            // The cap stops the loop should no batch ever be marked last.
            if (batch.IsLast() || batches.size() > 100000)
                return batches;
        }
    }

    // Batch text uses a single '\n' after each record, so joining every batch should give the file
    // in that form.
    static std::string Joined(const std::vector<FirmwareBatch>& batches)
    {
        std::string all;
        for (const FirmwareBatch& b : batches)
            all += b.Text();
        return all;
    }

    HexReader reader;
    Reports reports;

private:
    std::string directory_;
};

TEST_F(FirmwareBatchTest, recordsOfOneSizeFillEachBatchAsFarAsTheLimitAllows)
{
    const struct {
        unsigned dataBytes;
        unsigned perBatch;
    } cases[] = {{16, 20}, {32, 12}, {66, 6}, {0, 76}, {1, 65}};
    for (const auto& c : cases) {
        // After three full batches, the fourth holds the one data record left over and the
        // end-of-file record, which is why it has 2.
        const std::vector<std::string> records = HexDataImage(3 * c.perBatch + 1, c.dataBytes, 0x1000);
        Open(JoinRecords(records));
        const std::vector<FirmwareBatch> batches = AllBatches();
        ASSERT_EQ(batches.size(), 4u) << c.dataBytes;
        // For {16, 20} the first batch's lastAddress is 0x1000 + 20·16 = 0x1140, the address of
        // the 21st record.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(batches[i].records, c.perBatch) << c.dataBytes;
            EXPECT_EQ(batches[i].length, c.perBatch * (12 + 2 * c.dataBytes)) << c.dataBytes;
            EXPECT_LE(batches[i].length, kFirmwareBatchLimit) << c.dataBytes;
            EXPECT_FALSE(batches[i].IsLast());
            EXPECT_EQ(batches[i].lastType, kHexDataRecord);
            // The record that did not fit starts the next batch.
            EXPECT_EQ(batches[i].lastAddress, 0x1000 + (i + 1) * c.perBatch * c.dataBytes) << c.dataBytes;
        }
        EXPECT_EQ(batches[3].records, 2u);
        EXPECT_TRUE(batches[3].IsLast());
        EXPECT_EQ(Joined(batches), JoinRecords(records)) << c.dataBytes;
        // At least eight NUL bytes follow each batch's text.
        EXPECT_EQ(std::string(batches[3].text + batches[3].length, 8), std::string(8, '\0'));
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(FirmwareBatchTest, endOfFileRecordThatDoesNotFitTravelsAloneAndEndsTheBatchBeforeAsData)
{
    // Twelve 32-byte records make 912 characters: the 12 of the end-of-file record would make 924.
    std::vector<std::string> records = HexDataImage(12, 32, 0x2000);
    // HexRecordText takes address, type and data bytes, so this end-of-file record carries address
    // 0x0040.
    records.back() = HexRecordText(0x0040, kHexEndOfFileRecord, {});
    Open(JoinRecords(records));
    const std::vector<FirmwareBatch> batches = AllBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].length, 912u);
    EXPECT_EQ(batches[0].lastType, kHexDataRecord);
    // An end-of-file record that does not fit is reported in the batch before it with the data
    // type but with its own address.
    EXPECT_EQ(batches[0].lastAddress, 0x0040u);
    EXPECT_EQ(std::string(batches[1].Text()), records.back() + "\n");
    EXPECT_TRUE(batches[1].IsLast());
    EXPECT_EQ(batches[1].lastAddress, 0x0040u);
}

TEST_F(FirmwareBatchTest, smallImageIsOneLastBatch)
{
    // 20·44 + 12 for the end-of-file record gives 892.
    const std::vector<std::string> records = HexDataImage(20, 16);  // 880 + 12 characters
    // The file uses CR LF, yet the batch text matches the '\n' form: the CRs are not carried.
    Open(JoinRecords(records, "\r\n"));
    const std::vector<FirmwareBatch> batches = AllBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].IsLast());
    EXPECT_EQ(batches[0].length, 892u);
    EXPECT_EQ(std::string(batches[0].Text()), JoinRecords(records));
}

TEST_F(FirmwareBatchTest, addressRecordsAreSentStartAddressAndUnknownTypesAreNot)
{
    const std::string segment = HexRecordText(0, 2, {0x12, 0x00});
    const std::string linear = HexRecordText(0, 4, {0x00, 0x08});
    const std::string data = HexRecordText(0x0100, 0, PatternBytes(16, 3));
    const std::string startSegment = HexRecordText(0, 3, {0x00, 0x00, 0x01, 0x00});
    const std::string startLinear = HexRecordText(0, 5, {0x08, 0x00, 0x01, 0x00});
    const std::string other = HexRecordText(0, 6, {0x01});
    // Dropped records are mixed in among kept ones, so that the kept ones are shown to stay in
    // order.
    Open(JoinRecords({segment, startSegment, linear, data, startLinear, other, kHexEndOfFile}));
    const std::vector<FirmwareBatch> batches = AllBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(std::string(batches[0].Text()), JoinRecords({segment, linear, data, kHexEndOfFile}));
    // Only the records that are sent count: the start address records and type 6 do not.
    EXPECT_EQ(batches[0].records, 4u);
    for (uint32_t type : {0u, 1u, 2u, 4u})
        EXPECT_TRUE(IsSentRecordType(type)) << type;
    for (uint32_t type : {3u, 5u, 6u, 255u})
        EXPECT_FALSE(IsSentRecordType(type)) << type;
}

TEST_F(FirmwareBatchTest, addressRecordThatDoesNotFitEndsTheBatchWithItsType)
{
    std::vector<std::string> records = HexDataImage(20, 16, 0x3000);
    records.insert(records.end() - 1, HexRecordText(0x0000, 4, {0x00, 0x01}));  // 16 characters: 896
    records.insert(records.end() - 1, HexRecordText(0x0000, 4, {0x00, 0x02}));  // 912
    // 880 + 16 + 16 = 912 still fits; a third 16-character record would make 928, so it starts the
    // second batch.
    records.insert(records.end() - 1, HexRecordText(0x1230, 2, {0x10, 0x00}));  // 928: does not fit
    Open(JoinRecords(records));
    const std::vector<FirmwareBatch> batches = AllBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].lastType, kHexSegmentAddressRecord);
    EXPECT_EQ(batches[0].lastAddress, 0x1230u);
    // The second batch holds that address record and the end-of-file record.
    EXPECT_EQ(batches[1].records, 2u);
}

TEST_F(FirmwareBatchTest, lineEndsAndDigitCaseDoNotChangeTheBatches)
{
    const std::vector<std::string> records = HexDataImage(50, 16, 0xFF00);
    Open(JoinRecords(records));
    const std::string expected = Joined(AllBatches());
    std::string lower = JoinRecords(records, "\r\n");
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // CR LF, no separator at all, lower-case digits, text before and between records and a
    // million-character line before the first record must all give the batches of the plain '\n'
    // form.
    for (const std::string& content : {JoinRecords(records, "\r\n"), JoinRecords(records, ""), lower,
                                       "garbage before\n" + JoinRecords(records, " between "),
                                       std::string(1000000, 'x') + "\n" + JoinRecords(records)}) {
        Open(content);
        EXPECT_EQ(Joined(AllBatches()), expected);
    }
}

// A reader that cannot move back to a saved position.
class StuckReader final : public HexRecordSource {
public:
    explicit StuckReader(HexReader& inner) : inner_(inner) {}
    uint32_t InFileTell() const override { return inner_.InFileTell(); }
    // Every attempt to go back is answered with 0xFFFF, which the builder must treat as a failure.
    unsigned InFilePosition(uint32_t) override { return 0xFFFF; }
    unsigned inrecord() override { return inner_.inrecord(); }
    const HexRecord& Record() const override { return inner_.Record(); }

private:
    HexReader& inner_;
};

TEST_F(FirmwareBatchTest, recordThatCannotBeReadAgainFailsTheBatch)
{
    // 30·44 = 1320 characters is more than one batch, so the builder must go back to the record
    // that did not fit, and the stuck reader refuses.
    Open(JoinRecords(HexDataImage(30, 16)));
    StuckReader stuck(reader);
    FirmwareBatch batch;
    EXPECT_EQ(BuildFirmwareBatch(stuck, batch), BatchResult::RepositionFailed);
}

TEST_F(FirmwareBatchTest, recordThatCannotBeReadFailsTheBatch)
{
    std::vector<std::string> records = HexDataImage(30, 16);
    // The first batch holds records 0 to 19, so it is built before record 25 fails its checksum.
    records[25].back() = records[25].back() == '0' ? '1' : '0';  // checksum
    Open(JoinRecords(records));
    BatchResult failure = BatchResult::Built;
    const std::vector<FirmwareBatch> batches = AllBatches(&failure);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(failure, BatchResult::ReadFailed);
    EXPECT_EQ(reports, (Reports{{"<HexReader::sumcheck()> ", "Record SumCheck Fail!"}}));
}

TEST_F(FirmwareBatchTest, wholeImageCheckCountsWhatTheBatchesWillCarry)
{
    std::vector<std::string> records = HexDataImage(100, 16);
    // The type 4 record at the front has 2 data bytes, which gives the 16 characters counted
    // below.
    records.insert(records.begin(), HexRecordText(0, 4, {0x00, 0x01}));
    // The start address record at index 50 is read, so it counts in records, but it is never sent:
    // 103 records against 102 sent.
    records.insert(records.begin() + 50, HexRecordText(0, 5, {0, 0, 0, 0}));
    // Text after the end-of-file record is never read.
    Open(JoinRecords(records, "\r\n") + "anything after the end\n:zz");
    FirmwareImageSummary summary;
    ASSERT_TRUE(CheckFirmwareImage(reader, summary));
    EXPECT_EQ(summary.records, 103u);
    EXPECT_EQ(summary.sentRecords, 102u);
    EXPECT_EQ(summary.sentChars, 16u + 100 * 44 + 12);

    // The check reads to the end of the file, so the reader must go back to its start before
    // batches can be built.
    ASSERT_EQ(reader.InFileBOF(), 0u);
    const std::vector<FirmwareBatch> batches = AllBatches();
    EXPECT_EQ(summary.batches, batches.size());
    EXPECT_EQ(summary.sentChars, Joined(batches).size());
    EXPECT_TRUE(reports.empty());
}

TEST_F(FirmwareBatchTest, wholeImageCheckRefusesAFileThatFailsAnywhere)
{
    std::vector<std::string> badSum = HexDataImage(500, 16);
    // Index 20 falls among the data digits of the last data record, so only its checksum goes
    // wrong.
    badSum[499][20] = badSum[499][20] == 'A' ? 'B' : 'A';
    std::vector<std::string> badDigit = HexDataImage(500, 16);
    // Index 12 also lies among data digits, so 'G' is a bad digit rather than a bad field.
    badDigit[300][12] = 'G';
    std::vector<std::string> tooLong = HexDataImage(10, 16);
    tooLong.insert(tooLong.begin() + 5, HexRecordText(0, 0, PatternBytes(255, 1)));
    std::vector<std::string> noEnd = HexDataImage(40, 16);
    noEnd.pop_back();
    // Mapping ':' to 0 leaves no record mark anywhere in the 100000 bytes.
    std::string binary;
    for (uint8_t b : PatternBytes(100000, 9))
        binary += static_cast<char>(b == ':' ? 0 : b);

    const struct {
        const char* name;
        std::string content;
        Reports last;
    } cases[] = {
        {"checksum of the last data record", JoinRecords(badSum),
         {{"<HexReader::sumcheck()> ", "Record SumCheck Fail!"}}},
        {"bad digit", JoinRecords(badDigit),
         {{"<HexReader::vhexd()> ", "Invalid Hex Data!"}, {"<HexReader::inhfield()> ", "Invalid Hex Data!"}}},
        {"no end-of-file record", JoinRecords(noEnd),
         {{"<HexReader::inbyte()> ", "Unexpected End Of File!"},
          {"<HexReader::inmark()> ", "Failed To Find Record Mark!"}}},
        {"length 255", JoinRecords(tooLong),
         {{"<HexReader::inlength()> ", "Length Field Too Large For Buffer!"}}},
        {"empty", "",
         {{"<HexReader::inbyte()> ", "Unexpected End Of File!"},
          {"<HexReader::inmark()> ", "Failed To Find Record Mark!"}}},
        {"binary", binary,
         {{"<HexReader::inbyte()> ", "Unexpected End Of File!"},
          {"<HexReader::inmark()> ", "Failed To Find Record Mark!"}}},
        {"ten megabytes of junk", std::string(10 * 1024 * 1024, 'j'),
         {{"<HexReader::inbyte()> ", "Unexpected End Of File!"},
          {"<HexReader::inmark()> ", "Failed To Find Record Mark!"}}},
        {"a record line of a million characters", ":" + std::string(1000000, 'F') + "\n" + kHexEndOfFile,
         {{"<HexReader::inlength()> ", "Length Field Too Large For Buffer!"}}},
    };
    for (const auto& c : cases) {
        Open(c.content);
        FirmwareImageSummary summary;
        EXPECT_FALSE(CheckFirmwareImage(reader, summary)) << c.name;
        // The check must raise exactly these reports, in this order, and nothing else.
        EXPECT_EQ(reports, c.last) << c.name;
    }
}

TEST_F(FirmwareBatchTest, imageReadOnceHoldsTheBatchesALoadFromTheFileBuilds)
{
    std::vector<std::string> eofAlone = HexDataImage(12, 32, 0x2000);
    eofAlone.back() = HexRecordText(0x0040, kHexEndOfFileRecord, {});
    std::vector<std::string> addresses = HexDataImage(300, 16, 0x3000);
    addresses.insert(addresses.begin() + 100, HexRecordText(0, 4, {0x00, 0x01}));
    addresses.insert(addresses.begin() + 200, HexRecordText(0, 5, {0, 0, 0, 0}));
    addresses.insert(addresses.begin() + 250, HexRecordText(0x1230, 2, {0x10, 0x00}));
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"one batch", JoinRecords(HexDataImage(20, 16))},
        {"end of file alone", JoinRecords(eofAlone)},
        {"address and start records, line ends, junk after the end",
         JoinRecords(addresses, "\r\n") + "anything after the end\n:zz"},
        {"many full records", JoinRecords(HexDataImage(2000, 66))},
    };
    for (const auto& c : cases) {
        Open(c.content);
        const std::vector<FirmwareBatch> fromFile = AllBatches();
        ASSERT_FALSE(fromFile.empty()) << c.name;
        ASSERT_TRUE(fromFile.back().IsLast()) << c.name;

        FirmwareImage image;
        std::string why;
        // Write closes the reader and rewrites the same content, so ReadFirmwareFile reads the
        // file the batches above came from.
        ASSERT_TRUE(ReadFirmwareFile(Write(c.content), image, why)) << c.name << ": " << why;
        ASSERT_EQ(image.batches.size(), fromFile.size()) << c.name;
        for (size_t i = 0; i < fromFile.size(); ++i) {
            EXPECT_EQ(image.batches[i].Text(), fromFile[i].Text()) << c.name << " batch " << i;
            EXPECT_EQ(image.batches[i].records, fromFile[i].records) << c.name << " batch " << i;
            EXPECT_EQ(image.batches[i].lastType, fromFile[i].lastType) << c.name << " batch " << i;
            EXPECT_EQ(image.batches[i].lastAddress, fromFile[i].lastAddress) << c.name << " batch " << i;
        }
        EXPECT_EQ(image.summary.batches, fromFile.size()) << c.name;
        EXPECT_EQ(image.summary.sentChars, Joined(fromFile).size()) << c.name;
    }

    std::vector<std::string> badSum = HexDataImage(500, 16);
    badSum[499][20] = badSum[499][20] == 'A' ? 'B' : 'A';
    FirmwareImage image;
    std::string why;
    EXPECT_FALSE(ReadFirmwareFile(Write(JoinRecords(badSum)), image, why));
    // The reason is a fixed prefix followed by the reader's report text.
    EXPECT_EQ(why, "not a firmware image: Record SumCheck Fail!");
    EXPECT_TRUE(image.batches.empty());
    // For a file that does not exist, the reason is the system's message for that error alone.
    EXPECT_FALSE(ReadFirmwareFile(Write("") + ".missing", image, why));
    EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
