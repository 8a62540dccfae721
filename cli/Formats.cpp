/*
 * Turns clock records and row lists into what qvclock prints: compact JSON lines, CSV records and
 * space-aligned tables. Table first escapes every cell, measures column widths on that escaped
 * single-byte text, and converts each cell to UTF-8 only as it is written. Because of that order,
 * padding counts one column per byte. ScanHeader and ScanRow give the scan table the same column
 * order as kScanCsvHeader.
 */
#include "cli/Formats.h"

#include "protocol/TextParsers.h"

#include <QJsonDocument>

#include <algorithm>

std::string JsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string ScanCsvRecord(const DeviceRecord& r, bool terminal)
{
    // On a terminal a cell's control characters are shown escaped. Elsewhere the single-byte text
    // is only converted to UTF-8, and its control bytes pass through unchanged.
    const auto cell = [terminal](const std::string& text) {
        return terminal ? TerminalText(text) : Utf8FromLatin1(text);
    };
    return CsvRecord({cell(r.IPAddr), cell(r.MacAddr), cell(r.SerialNum), cell(r.DevName), cell(r.FirmWareVer),
                      cell(r.DHCP), cell(FoundBy(r))});
}

std::string Table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows)
{
    // Each cell as shown: one column per character of the single-byte text, escapes included.
    const auto shown = [](const std::vector<std::string>& row) {
        std::vector<std::string> cells;
        for (const std::string& cell : row)
            cells.push_back(EscapedControlChars(cell));
        return cells;
    };
    std::vector<std::vector<std::string>> lines{shown(header)};
    for (const auto& row : rows)
        lines.push_back(shown(row));
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& row : lines) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : lines) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            // Widths were measured before this conversion, so a byte above 0x7F that becomes two
            // UTF-8 bytes still takes one column.
            text += Utf8FromLatin1(row[i]);
            // The padding is the width minus the cell's size, plus two. With width 8, "IP" is
            // followed by 8 blanks. The row's last cell gets none.
            if (i + 1 < row.size())
                text += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

std::vector<std::string> ScanHeader()
{
    return {"IP", "MAC", "SERIAL", "NAME", "FIRMWARE", "DHCP", "INTERFACE"};
}

std::vector<std::string> ScanRow(const DeviceRecord& r)
{
    return {r.IPAddr, r.MacAddr, r.SerialNum, r.DevName, r.FirmWareVer, r.DHCP, FoundBy(r)};
}
