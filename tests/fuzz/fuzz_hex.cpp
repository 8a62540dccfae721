// The Intel HEX reader over arbitrary file contents, checked against a direct model of the
// record syntax, with re-reads from saved record positions; the whole-image check and the
// firmware batches built from the same file; and the record text validator over arbitrary
// bytes.
#include "transfer/FirmwareBatch.h"
#include "transfer/HexReader.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// What inrecord must do from offset `from`: success, and the offset after the last byte read.
struct Expected {
    bool ok = false;
    size_t end = 0;
};

Expected Model(const uint8_t* data, size_t size, size_t from)
{
    size_t i = from;
    while (i < size && data[i] != ':') {
        ++i;
    }
    if (i >= size) {
        return {false, std::max(from, size)};
    }
    const size_t mark = i++;
    size_t digits = 2;  // the length digits first, then the rest once the length is known
    for (size_t read = 0; read < digits; ++read, ++i) {
        if (i >= size) {
            return {false, size};
        }
        if (HexDigitValue(static_cast<char>(data[i])) < 0) {
            return {false, i + 1};
        }
        if (read == 1) {
            uint32_t length = 0;
            HexDigitsToValue(reinterpret_cast<const char*>(data) + mark + 1, 2, length);
            if (length > kMaxRecordDataBytes) {
                return {false, i + 1};
            }
            digits = kRecordOverheadChars - 1 + 2 * length;
        }
    }
    HexRecordInfo info;
    const HexTextStatus status = ParseHexRecordText(reinterpret_cast<const char*>(data) + mark, i - mark, info);
    Check(status == HexTextStatus::Ok || status == HexTextStatus::ChecksumFail);
    return {status == HexTextStatus::Ok, i};
}

struct Outcome {
    unsigned result = 0;
    uint32_t end = 0;
    size_t reports = 0;
    HexRecord record;
};

Outcome ReadOne(HexReader& reader, const size_t& reportCount)
{
    Outcome outcome;
    const size_t before = reportCount;
    outcome.result = reader.inrecord();
    outcome.end = reader.InFileTell();
    outcome.reports = reportCount - before;
    outcome.record = reader.Record();
    return outcome;
}

void CheckSame(const Outcome& a, const Outcome& b)
{
    Check(a.result == b.result);
    Check(a.end == b.end);
    Check(a.reports == b.reports);
    Check(a.record.count == b.record.count);
    Check(std::memcmp(a.record.text, b.record.text, sizeof a.record.text) == 0);
    if (a.result == 0) {
        Check(a.record.length == b.record.length && a.record.address == b.record.address
              && a.record.type == b.record.type && a.record.checksum == b.record.checksum);
    }
}

