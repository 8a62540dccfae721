/*
 * Exercises HexReader, which reads Intel HEX records from a file through a buffer, and the free
 * function ParseHexRecordText, which checks one record held in memory. Each fixture test writes a
 * file into its own scratch directory and opens it through Open. Every fault the reader meets is
 * sent to a report callback as a (tag, text) pair, and Capture collects those pairs in reports_.
 * The tests then compare reports_, the return codes (0 for success, 0xFFFF for failure) and
 * InFileTell. Between them they cover record layout, fault reporting, seeking across buffer fills,
 * 32-bit offsets and exclusive opening within a process and across processes.
 */
#include "transfer/HexReader.h"

#include "tests/support/HexImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ReportList = std::vector<std::pair<std::string, std::string>>;

std::string Tag(const char* operation)
{
    // Builds the tag a report carries, for example Tag("inbyte") gives "<HexReader::inbyte()> "
    // with its trailing blank.
    return std::string("<HexReader::") + operation + "()> ";
}

// These four reports recur across tests; the tag names the operation that found the fault, not the
// one the test called.
const std::pair<std::string, std::string> kEofInbyte{Tag("inbyte"), "Unexpected End Of File!"};
const std::pair<std::string, std::string> kNoMark{Tag("inmark"), "Failed To Find Record Mark!"};
const std::pair<std::string, std::string> kFieldInvalid{Tag("inhfield"), "Invalid Hex Data!"};
const std::pair<std::string, std::string> kDigitInvalid{Tag("vhexd"), "Invalid Hex Data!"};

// Gives count bytes stepping by 7 and wrapping modulo 256, so records hold varied, non-repeating
// data; Bytes(3, 0xF0) is F0 F7 FE.
std::vector<uint8_t> Bytes(size_t count, uint8_t first)
{
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(first + i * 7);
    }
    return data;
}

// Each test runs in a fresh temporary directory of its own.
class HexReaderTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, and the working directory moves there so relative
    // names such as "image.hex" land inside it.
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "hexreader.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
    }

    void TearDown() override
    {
        // The old working directory is restored before the scratch directory is removed, so the
        // process never sits in a deleted directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    // The lambda holds this, so a reader given this callback must not outlive the fixture.
    HexReport Capture()
    {
        return [this](const std::string& tag, const std::string& text) { reports_.emplace_back(tag, text); };
    }

    // Opens name with a capturing reader, rewound; no reports.
    void Open(HexReader& reader, const std::string& name)
    {
        reader.SetReport(Capture());
        reader.SetInputPath(name);
        ASSERT_EQ(reader.OpenInputFile(), 0u);
        ASSERT_EQ(reader.InFileBOF(), 0u);
        ASSERT_TRUE(reports_.empty());
    }

    std::filesystem::path previous_;
    std::filesystem::path directory_;
    ReportList reports_;
};

