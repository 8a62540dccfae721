/*
 * Packs Intel HEX records into the text batches a firmware load sends, and checks whole images
 * first. CheckFirmwareImage and BuildFirmwareBatch apply the same fit rule through RecordFits, so
 * a summary's batch count matches what building produces. ReadImage runs the check and, when
 * asked, rewinds the reader and builds every batch; CheckFirmwareFile and ReadFirmwareFile are its
 * two entry points.
 */
#include "transfer/FirmwareBatch.h"

#include "protocol/Types.h"

#include <cstring>
#include <string>

namespace {

constexpr unsigned kReaderOk = 0;

}  // namespace

bool IsSentRecordType(uint32_t type)
{
    return type == kHexDataRecord || type == kHexEndOfFileRecord || type == kHexSegmentAddressRecord
           || type == kHexLinearAddressRecord;
}

bool RecordFits(size_t batchLength, size_t recordChars)
{
    return batchLength + recordChars <= kFirmwareBatchLimit;
}

BatchResult BuildFirmwareBatch(HexRecordSource& reader, FirmwareBatch& batch)
{
    std::memset(batch.text, 0, sizeof batch.text);
    batch.length = 0;
    batch.records = 0;
    batch.lastType = kHexDataRecord;
    batch.lastAddress = 0;
    for (;;) {
        // Taken before the read so that a record that does not fit can be read again from here;
        // inmark skips anything before its ':'.
        const uint32_t recordPosition = reader.InFileTell();
        if (reader.inrecord() != kReaderOk)
            return BatchResult::ReadFailed;
        const HexRecord& record = reader.Record();
        if (!IsSentRecordType(record.type))
            continue;
        // The record's characters plus its line feed: a 16-byte data record is 43 characters, so
        // 44. Twenty such records make 880; a twenty-first would make 924, above 923, and so
        // starts the next batch.
        const size_t chars = size_t{record.count} + 1;
        batch.lastAddress = record.address;
        if (!RecordFits(batch.length, chars)) {
            // Left out, the record would be missing from the image: fail rather than go on.
            if (reader.InFilePosition(recordPosition) != kReaderOk)
                return BatchResult::RepositionFailed;
            // An end-of-file record that did not fit is stored as data, so that IsLast stays false
            // and the caller builds another batch for it.
            batch.lastType = record.type == kHexEndOfFileRecord ? kHexDataRecord : record.type;
            return BatchResult::Built;
        }
        std::memcpy(batch.text + batch.length, record.text, record.count);
        batch.text[batch.length + record.count] = '\n';
        batch.length += chars;
        ++batch.records;
        batch.lastType = record.type;
        if (record.type == kHexEndOfFileRecord)
            return BatchResult::Built;
    }
}

bool CheckFirmwareImage(HexRecordSource& reader, FirmwareImageSummary& summary)
{
    summary = {};
    size_t batchLength = 0;
    for (;;) {
        if (reader.inrecord() != kReaderOk)
            return false;
        const HexRecord& record = reader.Record();
        ++summary.records;
        if (!IsSentRecordType(record.type))
            continue;
        const size_t chars = size_t{record.count} + 1;
        // The first sent record opens batch one; after that a new batch starts wherever
        // BuildFirmwareBatch would stop. For example, 21 records of 44 characters make 2 batches.
        if (summary.batches == 0 || !RecordFits(batchLength, chars)) {
            ++summary.batches;
            batchLength = 0;
        }
        batchLength += chars;
        ++summary.sentRecords;
        summary.sentChars += chars;
        if (record.type == kHexEndOfFileRecord)
            return true;
    }
}

namespace {

// Opens path and checks its whole image; with batches, builds them from its start too.
bool ReadImage(const std::string& path, FirmwareImageSummary& summary, std::vector<FirmwareBatch>* batches,
               std::string& why)
{
    std::string failure;
    // Keeps the text of the first report only; the step prefix is dropped.
    HexReader reader([&](const std::string&, const std::string& text) {
        if (failure.empty())
            failure = text;
    });
    reader.SetInputPath(path);
    // Several loads may be reading the image at once.
    reader.SetSharedRead(true);
    if (reader.OpenInputFile() != kResultOk) {
        why = std::strerror(static_cast<int>(reader.LastError()));
        return false;
    }
    // A name without a HEX extension fails here, and the reader's "Input File Not HEX!" becomes
    // why.
    bool checked =
        reader.InFileHex() == 1 && reader.InFileBOF() == kResultOk && CheckFirmwareImage(reader, summary);
    if (checked && batches) {
        // Rewound again, since the check left the reader after the end-of-file record.
        checked = reader.InFileBOF() == kResultOk;
        // The checked image ends with an end-of-file record, and every record fits into an
        // empty batch: the batches end.
        while (checked) {
            FirmwareBatch& batch = batches->emplace_back();
            checked = BuildFirmwareBatch(reader, batch) == BatchResult::Built;
            if (checked && batch.IsLast())
                break;
        }
        // A partly built list is dropped, so a failed read leaves the batches empty.
        if (!checked)
            batches->clear();
    }
    reader.InFileClose();
    if (!checked)
        why = "not a firmware image: " + (failure.empty() ? std::string("unreadable") : failure);
    return checked;
}

}  // namespace

bool CheckFirmwareFile(const std::string& path, FirmwareImageSummary& summary, std::string& why)
{
    return ReadImage(path, summary, nullptr, why);
}

bool ReadFirmwareFile(const std::string& path, FirmwareImage& image, std::string& why)
{
    // Reset first so that nothing of an earlier image survives a failed read; path is set even
    // then.
    image = {};
    image.path = path;
    return ReadImage(path, image.summary, &image.batches, why);
}
