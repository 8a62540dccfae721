/*
 * Writes and reads comma-separated records. CsvRecord guards text fields with CsvText and then
 * quotes any field that needs it, ParseCsv undoes that quoting with a small state machine over the
 * characters, and Utf8FromLatin1 widens single-byte text.
 */
#include "transfer/Csv.h"

#include <algorithm>

std::string CsvText(std::string_view text)
{
    // Only the first character decides: "-5" becomes "'-5", while "a=b" stays as it is; an empty
    // field gets nothing.
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    return (formula ? "'" : "") + std::string(text);
}

std::string CsvRecord(const std::vector<std::string>& fields, const std::vector<size_t>& numberFields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const bool number = std::find(numberFields.begin(), numberFields.end(), i) != numberFields.end();
        const std::string f = number ? fields[i] : CsvText(fields[i]);
        // Quoting is decided after CsvText, so the fields a,b and =1 give "a,b" in quotes followed
        // by '=1 bare, then CR LF.
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (char c : f) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& records)
{
    records.clear();
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    size_t i = 0;
    const auto endField = [&] {
        record.push_back(field);
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        records.push_back(std::move(record));
        record.clear();
    };
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            // A quote may only open a field: x"y is refused.
            if (!field.empty() || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endRecord();
            ++i;
        } else if (c == '\n') {
            endRecord();
        } else {
            // After a closing quote only a comma or a line end may follow: "a"b is refused.
            if (wasQuoted)
                return false;
            field += c;
        }
        ++i;
    }
    if (quoted)
        return false;
    // A last record without a line end is still kept, and so is a lone "" (wasQuoted); text that
    // ends in a line end adds no empty record, and empty text gives no records.
    if (!field.empty() || !record.empty() || wasQuoted)
        endRecord();
    return true;
}

std::string Utf8FromLatin1(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 byte 0xE9 gives 0xC3 0xA9: the top two bits go into the lead byte, the low
            // six into the continuation byte.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}
