#pragma once

#include "client/ClockJobs.h"
#include "client/ClockResults.h"
#include "protocol/DeviceRecord.h"
#include "transfer/Csv.h"

#include <QJsonObject>

#include <string>
#include <string_view>
#include <vector>

// What qvclock prints: aligned tables for people, JSON lines and CSV for programs. Clock
// texts are single-byte; the output is UTF-8. The JSON fields are documented in
// docs/qvclock-json.md and stay stable.

// The header `qvclock scan --csv` writes (its first line).
inline constexpr std::string_view kScanCsvHeader = "ip,mac,serial,name,firmware,dhcp,interface";

// One compact JSON line (with its line feed).
std::string JsonLine(const QJsonObject& object);

// A scan's record as a CSV record (CR LF included), in the header's order. For a terminal,
// each cell's control characters show as TerminalText shows them; elsewhere the bytes stay.
std::string ScanCsvRecord(const DeviceRecord& record, bool terminal = false);

// Columns aligned on their widest cell, two blanks apart, the last one not padded; control
// characters of cells shown as TerminalText shows them.
std::string Table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

// A scan's table row.
std::vector<std::string> ScanHeader();
std::vector<std::string> ScanRow(const DeviceRecord& record);