// The same four records must read identically whether separated by CR LF, LF, arbitrary text or
// nothing, because the reader skips to each ':' mark.
TEST_F(HexReaderTest, recordsReadTheSameWhateverSeparatesThem)
{
    const std::vector<std::string> records = {
        HexRecordText(0x0000, 0, Bytes(16, 0x10)),
        ":020000040800F2",
        HexRecordText(0x0010, 0, Bytes(3, 0xF0)),
        ":00000001FF",
    };
    const struct {
        const char* name;
        std::string separator;
    } rows[] = {
        {"CR LF", "\r\n"},
        {"LF", "\n"},
        {"other text", " -- next record -- \t"},
        {"nothing", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string content;
        std::vector<uint32_t> ends;
        for (const std::string& record : records) {
            content += record;
            // ends is taken before the separator is appended, because the reader stops right after
            // the checksum and leaves the separator unread.
            ends.push_back(static_cast<uint32_t>(content.size()));
            content += row.separator;
        }
        ASSERT_TRUE(WriteFile("image.hex", content));
        // reports_ is cleared on each pass because Open requires it to be empty.
        reports_.clear();
        HexReader reader;
        Open(reader, "image.hex");
        for (size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(reader.inrecord(), 0u) << "record " << i;
            EXPECT_EQ(reader.Record().Text(), records[i]);
            EXPECT_EQ(reader.InFileTell(), ends[i]);
        }
        EXPECT_EQ(reader.Record().type, 1u);
        EXPECT_TRUE(reports_.empty());

        // Past the end-of-file record only the separator (if any) is left.
        EXPECT_EQ(reader.inrecord(), 0xFFFFu);
        // The reader hits end of file while looking for the next mark, so inbyte reports it first
        // and inmark second; with the "nothing" separator no bytes at all remain.
        EXPECT_EQ(reports_, (ReportList{kEofInbyte, kNoMark}));
    }
}

// A record's count is 1 + 2 × (length + 5): 3 data bytes give 1 + 2 × 8 = 17 characters, and 66
// give 1 + 2 × 71 = 143.
TEST_F(HexReaderTest, recordFieldsAndTextLayout)
{
    const std::string full = HexRecordText(0xBEEF, 0, Bytes(kMaxRecordDataBytes, 0x3C));
    std::string lower = HexRecordText(0x12AB, 0, {0xAB, 0xCD, 0xEF});
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    ASSERT_TRUE(WriteFile("image.hex", lower + "\n" + full + "\n:00000001FF\n"));
    HexReader reader;
    Open(reader, "image.hex");

    // Lower-case digits are accepted and kept upper case.
    ASSERT_EQ(reader.inrecord(), 0u);
    EXPECT_EQ(reader.Record().Text(), HexRecordText(0x12AB, 0, {0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(reader.Record().length, 3u);
    EXPECT_EQ(reader.Record().address, 0x12ABu);
    EXPECT_EQ(reader.Record().count, 17u);
    // Text past the record's own characters is padded with blanks rather than ended at once, as
    // text[17] shows.
    EXPECT_EQ(reader.Record().text[17], ' ');

    // 66 data bytes: 143 characters, the terminator right after the checksum.
    ASSERT_EQ(reader.inrecord(), 0u);
    EXPECT_EQ(reader.Record().count, 143u);
    EXPECT_EQ(reader.Record().Text(), full);
    EXPECT_EQ(std::strlen(reader.Record().text), 143u);
    EXPECT_EQ(reader.Record().address, 0xBEEFu);

    ASSERT_EQ(reader.inrecord(), 0u);
    const HexRecord& eof = reader.Record();
    EXPECT_EQ(eof.Text(), ":00000001FF");
    EXPECT_EQ(eof.count, 11u);
    EXPECT_EQ(eof.length, 0u);
    EXPECT_EQ(eof.address, 0u);
    EXPECT_EQ(eof.type, 1u);
    EXPECT_EQ(eof.checksum, 0xFFu);
    // The end-of-file record's 11 characters are followed by blanks up to kRecordTextEnd.
    EXPECT_EQ(std::string(eof.text + 11), std::string(kRecordTextEnd - 11, ' '));
    EXPECT_TRUE(reports_.empty());
}

// tellAfter shows the reader stops just after the first offending byte. In ":010/00041BE" the '/'
// is at index 4, so the tell is 5. In "length 67" only the mark and two length digits are read,
// giving 3.
TEST_F(HexReaderTest, faultsAreReportedByTheOperationThatFindsThem)
{
    const std::pair<std::string, std::string> tooLarge{Tag("inlength"), "Length Field Too Large For Buffer!"};
    const std::pair<std::string, std::string> sumFail{Tag("sumcheck"), "Record SumCheck Fail!"};
    // :0100000041BE is a valid one-byte record.
    const struct {
        const char* name;
        std::string content;
        ReportList reports;
        uint32_t tellAfter;
    } rows[] = {
        {"blank between data digits", ":010000004 1BE", {kFieldInvalid}, 11},
        {"G in data", ":010000004G1BE", {kDigitInvalid, kFieldInvalid}, 11},
        {"g in data", ":010000004g1BE", {kDigitInvalid, kFieldInvalid}, 11},
        {"colon in data", ":010000004:1BE", {kDigitInvalid, kFieldInvalid}, 11},
        {"at sign in address", ":01@0000041BE", {kDigitInvalid, kFieldInvalid}, 4},
        {"DEL in type", ":0100000\x7F" "41BE", {kDigitInvalid, kFieldInvalid}, 9},
        {"control character in type", ":0100000\x01" "41BE", {kFieldInvalid}, 9},
        {"byte 0x80 in length", ":\x80" "100000041BE", {kFieldInvalid}, 2},
        {"byte 0xFF in checksum", ":0100000041\xFF" "E", {kFieldInvalid}, 12},
        {"slash in address", ":010/00041BE", {kFieldInvalid}, 5},
        {"line end inside a record", ":01000000\r\n41BE", {kFieldInvalid}, 10},
        {"end of file inside data", ":010000004", {kEofInbyte, kFieldInvalid}, 10},
        {"end of file inside checksum", ":0100000041B", {kEofInbyte, kFieldInvalid}, 12},
        {"empty file", "", {kEofInbyte, kNoMark}, 0},
        {"only line ends", "\r\n\r\n", {kEofInbyte, kNoMark}, 4},
        {"text without a mark", "no record here\n", {kEofInbyte, kNoMark}, 15},
        {"wrong checksum", ":0100000041BF", {sumFail}, 13},
        // The length is refused before the address is read.
        {"length 67", ":43000000", {tooLarge}, 3},
        {"length FF", ":FF0000000102", {tooLarge}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteFile("image.hex", row.content));
        reports_.clear();
        HexReader reader;
        Open(reader, "image.hex");
        EXPECT_EQ(reader.inrecord(), 0xFFFFu);
        EXPECT_EQ(reports_, row.reports);
        EXPECT_EQ(reader.InFileTell(), row.tellAfter);
    }
}

// vhexd returns 0 for a hex digit and 0xFFFF otherwise, and upper-cases any lower-case letter in
// place, even a non-digit such as 'z'. In this table ':' through DEL are reported, while blank,
// '/', NUL and bytes from 0x80 up fail silently.
TEST_F(HexReaderTest, digitCheckUpperCasesAndReportsOnlyPrintableNonDigits)
{
    const struct {
        char in;
        char out;
        unsigned result;
        bool reported;
    } rows[] = {
        {'0', '0', 0, false},     {'9', '9', 0, false},     {'a', 'A', 0, false},
        {'f', 'F', 0, false},     {'F', 'F', 0, false},     {':', ':', 0xFFFF, true},
        {'@', '@', 0xFFFF, true}, {'G', 'G', 0xFFFF, true}, {'g', 'G', 0xFFFF, true},
        {'z', 'Z', 0xFFFF, true}, {'~', '~', 0xFFFF, true}, {'\x7F', '\x7F', 0xFFFF, true},
        {' ', ' ', 0xFFFF, false}, {'/', '/', 0xFFFF, false}, {'\0', '\0', 0xFFFF, false},
        {'\x80', '\x80', 0xFFFF, false}, {'\xFF', '\xFF', 0xFFFF, false},
    };
    HexReader reader(Capture());
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(row.in)));
        reports_.clear();
        char c = row.in;
        EXPECT_EQ(reader.vhexd(c), row.result);
        EXPECT_EQ(c, row.out);
        EXPECT_EQ(reports_, row.reported ? ReportList{kDigitInvalid} : ReportList{});
    }

    uint32_t value = 0;
    reports_.clear();
    EXPECT_EQ(reader.hexbin("1aF0", 4, value), 0u);
    EXPECT_EQ(value, 0x1AF0u);
    // "1G" brings a vhexd report followed by a hexbin report; "1 " brings only the hexbin one,
    // since a blank is not reported by vhexd.
    EXPECT_EQ(reader.hexbin("1G", 2, value), 0xFFFFu);
    EXPECT_EQ(reader.hexbin("1 ", 2, value), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{kDigitInvalid, {Tag("hexbin"), "Invalid Hex Data!"},
                                    {Tag("hexbin"), "Invalid Hex Data!"}}));
}

