// Device values into list rows: whatever a Response's values hold, a record gives exactly one
// row whose fields stand under their headings; the list's row splitting never loses or
// invents text.
#include "protocol/Discovery.h"
#include "protocol/TextParsers.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A row is cut to this many characters when the list formats it.
constexpr size_t kRowChars = 255;

// The bytes split at 0xFF into `count` values, each taken up to a NUL as a Response's
// values are.
std::vector<std::string> Values(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> values = SplitValues(data, size, count, size);
    for (std::string& v : values)
        v.resize(strnlen(v.c_str(), v.size()));
    return values;
}

std::string Blanked(std::string value)
{
    for (char& c : value) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The splitting itself, over any text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> rows = ListRows(text);
    size_t rowChars = 0;
    for (const std::string& row : rows) {
        // A carriage return ends a row before any line feed; a line feed ends one only when no
        // carriage return follows.
        Check(row.find('\r') == std::string::npos, "a row holds a carriage return");
        rowChars += row.size();
    }
    Check(!rows.empty(), "a text adds at least one row");
    Check(rowChars + rows.size() - 1 <= text.size(), "rows hold more than the text");
    Check(text.find_first_of("\r\n") != std::string::npos || (rows.size() == 1 && rows[0] == text),
          "a text without line breaks is one row");

    // One record, one row.
    const std::vector<std::string> v = Values(data, size, 6);
    DeviceRecord record;
    record.ProductType = v[0];
    record.IPAddr = v[1];
    record.MacAddr = v[2];
    record.SerialNum = v[3];
    record.DevName = v[4];
    record.FirmWareVer = v[5];
    const DeviceRecord before = record;
    const std::string row = DeviceRowText(record);
    Check(ListRows(row).size() == 1, "a record gives more than one row");
    Check(ListRows(row.substr(0, kRowChars)).size() == 1, "a cut record gives more than one row");
    Check(ListRows(row)[0] == row, "the row is not the record's text");
    Check(std::count(row.begin(), row.end(), '\t') == 6 && row.back() == '\t', "fields do not meet their tab stops");
    const std::string expected = Blanked(v[0]) + '\t' + Blanked(v[1]) + ":10004\t" + Blanked(v[2]) + '\t'
                                 + Blanked(v[3]) + '\t' + Blanked(v[4]) + '\t' + Blanked(v[5]) + '\t';
    Check(row == expected, "the row does not show the values");
    Check(record.DevName == before.DevName && record.IPAddr == before.IPAddr && record.MacAddr == before.MacAddr,
          "the record lost its bytes");
    return 0;
}