void CheckRecord(const HexRecord& record)
{
    Check(record.length <= kMaxRecordDataBytes);
    Check(record.count == kRecordOverheadChars + 2 * record.length);
    Check(record.text[kRecordTextEnd] == '\0');
    for (uint32_t i = 1; i < record.count; ++i) {
        const char c = record.text[i];
        Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    for (uint32_t i = record.count; i < kRecordTextEnd; ++i) {
        Check(record.text[i] == ' ');
    }
    HexRecordInfo info;
    Check(ParseHexRecordText(record.text, record.count, info) == HexTextStatus::Ok);
    Check(info.length == record.length && info.address == record.address && info.type == record.type
          && info.checksum == record.checksum);
}

void FuzzReader(const MemoryFile& file, const uint8_t* data, size_t size)
{

    size_t reportCount = 0;
    HexReader reader([&reportCount](const std::string& tag, const std::string& text) {
        Check(tag.rfind("<HexReader::", 0) == 0 && !text.empty());
        ++reportCount;
    });
    reader.SetInputPath(file.path);
    Check(reader.OpenInputFile() == 0);
    Check(reader.InFileBOF() == 0);

    std::vector<uint32_t> starts;
    std::vector<Outcome> outcomes;
    for (;;) {
        const uint32_t start = reader.InFileTell();
        const Outcome outcome = ReadOne(reader, reportCount);
        const Expected expected = Model(data, size, start);
        Check((outcome.result == 0) == expected.ok);
        Check(outcome.end == expected.end);
        Check((outcome.reports == 0) == (outcome.result == 0));
        if (outcome.result == 0) {
            CheckRecord(outcome.record);
        }

        // The same record again from its saved position.
        Check(reader.InFilePosition(start) == 0);
        CheckSame(ReadOne(reader, reportCount), outcome);

        starts.push_back(start);
        outcomes.push_back(outcome);
        if (outcome.result != 0) {
            break;
        }
    }

    // Back to earlier records, out of order.
    for (size_t k : {size_t{0}, starts.size() / 2, starts.size() - 1}) {
        Check(reader.InFilePosition(starts[k]) == 0);
        CheckSame(ReadOne(reader, reportCount), outcomes[k]);
    }
    reader.InFileClose();
}

// The whole-image check and the batches against the model: every record up to the first
// end-of-file record must read, and the batches carry exactly the records of the sent types.
void FuzzImage(const MemoryFile& file, const uint8_t* data, size_t size)
{
    bool complete = false;
    unsigned records = 0;
    unsigned sentRecords = 0;
    std::string sent;
    for (size_t from = 0;;) {
        const Expected expected = Model(data, size, from);
        if (!expected.ok) {
            break;
        }
        const char* text = reinterpret_cast<const char*>(data);
        const size_t mark = static_cast<size_t>(std::find(text + from, text + size, ':') - text);
        HexRecordInfo info;
        Check(ParseHexRecordText(text + mark, expected.end - mark, info) == HexTextStatus::Ok);
        ++records;
        if (IsSentRecordType(info.type)) {
            ++sentRecords;
            for (size_t i = mark; i < expected.end; ++i) {
                sent += HexUpper(text[i]);
            }
            sent += '\n';
        }
        from = expected.end;
        if (info.type == kHexEndOfFileRecord) {
            complete = true;
            break;
        }
    }

    HexReader reader;
    reader.SetInputPath(file.path);
    Check(reader.OpenInputFile() == 0 && reader.InFileBOF() == 0);
    FirmwareImageSummary summary;
    Check(CheckFirmwareImage(reader, summary) == complete);
    if (!complete) {
        return;
    }
    Check(summary.records == records && summary.sentRecords == sentRecords && summary.sentChars == sent.size());

    Check(reader.InFileBOF() == 0);
    std::string batched;
    unsigned batches = 0;
    unsigned batchedRecords = 0;
    FirmwareBatch batch;
    do {
        Check(BuildFirmwareBatch(reader, batch) == BatchResult::Built);
        Check(batch.length >= 12 && batch.length <= kFirmwareBatchLimit && batch.text[batch.length - 1] == '\n');
        Check(std::strlen(batch.text) == batch.length);
        batched.append(batch.Text());
        batchedRecords += batch.records;
        ++batches;
    } while (!batch.IsLast());
    Check(batched == sent);
    Check(batchedRecords == sentRecords && batches == summary.batches);
}

void FuzzText(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    HexRecordInfo strict;
    HexRecordInfo loose;
    const HexTextStatus strictStatus = ParseHexRecordText(text, size, strict, kMaxRecordDataBytes);
    const HexTextStatus looseStatus = ParseHexRecordText(text, size, loose, 255);
    if (strictStatus == HexTextStatus::Ok) {
        Check(looseStatus == HexTextStatus::Ok && loose.length == strict.length);
    }
    if (looseStatus != HexTextStatus::Ok) {
        return;
    }
    Check(strictStatus == (loose.length > kMaxRecordDataBytes ? HexTextStatus::LengthTooLarge : HexTextStatus::Ok));
    // The fields written out again give the text, upper-cased.
    std::string again(1, ':');
    char field[3];
    auto put = [&](uint32_t byte) {
        std::snprintf(field, sizeof field, "%02X", byte & 0xFF);
        again += field;
    };
    put(loose.length);
    put(loose.address >> 8);
    put(loose.address);
    put(loose.type);
    for (uint32_t i = 0; i < loose.length; ++i) {
        put(loose.data[i]);
    }
    put(loose.checksum);
    Check(again.size() == size);
    for (size_t i = 0; i < size; ++i) {
        Check(again[i] == HexUpper(text[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const MemoryFile file("fuzz_hex.hex");
    file.Write(data, size);
    FuzzText(data, size);
    FuzzReader(file, data, size);
    FuzzImage(file, data, size);
    return 0;
}
