#pragma once

#include "transfer/HexReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Firmware travels to a clock as Intel HEX text in batches of whole records, each record
// followed by a line feed. This packs the records a reader delivers into batches and checks
// a whole image before any of it is sent.

// The image the file dialogs propose, in the working directory, and their filter.
inline constexpr const char* kFirmwareFileName = "./DURiDav.Hex";
inline constexpr const char* kFirmwareFileFilter = "Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||";

// Most characters in one batch; the batch buffer holds 1024.
inline constexpr size_t kFirmwareBatchLimit = 923;
inline constexpr size_t kFirmwareBatchBufferSize = 1024;

// Record types of the Intel HEX format that the load gives a meaning to.
inline constexpr uint32_t kHexDataRecord = 0;
inline constexpr uint32_t kHexEndOfFileRecord = 1;
inline constexpr uint32_t kHexSegmentAddressRecord = 2;
inline constexpr uint32_t kHexLinearAddressRecord = 4;

static_assert(kRecordTextEnd + 1 <= kFirmwareBatchLimit, "every record fits into an empty batch");

// Types 00, 01, 02 and 04 are sent; start address records (03, 05) and types above 05 are not.
bool IsSentRecordType(uint32_t type);

// Whether a record of recordChars characters (its line feed included) still fits into a
// batch of batchLength characters without the batch reaching kFirmwareBatchLimit + 1.
bool RecordFits(size_t batchLength, size_t recordChars);

// One batch: records with their line feeds, zero-filled after them.
struct FirmwareBatch {
    char text[kFirmwareBatchBufferSize] = {};
    size_t length = 0;       // characters, at most kFirmwareBatchLimit
    unsigned records = 0;    // records in the batch
    // The record that ended the batch: the end-of-file record when it is the batch's last,
    // else the record that did not fit and starts the next batch. An end-of-file record that
    // did not fit counts as type 0 (data), since this batch is not the last.
    uint32_t lastType = kHexDataRecord;
    uint32_t lastAddress = 0;

    std::string_view Text() const { return {text, length}; }
    bool IsLast() const { return lastType == kHexEndOfFileRecord; }
};

enum class BatchResult {
    Built,             // the batch is complete
    ReadFailed,        // a record could not be read (the reader has reported why)
    RepositionFailed,  // the record that did not fit cannot be read again (reported too)
};

// Builds the next batch from the reader's current position: records are read one by one,
// those of types not sent are skipped, and the first record that does not fit is left to be
// read again (the reader is moved back to its start). The batch ends after the end-of-file
// record or before the record that does not fit. On failure the batch's content is not to
// be sent.
BatchResult BuildFirmwareBatch(HexRecordSource& reader, FirmwareBatch& batch);

// What a whole image holds, up to and including its first end-of-file record.
struct FirmwareImageSummary {
    unsigned records = 0;      // records read
    unsigned sentRecords = 0;  // of which sent (types 00, 01, 02, 04)
    size_t sentChars = 0;      // characters of the sent records with their line feeds
    unsigned batches = 0;      // batches they make
};

// Reads every record from the reader's current position up to and including the first
// end-of-file record. False when a record cannot be read, including when the records run out
// before an end-of-file record (the reader has reported why). Leaves the reader after the
// last byte read; the caller rewinds it.
bool CheckFirmwareImage(HexRecordSource& reader, FirmwareImageSummary& summary);

// Opens the Intel HEX file at path and checks its whole image, as a load does before anything
// is sent: true with its summary, else false with why ("No such file or directory", or "not a
// firmware image: " and the first failure the reader reported).
bool CheckFirmwareFile(const std::string& path, FirmwareImageSummary& summary, std::string& why);

// An image read and checked once, in the batches a load sends: shared by the loads of many
// clocks, so that the file is read once however many clocks get it.
struct FirmwareImage {
    std::string path;               // the file it was read from
    FirmwareImageSummary summary;
    std::vector<FirmwareBatch> batches;  // in sending order; the last one ends with end of file
};

// Opens the Intel HEX file at path, checks its whole image as CheckFirmwareFile does and
// builds its batches as a load from the file would: true with them, else false with why.
bool ReadFirmwareFile(const std::string& path, FirmwareImage& image, std::string& why);
