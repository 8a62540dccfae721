/*
 * Reads Intel HEX records from a file, and parses record text held in memory. OpenInputFile opens
 * and locks a regular file. inrecord then builds one record in record_ by calling inmark,
 * inlength, inaddress, intype, indata, inchecksum and sumcheck in turn; the reading steps pull
 * characters through inbyte's buffer and write their digits at fixed places in record_.text.
 * InFileTell, InFilePosition and InFileBOF move within the file, reusing the buffer when the
 * target lies inside it. Failures of the reader's steps go to the report callback with the step's
 * name, and the steps return 0 on success and 0xFFFF on failure.
 */
#include "transfer/HexReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kOk = 0;
constexpr unsigned kFail = 0xFFFF;

constexpr char kInvalidHexData[] = "Invalid Hex Data!";
constexpr char kLengthTooLarge[] = "Length Field Too Large For Buffer!";
constexpr char kSumCheckFail[] = "Record SumCheck Fail!";

// Position of the first data digit in a record text.
constexpr unsigned kDataPosition = 9;
// Largest offset at which a byte may be read, so that the offset after it stays below
// kInvalidFileOffset and fits the 32-bit record position.
constexpr uint64_t kLastReadableOffset = uint64_t{kInvalidFileOffset} - 2;

}  // namespace

char HexUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int HexDigitValue(char c)
{
    const char u = HexUpper(c);
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

bool IsReportedNonHexDigit(char c)
{
    const auto u = static_cast<unsigned char>(HexUpper(c));
    // These are the characters vhexd reports itself: ':' to '@', and 'G' up to 127 after
    // uppercasing. Line ends, spaces, other control bytes and bytes above 127 fail without this
    // report.
    return (u >= ':' && u <= '@') || (u >= 'G' && u <= 127);
}

bool HexDigitsToValue(const char* digits, unsigned n, uint32_t& result)
{
    result = 0;
    for (unsigned i = 0; i < n; ++i) {
        const int digit = HexDigitValue(digits[i]);
        if (digit < 0) {
            return false;
        }
        // The most significant digit comes first: "1A" gives 1·16 + 10 = 26.
        result = result * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

bool HexRecordSumOk(uint32_t length, uint32_t address, uint32_t type, uint32_t checksum,
                    const char* dataDigits)
{
    // Every byte of the record, checksum included, must sum to 0 modulo 256. For :00000001FF, 1 +
    // 0xFF = 0x100, whose low byte is 0.
    uint32_t sum = length + ((address >> 8) & 0xFF) + (address & 0xFF) + type + checksum;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte = 0;
        if (!HexDigitsToValue(dataDigits + 2 * i, 2, byte)) {
            return false;
        }
        sum += byte;
    }
    return (sum & 0xFF) == 0;
}

HexTextStatus ParseHexRecordText(const char* text, size_t size, HexRecordInfo& out,
                                 unsigned maxDataBytes)
{
    // Two length digits allow at most 255 data bytes, whatever the caller passes.
    maxDataBytes = std::min<unsigned>(maxDataBytes, 255);
    if (size < 1 || text[0] != ':') {
        return HexTextStatus::NoMark;
    }
    if (size < 3) {
        return HexTextStatus::WrongSize;
    }
    HexRecordInfo info;
    if (!HexDigitsToValue(text + 1, 2, info.length)) {
        return HexTextStatus::BadDigit;
    }
    if (info.length > maxDataBytes) {
        return HexTextStatus::LengthTooLarge;
    }
    // The length digits are read before the size is checked, which is why at least three
    // characters are needed first.
    const size_t expected = kRecordOverheadChars + 2 * size_t{info.length};
    if (size != expected) {
        return HexTextStatus::WrongSize;
    }
    const char* checksumDigits = text + kDataPosition + 2 * info.length;
    if (!HexDigitsToValue(text + 3, 4, info.address) || !HexDigitsToValue(text + 7, 2, info.type)
        || !HexDigitsToValue(checksumDigits, 2, info.checksum)) {
        return HexTextStatus::BadDigit;
    }
    for (uint32_t i = 0; i < info.length; ++i) {
        uint32_t byte = 0;
        if (!HexDigitsToValue(text + kDataPosition + 2 * i, 2, byte)) {
            return HexTextStatus::BadDigit;
        }
        info.data[i] = static_cast<uint8_t>(byte);
    }
    if (!HexRecordSumOk(info.length, info.address, info.type, info.checksum, text + kDataPosition)) {
        return HexTextStatus::ChecksumFail;
    }
    // out is written only on success; every failure leaves it as it was.
    out = info;
    return HexTextStatus::Ok;
}

HexReader::HexReader(HexReport report) : report_(std::move(report)) {}

HexReader::~HexReader()
{
    InFileClose();
}

void HexReader::SetReport(HexReport report)
{
    report_ = std::move(report);
}

void HexReader::SetInputPath(std::string_view path)
{
    // Longer paths are cut to kInputPathSize - 1 characters and always terminated.
    const size_t n = std::min(path.size(), size_t{kInputPathSize - 1});
    std::memcpy(inputPath_, path.data(), n);
    inputPath_[n] = '\0';
}

void HexReader::Report(const char* operation, const std::string& text) const
{
    if (report_) {
        report_("<" + tagClass_ + "::" + operation + "()> ", text);
    }
}

unsigned HexReader::OpenInputFile()
{
    // Any file still open is closed first, so after a failed open fd_ is -1.
    InFileClose();
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are accepted.
    const int fd = ::open(inputPath_, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            error = errno;
        } else if (S_ISDIR(status.st_mode)) {
            error = EISDIR;
        } else if (!S_ISREG(status.st_mode)) {
            error = EINVAL;
        } else {
            int locked;
            do {
                // The lock is non-blocking, so a file another process has locked fails at once
                // with the errno rather than waiting. Shared reads let several loads hold the file
                // together, while an exclusive lock keeps them all out.
                locked = ::flock(fd, (sharedRead_ ? LOCK_SH : LOCK_EX) | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                error = errno;
            }
        }
        if (error != 0) {
            ::close(fd);
        }
    }
    if (error != 0) {
        lastError_ = static_cast<uint32_t>(error);
        char text[256];
        std::snprintf(text, sizeof text, "Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x%08x!",
                      lastError_);
        Report("OpenInputFile", text);
        return kFail;
    }
    // A new descriptor's offset is 0, matching an empty buffer at 0.
    fd_ = fd;
    bufferStart_ = 0;
    bufferLength_ = 0;
    bufferIndex_ = 0;
    return kOk;
}

unsigned HexReader::InFileHex()
{
    // The extension is that of the file name: a dot in a folder name or at the start of the
    // name does not count.
    size_t nameStart = 0;
    // kInputPathSize marks "no dot". A '/' resets it, so "v1.2/image" has no extension.
    size_t lastDot = kInputPathSize;
    for (size_t i = 0; i < kInputPathSize && inputPath_[i] != '\0'; ++i) {
        if (inputPath_[i] == '/') {
            nameStart = i + 1;
            lastDot = kInputPathSize;
        } else if (inputPath_[i] == '.') {
            lastDot = i;
        }
    }
    if (lastDot != kInputPathSize && lastDot != nameStart) {
        // The terminator never matches, so the comparison stops inside the path.
        const char* extension = inputPath_ + lastDot + 1;
        // Case does not matter, and only these three characters are compared: "fw.Hex" and
        // "FW.HEX" both give 1, while a name that is only ".hex" gives 0.
        if (HexUpper(extension[0]) == 'H' && HexUpper(extension[1]) == 'E' && HexUpper(extension[2]) == 'X') {
            return 1;
        }
    }
    Report("InFileHex", "Input File Not HEX!");
    return 0;
}

bool HexReader::Seek(uint64_t offset)
{
    if (fd_ < 0) {
        return false;
    }
    // A target inside the buffered span, its end included, only moves the index. The end is
    // allowed because the next inbyte refills from exactly there.
    if (offset >= bufferStart_ && offset <= bufferStart_ + bufferLength_) {
        bufferIndex_ = static_cast<size_t>(offset - bufferStart_);
        return true;
    }
    // Elsewhere the descriptor is moved and the buffer emptied. This keeps the rule FillBuffer
    // relies on: the descriptor's offset always equals bufferStart_ + bufferLength_.
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return false;
    }
    bufferStart_ = offset;
    bufferLength_ = 0;
    bufferIndex_ = 0;
    return true;
}

unsigned HexReader::InFileBOF()
{
    if (!Seek(0)) {
        Report("InFileBOF", "Input File BOF Failed!");
        return kFail;
    }
    return kOk;
}

unsigned HexReader::InFilePosition(uint32_t offset)
{
    // kInvalidFileOffset is what InFileTell returns with no file open, so it is refused rather
    // than sought.
    if (offset == kInvalidFileOffset || !Seek(offset)) {
        Report("InFilePosition", "Input File Position Failed!");
        return kFail;
    }
    return kOk;
}

uint32_t HexReader::InFileTell() const
{
    if (fd_ < 0) {
        return kInvalidFileOffset;
    }
    return static_cast<uint32_t>(bufferStart_ + bufferIndex_);
}

void HexReader::InFileClose()
{
    if (fd_ >= 0) {
        ::close(fd_);  // also releases the lock
        fd_ = -1;
    }
    bufferStart_ = 0;
    bufferLength_ = 0;
    bufferIndex_ = 0;
}

// Refills the buffer from the descriptor's offset (the buffer's end). False with error = 0 at
// the end of the file, with the error code when the read fails.
bool HexReader::FillBuffer(int& error)
{
    error = 0;
    const uint64_t position = bufferStart_ + bufferLength_;
    bufferStart_ = position;
    bufferLength_ = 0;
    bufferIndex_ = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (position > kLastReadableOffset) {
        error = EFBIG;
        return false;
    }
    // Limits the read so that the buffer never extends past kLastReadableOffset + 1.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kReadBufferSize, kLastReadableOffset - position + 1));
    ssize_t got;
    do {
        got = ::read(fd_, buffer_.data(), wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        return false;
    }
    bufferLength_ = static_cast<size_t>(got);
    return got > 0;
}

unsigned HexReader::inbyte(char& destination)
{
    bytesRead_ = 0;
    if (bufferIndex_ >= bufferLength_) {
        int error = 0;
        if (!FillBuffer(error)) {
            // End of file and a read error differ only in the report text; either one fails the
            // current record.
            Report("inbyte", error != 0 ? "Error Reading Input File!" : "Unexpected End Of File!");
            return kFail;
        }
    }
    destination = buffer_[bufferIndex_++];
    bytesRead_ = 1;
    return kOk;
}

unsigned HexReader::vhexd(char& c)
{
    c = HexUpper(c);
    // The uppercase form is written back, so record text holds A to F even when the file had
    // lowercase digits.
    if (HexDigitValue(c) >= 0) {
        return kOk;
    }
    if (IsReportedNonHexDigit(c)) {
        Report("vhexd", kInvalidHexData);
    }
    return kFail;
}

unsigned HexReader::inhdigit(char& destination)
{
    if (inbyte(destination) != kOk) {
        return kFail;
    }
    return vhexd(destination);
}

unsigned HexReader::inhfield(char* destination, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        if (inhdigit(destination[i]) != kOk) {
            Report("inhfield", kInvalidHexData);
            return kFail;
        }
    }
    return kOk;
}

unsigned HexReader::hexbin(const char* source, unsigned n, uint32_t& result)
{
    result = 0;
    for (unsigned i = 0; i < n; ++i) {
        char digit = source[i];
        if (vhexd(digit) != kOk) {
            Report("hexbin", kInvalidHexData);
            return kFail;
        }
        // HexDigitValue cannot be negative here, since vhexd has just accepted the digit.
        result = result * 16 + static_cast<uint32_t>(HexDigitValue(digit));
    }
    return kOk;
}

unsigned HexReader::inmark()
{
    char c = 0;
    // Anything before the ':' is skipped, line ends and stray text included. Running out first
    // fails the record, which is how the end of the records shows.
    do {
        if (inbyte(c) != kOk) {
            Report("inmark", "Failed To Find Record Mark!");
            return kFail;
        }
    } while (c != ':');
    record_.text[0] = ':';
    record_.count = 1;
    return kOk;
}

unsigned HexReader::inlength()
{
    if (inhfield(record_.text + 1, 2) != kOk || hexbin(record_.text + 1, 2, record_.length) != kOk) {
        return kFail;
    }
    // Checked before any data is read, so indata and inchecksum stay within record_.text.
    if (record_.length > kMaxRecordDataBytes) {
        Report("inlength", kLengthTooLarge);
        return kFail;
    }
    record_.count += 2;
    return kOk;
}

unsigned HexReader::inaddress()
{
    if (inhfield(record_.text + 3, 4) != kOk || hexbin(record_.text + 3, 4, record_.address) != kOk) {
        return kFail;
    }
    record_.count += 4;
    return kOk;
}

unsigned HexReader::intype()
{
    if (inhfield(record_.text + 7, 2) != kOk || hexbin(record_.text + 7, 2, record_.type) != kOk) {
        return kFail;
    }
    record_.count += 2;
    return kOk;
}

unsigned HexReader::indata()
{
    // inlength refuses larger lengths; this keeps a direct call inside the text buffer.
    if (record_.length > kMaxRecordDataBytes) {
        Report("indata", kLengthTooLarge);
        return kFail;
    }
    if (inhfield(record_.text + kDataPosition, 2 * record_.length) != kOk) {
        return kFail;
    }
    record_.count += 2 * record_.length;
    return kOk;
}

unsigned HexReader::inchecksum()
{
    if (record_.length > kMaxRecordDataBytes) {
        Report("inchecksum", kLengthTooLarge);
        return kFail;
    }
    // The checksum digits follow the data, so their position depends on the length that inlength
    // read.
    char* digits = record_.text + kDataPosition + 2 * record_.length;
    if (inhfield(digits, 2) != kOk || hexbin(digits, 2, record_.checksum) != kOk) {
        return kFail;
    }
    record_.count += 2;
    return kOk;
}

unsigned HexReader::sumcheck()
{
    if (record_.length > kMaxRecordDataBytes
        || !HexRecordSumOk(record_.length, record_.address, record_.type, record_.checksum,
                           record_.text + kDataPosition)) {
        Report("sumcheck", kSumCheckFail);
        return kFail;
    }
    return kOk;
}

unsigned HexReader::inrecord()
{
    // The text is space-filled with a terminator at kRecordTextEnd, so it is a string whatever its
    // length. count grows by 1, 2, 4, 2, 2·length and 2 as the steps succeed: 43 for 16 data
    // bytes.
    std::memset(record_.text, ' ', sizeof record_.text);
    record_.text[kRecordTextEnd] = '\0';
    record_.count = 0;
    record_.length = 0;
    record_.address = 0;
    record_.type = 0;
    record_.checksum = 0;
    // The order is required: each step reads the next characters of the file, and indata,
    // inchecksum and sumcheck use the length that inlength stored.
    if (inmark() != kOk || inlength() != kOk || inaddress() != kOk || intype() != kOk
        || indata() != kOk || inchecksum() != kOk || sumcheck() != kOk) {
        return kFail;
    }
    return kOk;
}
