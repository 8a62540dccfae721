#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// Intel HEX records: the reader of firmware image files and the pure checks it shares with
// whoever receives records as text (the simulated clock).

// Data bytes a record may carry: 66, so a record text is at most 143 characters.
inline constexpr unsigned kMaxRecordDataBytes = 66;
// Characters of a record without data: mark, 2 length, 4 address, 2 type, 2 checksum digits.
inline constexpr unsigned kRecordOverheadChars = 11;
// Size of a record's text buffer and position of its terminator.
inline constexpr unsigned kRecordTextSize = 256;
inline constexpr unsigned kRecordTextEnd = kRecordOverheadChars + 2 * kMaxRecordDataBytes;
// Size of the input path buffer (at most 1023 characters and a terminator).
inline constexpr unsigned kInputPathSize = 1024;
// Result of InFileTell while no file is open. Offsets are 32-bit: a byte at or beyond
// kInvalidFileOffset - 1 is never read, so every offset InFileTell gives can be returned to.
inline constexpr uint32_t kInvalidFileOffset = 0xFFFFFFFF;

// 'a'-'z' to upper case; every other byte unchanged.
char HexUpper(char c);

// Value 0-15 of '0'-'9', 'A'-'F' or 'a'-'f'; -1 for any other character.
int HexDigitValue(char c);

// Whether a character rejected as a hex digit is reported by the digit check itself: those
// from ':' to '@' and from 'G' to character 127 (after upper-casing). Blanks, control
// characters, other punctuation below '0' and bytes of 128 or more are not.
bool IsReportedNonHexDigit(char c);

// n hex digits (either case), most significant first, into result (wrapping in 32 bits).
// False at the first non-digit; result is then unspecified.
bool HexDigitsToValue(const char* digits, unsigned n, uint32_t& result);

// The Intel HEX checksum rule: the low 8 bits of length + address high byte + address low byte
// + type + checksum + every data byte are 0. dataDigits holds 2 * length hex digits; false also
// when one of them is not a hex digit.
bool HexRecordSumOk(uint32_t length, uint32_t address, uint32_t type, uint32_t checksum,
                    const char* dataDigits);

// One record checked as text.
enum class HexTextStatus {
    Ok,
    NoMark,          // empty, or the first character is not ':'
    BadDigit,        // a non-hex character where a digit belongs
    LengthTooLarge,  // length field above the limit given
    WrongSize,       // text shorter or longer than 11 + 2 * length characters
    ChecksumFail,
};

// Fields of a record checked as text; data holds `length` bytes.
struct HexRecordInfo {
    uint32_t length = 0;
    uint32_t address = 0;
    uint32_t type = 0;
    uint32_t checksum = 0;
    std::array<uint8_t, 255> data{};
};

// Checks exactly `size` bytes of text as one record: ':' followed by length, address, type,
// data and checksum digits (either case), nothing before or after (a line end is not part of
// the record). maxDataBytes caps the length field (66 for this system's own records, up to
// 255 for any Intel HEX record). out is filled only on Ok. Never reads past text + size.
HexTextStatus ParseHexRecordText(const char* text, size_t size, HexRecordInfo& out,
                                 unsigned maxDataBytes = kMaxRecordDataBytes);

// The record being read.
struct HexRecord {
    // ':' at 0, length digits 1-2, address 3-6, type 7-8, data from 9, then the checksum
    // digits; hex digits upper case. Blank-filled before each record, terminator at 143.
    char text[kRecordTextSize] = {};
    uint32_t count = 0;     // characters read so far: 1 after the mark, 11 + 2 * length when complete
    uint32_t length = 0;    // 0-66
    uint32_t address = 0;   // 0-0xFFFF
    uint32_t type = 0;      // 0-255, not interpreted
    uint32_t checksum = 0;  // 0-255

    // The record text read so far (count characters from the mark).
    std::string_view Text() const { return {text, count}; }
};