// Only the characters after the last dot of the final path component count, and they need only
// begin with "hex" in any case. So "image.hexfile" passes, while "fw.hex/image" and
// "image.hex.bak" do not. A name that is only ".hex" is refused.
TEST_F(HexReaderTest, extensionTestLooksAtTheFileName)
{
    const struct {
        const char* path;
        unsigned result;
    } rows[] = {
        {"image.hex", 1},
        {"/home/tech/fw/image.HeX", 1},
        {"image.hexfile", 1},
        {"./fw.old/image.Hex", 1},
        {"fw.old/image", 0},
        {"fw.hex/image", 0},
        {"image.hex.bak", 0},
        {".hex", 0},
        {"/home/tech/.hex", 0},
        {"image", 0},
        {"image.he", 0},
        {"image.", 0},
        {"", 0},
    };
    HexReader reader(Capture());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        reports_.clear();
        reader.SetInputPath(row.path);
        EXPECT_EQ(reader.InFileHex(), row.result);
        EXPECT_EQ(reports_, (row.result == 1 ? ReportList{} : ReportList{{Tag("InFileHex"), "Input File Not HEX!"}}));
        EXPECT_STREQ(reader.InputPath(), row.path);
    }

    // The path is cut to 1023 characters; a dot as its last character is not read past.
    reader.SetInputPath(std::string(2000, 'x') + ".hex");
    EXPECT_EQ(std::strlen(reader.InputPath()), kInputPathSize - 1);
    // This path is exactly kInputPathSize - 1 characters with its dot last, so the check finds
    // nothing after the dot and must not read beyond the stored path.
    reader.SetInputPath(std::string(kInputPathSize - 2, 'x') + ".");
    EXPECT_EQ(reader.InFileHex(), 0u);
}