// What a consumer of records needs of a reader: its byte offset, one record read from there,
// and moving back to an offset it gave. Results as HexReader's.
class HexRecordSource {
public:
    virtual ~HexRecordSource() = default;
    virtual uint32_t InFileTell() const = 0;
    virtual unsigned InFilePosition(uint32_t offset) = 0;
    virtual unsigned inrecord() = 0;
    virtual const HexRecord& Record() const = 0;
};

// Reports a fault: source tag ("<HexReader::inbyte()> ") and text.
using HexReport = std::function<void(const std::string& sourceTag, const std::string& text)>;

// Reads an Intel HEX image file record by record, checking each record's syntax, length and
// checksum, and reports every fault through the report function. Operations return 0 for
// success and 0xFFFF for failure unless stated otherwise. The file is opened exclusively
// (an advisory lock; a second opener is refused) and closed by InFileClose or destruction.
// Reads are buffered; InFileTell and InFilePosition give and take exact byte offsets.
class HexReader final : public HexRecordSource {
public:
    explicit HexReader(HexReport report = {});
    ~HexReader() override;
    HexReader(const HexReader&) = delete;
    HexReader& operator=(const HexReader&) = delete;

    void SetReport(HexReport report);
    // The class its reports' source tags name ("HexReader" unless set): a window passes its own.
    void SetTagClass(std::string name) { tagClass_ = std::move(name); }

    // Copies at most 1023 characters of path into the input path.
    void SetInputPath(std::string_view path);
    // How the file is locked while open: exclusively (the default: no other reader or writer
    // that locks), or shared with other readers, so that loads into several clocks read one
    // image at once while a writer that locks is still kept out.
    void SetSharedRead(bool shared) { sharedRead_ = shared; }
    const char* InputPath() const { return inputPath_; }

    int FileHandle() const { return fd_; }  // descriptor number, -1 while closed
    bool IsOpen() const { return fd_ >= 0; }
    uint32_t LastError() const { return lastError_; }  // errno of the last failed open
    uint32_t BytesRead() const { return bytesRead_; }  // 1 or 0 from the last inbyte
    uint32_t RecordPosition() const { return recordPosition_; }
    void SetRecordPosition(uint32_t offset) { recordPosition_ = offset; }
    const HexRecord& Record() const override { return record_; }

    // Opens the existing file named by the input path for reading, exclusively; any file
    // already open is closed first.
    unsigned OpenInputFile();
    // 1 when the path's file name has an extension starting with "HEX" (any case), else 0.
    unsigned InFileHex();
    unsigned InFileBOF();
    unsigned InFilePosition(uint32_t offset) override;
    // Offset of the next byte to be read; kInvalidFileOffset while closed.
    uint32_t InFileTell() const override;
    void InFileClose();

    unsigned inbyte(char& destination);
    unsigned vhexd(char& c);
    unsigned inhdigit(char& destination);
    unsigned inhfield(char* destination, unsigned n);
    unsigned hexbin(const char* source, unsigned n, uint32_t& result);
    unsigned inmark();
    unsigned inlength();
    unsigned inaddress();
    unsigned intype();
    unsigned indata();
    unsigned inchecksum();
    unsigned sumcheck();
    unsigned inrecord() override;

private:
    static constexpr size_t kReadBufferSize = 4096;

    void Report(const char* operation, const std::string& text) const;
    bool Seek(uint64_t offset);
    bool FillBuffer(int& error);

    HexReport report_;
    std::string tagClass_ = "HexReader";
    char inputPath_[kInputPathSize] = {};
    int fd_ = -1;
    bool sharedRead_ = false;
    uint32_t lastError_ = 0;
    uint32_t recordPosition_ = 0;
    uint32_t bytesRead_ = 0;
    HexRecord record_;

    // Bytes [bufferStart_, bufferStart_ + bufferLength_) of the file are in buffer_; the next
    // byte delivered is buffer_[bufferIndex_]. The descriptor's own offset is the buffer's end.
    uint64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
    size_t bufferIndex_ = 0;
    std::array<char, kReadBufferSize> buffer_{};
};