TEST_F(HexReaderTest, positionReadsTheSameRecordAgainAfterBufferedReads)
{
    // About 18 KB of records, so reading spans several buffer fills and some records
    // straddle a buffer boundary.
    constexpr size_t kRecords = 400;
    std::string content;
    std::vector<std::string> texts;
    std::vector<uint32_t> starts;  // InFileTell before each record
    std::vector<uint32_t> ends;
    for (size_t i = 0; i < kRecords; ++i) {
        starts.push_back(static_cast<uint32_t>(content.size()));
        if (i > 0) {
            content += "\r\n";
        }
        texts.push_back(i + 1 == kRecords ? ":00000001FF"
                                          : HexRecordText(static_cast<uint32_t>(16 * i), 0,
                                                          Bytes(16, static_cast<uint8_t>(i))));
        content += texts.back();
        ends.push_back(static_cast<uint32_t>(content.size()));
    }
    content += "\r\n";
    ASSERT_TRUE(WriteFile("image.hex", content));

    HexReader reader;
    Open(reader, "image.hex");
    for (size_t i = 0; i < kRecords; ++i) {
        ASSERT_EQ(reader.InFileTell(), starts[i]);
        ASSERT_EQ(reader.inrecord(), 0u);
        ASSERT_EQ(reader.Record().Text(), texts[i]);
    }

    // Just behind, far back, across a buffer boundary, and each followed by its successor.
    for (size_t k : {kRecords - 2, size_t{0}, size_t{90}, size_t{91}, size_t{92}, size_t{273}, kRecords - 1}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(reader.InFilePosition(starts[k]), 0u);
        ASSERT_EQ(reader.inrecord(), 0u);
        EXPECT_EQ(reader.Record().Text(), texts[k]);
        EXPECT_EQ(reader.InFileTell(), ends[k]);
        if (k + 1 < kRecords) {
            ASSERT_EQ(reader.inrecord(), 0u);
            EXPECT_EQ(reader.Record().Text(), texts[k + 1]);
        }
    }
    EXPECT_TRUE(reports_.empty());

    // Beyond the end of the file: the move succeeds, the next record does not.
    ASSERT_EQ(reader.InFilePosition(static_cast<uint32_t>(content.size() + 100)), 0u);
    EXPECT_EQ(reader.InFileTell(), content.size() + 100);
    EXPECT_EQ(reader.inrecord(), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{kEofInbyte, kNoMark}));

    // Back to the start, as a new load does.
    ASSERT_EQ(reader.InFileBOF(), 0u);
    ASSERT_EQ(reader.inrecord(), 0u);
    EXPECT_EQ(reader.Record().Text(), texts[0]);
}

// The file is sparse and about 4 GiB. The first end-of-file record sits at 0xFFFFFFF0 and ends at
// 0xFFFFFFFB. The second record would run past 2^32, so its read fails with a read error in
// inbyte. Reading stops at kInvalidFileOffset - 1, one short of the value a closed reader's
// InFileTell returns.
TEST_F(HexReaderTest, offsetsStayWithin32Bits)
{
    // A sparse file just over 4 GiB with a record ending near the 32-bit limit.
    constexpr uint32_t kStart = 0xFFFFFFF0u;
    const std::string tail = ":00000001FF\n:00000001FF";
    {
        const int fd = ::open("big.hex", O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The shift binds before |, so the size is 2^32 + 0x100 bytes.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 32 | 0x100), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kStart), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    HexReader reader;
    Open(reader, "big.hex");
    ASSERT_EQ(reader.InFilePosition(kStart), 0u);
    ASSERT_EQ(reader.inrecord(), 0u);
    EXPECT_EQ(reader.InFileTell(), kStart + 11);
    // The second record would reach offsets a 32-bit record position cannot hold.
    EXPECT_EQ(reader.inrecord(), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{{Tag("inbyte"), "Error Reading Input File!"}, kFieldInvalid}));
    EXPECT_EQ(reader.InFileTell(), kInvalidFileOffset - 1);

    reports_.clear();
    // kInvalidFileOffset itself cannot be a position, so seeking to it is refused and reported.
    EXPECT_EQ(reader.InFilePosition(kInvalidFileOffset), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{{Tag("InFilePosition"), "Input File Position Failed!"}}));
}

// LastError holds the errno value, and the report prints it as eight hex digits: ENOENT appears as
// 0x00000002 and EISDIR as 0x00000015.
TEST_F(HexReaderTest, openFailuresReportTheSystemErrorCode)
{
    ASSERT_EQ(::mkdir("folder.hex", 0700), 0);
    ASSERT_EQ(::mkfifo("pipe.hex", 0600), 0);
    const struct {
        const char* path;
        uint32_t error;
        const char* text;
    } rows[] = {
        {"missing.hex", ENOENT, "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x00000002!"},
        {"", ENOENT, "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x00000002!"},
        {"folder.hex", EISDIR, "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x00000015!"},
        // A FIFO would block the reader forever: refused at once.
        {"pipe.hex", EINVAL, "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x00000016!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        reports_.clear();
        HexReader reader(Capture());
        reader.SetInputPath(row.path);
        EXPECT_EQ(reader.OpenInputFile(), 0xFFFFu);
        EXPECT_EQ(reader.LastError(), row.error);
        EXPECT_EQ(reader.FileHandle(), -1);
        EXPECT_EQ(reports_, (ReportList{{Tag("OpenInputFile"), row.text}}));
    }
    // Opening a name that does not exist fails instead of creating the file.
    EXPECT_FALSE(std::filesystem::exists("missing.hex"));  // opening never creates
}

// The file was opened but never read before closing, so BytesRead stays 0. InFileTell fails
// silently with kInvalidFileOffset, while the other three operations each report, in call order.
TEST_F(HexReaderTest, closedReaderFailsEveryFileOperation)
{
    ASSERT_TRUE(WriteFile("image.hex", ":00000001FF\n"));
    HexReader reader(Capture());
    reader.SetInputPath("image.hex");
    ASSERT_EQ(reader.OpenInputFile(), 0u);
    const int fd = reader.FileHandle();
    ASSERT_GE(fd, 0);
    reader.InFileClose();
    EXPECT_EQ(reader.FileHandle(), -1);
    // fcntl failing on the old descriptor number shows InFileClose released it, not just the
    // reader's copy.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // the descriptor is really closed

    EXPECT_EQ(reader.InFileTell(), kInvalidFileOffset);
    EXPECT_EQ(reader.InFileBOF(), 0xFFFFu);
    EXPECT_EQ(reader.InFilePosition(0), 0xFFFFu);
    EXPECT_EQ(reader.inrecord(), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{{Tag("InFileBOF"), "Input File BOF Failed!"},
                                    {Tag("InFilePosition"), "Input File Position Failed!"},
                                    {Tag("inbyte"), "Error Reading Input File!"},
                                    kNoMark}));
    EXPECT_EQ(reader.BytesRead(), 0u);
}

// Two HexReader objects in one process already exclude each other, so the lock is tied to each
// open file rather than to the process. A refused open reports EWOULDBLOCK as 0x0000000b.
TEST_F(HexReaderTest, fileIsOpenedExclusively)
{
    ASSERT_TRUE(WriteFile("image.hex", ":00000001FF\n"));
    const ReportList refused{{Tag("OpenInputFile"), "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x0000000b!"}};
    {
        HexReader holder;
        holder.SetInputPath("image.hex");
        ASSERT_EQ(holder.OpenInputFile(), 0u);

        HexReader second(Capture());
        second.SetInputPath("image.hex");
        EXPECT_EQ(second.OpenInputFile(), 0xFFFFu);
        EXPECT_EQ(second.LastError(), static_cast<uint32_t>(EWOULDBLOCK));
        EXPECT_EQ(second.FileHandle(), -1);
        EXPECT_EQ(reports_, refused);

        holder.InFileClose();
        EXPECT_EQ(second.OpenInputFile(), 0u);
        // The holder, reopening, is now the one refused.
        EXPECT_EQ(holder.OpenInputFile(), 0xFFFFu);
    }
    // Destruction released the lock.
    HexReader third;
    third.SetInputPath("image.hex");
    EXPECT_EQ(third.OpenInputFile(), 0u);
}

// The child opens and holds the file, and says through the locked pipe whether the open worked. It
// then blocks on the release pipe until the parent closes its write end, which makes the child's
// read return end of file.
TEST_F(HexReaderTest, fileHeldByAnotherProcessIsRefused)
{
    ASSERT_TRUE(WriteFile("image.hex", ":00000001FF\n"));
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each side closes the pipe ends it does not use; otherwise the child's read on release would
    // never see end of file.
    if (child == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        HexReader holder;
        holder.SetInputPath("image.hex");
        const char state = holder.OpenInputFile() == 0 ? 'y' : 'n';
        (void)!::write(locked[1], &state, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);  // until the parent closes its end
        holder.InFileClose();
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char state = 0;
    ASSERT_EQ(::read(locked[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    HexReader reader(Capture());
    reader.SetInputPath("image.hex");
    EXPECT_EQ(reader.OpenInputFile(), 0xFFFFu);
    EXPECT_EQ(reports_, (ReportList{{Tag("OpenInputFile"),
                                     "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x0000000b!"}}));

    ::close(release[1]);
    int status = 0;
    // Waiting for the child to exit guarantees the lock is gone before the parent's retry.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(locked[0]);
    EXPECT_EQ(reader.OpenInputFile(), 0u);
}

// ParseHexRecordText needs the text to be exactly one record: a leading blank gives NoMark and a
// trailing CR gives WrongSize. The length limit is checked before the size, so ":43000000" is
// LengthTooLarge rather than WrongSize. On any failure info is left untouched.
TEST(HexRecordText, validatesOneRecord)
{
    const std::string max = HexRecordText(0x1234, 0, Bytes(kMaxRecordDataBytes, 1));
    const std::string big = HexRecordText(0xFFFF, 0, Bytes(255, 9));
    const struct {
        const char* name;
        std::string text;
        unsigned maxDataBytes;
        HexTextStatus status;
        uint32_t length;
        uint32_t address;
        uint32_t type;
    } rows[] = {
        {"data", ":0300300002337A1E", 66, HexTextStatus::Ok, 3, 0x30, 0},
        {"lower case", ":0300300002337a1e", 66, HexTextStatus::Ok, 3, 0x30, 0},
        {"end of file", ":00000001FF", 66, HexTextStatus::Ok, 0, 0, 1},
        {"extended linear address", ":020000040800F2", 66, HexTextStatus::Ok, 2, 0, 4},
        {"66 bytes", max, 66, HexTextStatus::Ok, 66, 0x1234, 0},
        {"255 bytes allowed", big, 255, HexTextStatus::Ok, 255, 0xFFFF, 0},
        {"255 bytes over the default limit", big, 66, HexTextStatus::LengthTooLarge, 0, 0, 0},
        {"length 67", ":43000000", 66, HexTextStatus::LengthTooLarge, 0, 0, 0},
        {"empty", "", 66, HexTextStatus::NoMark, 0, 0, 0},
        {"leading blank", " :00000001FF", 66, HexTextStatus::NoMark, 0, 0, 0},
        {"mark alone", ":", 66, HexTextStatus::WrongSize, 0, 0, 0},
        {"one length digit", ":0", 66, HexTextStatus::WrongSize, 0, 0, 0},
        {"truncated", ":00000001F", 66, HexTextStatus::WrongSize, 0, 0, 0},
        {"trailing CR", ":00000001FF\r", 66, HexTextStatus::WrongSize, 0, 0, 0},
        {"bad length digit", ":0G000001FF", 66, HexTextStatus::BadDigit, 0, 0, 0},
        {"bad data digit", ":0300300002G37A1E", 66, HexTextStatus::BadDigit, 0, 0, 0},
        {"NUL in address", std::string(":00\0000001FF", 11), 66, HexTextStatus::BadDigit, 0, 0, 0},
        {"bad checksum digit", ":00000001FZ", 66, HexTextStatus::BadDigit, 0, 0, 0},
        {"wrong checksum", ":0300300002337A1F", 66, HexTextStatus::ChecksumFail, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An exact-size copy, so a read past the end shows under the address sanitizer.
        std::vector<char> bytes(row.text.begin(), row.text.end());
        HexRecordInfo info;
        // 0xDEAD is a sentinel that shows whether a failing parse wrote to info.
        info.length = 0xDEAD;
        EXPECT_EQ(ParseHexRecordText(bytes.data(), bytes.size(), info, row.maxDataBytes), row.status);
        if (row.status == HexTextStatus::Ok) {
            EXPECT_EQ(info.length, row.length);
            EXPECT_EQ(info.address, row.address);
            EXPECT_EQ(info.type, row.type);
        } else {
            EXPECT_EQ(info.length, 0xDEADu);  // untouched
        }
    }

    HexRecordInfo info;
    // Without the fourth argument, a 66-byte record is still accepted.
    ASSERT_EQ(ParseHexRecordText(":0300300002337A1E", 17, info), HexTextStatus::Ok);
    EXPECT_EQ(info.checksum, 0x1Eu);
    EXPECT_EQ(info.data[0], 0x02);
    EXPECT_EQ(info.data[1], 0x33);
    EXPECT_EQ(info.data[2], 0x7A);
    ASSERT_EQ(ParseHexRecordText(max.data(), max.size(), info), HexTextStatus::Ok);
    EXPECT_EQ(std::vector<uint8_t>(info.data.begin(), info.data.begin() + 66), Bytes(66, 1));
}

}  // namespace
