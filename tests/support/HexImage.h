#pragma once

// Intel HEX text for tests (header only, so that pure tests need not link the test library).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One record with a correct checksum and upper-case digits, without a line end.
inline std::string HexRecordText(uint32_t address, uint32_t type, const std::vector<uint8_t>& data)
{
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size() & 0xFF),
                  static_cast<unsigned>(address & 0xFFFF), static_cast<unsigned>(type & 0xFF));
    std::string text = field;
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
    for (uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        text += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text + field;
}

// count bytes of a pattern that differs with seed.
inline std::vector<uint8_t> PatternBytes(size_t count, unsigned seed)
{
    std::vector<uint8_t> data(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& byte : data) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

inline const std::string kHexEndOfFile = ":00000001FF";

// `count` data records of `bytesPerRecord` bytes from address `start`, then the end-of-file
// record; every record on its own line ending in lineEnd.
inline std::vector<std::string> HexDataImage(unsigned count, unsigned bytesPerRecord, uint32_t start = 0)
{
    std::vector<std::string> records;
    for (unsigned i = 0; i < count; ++i)
        records.push_back(HexRecordText(start + i * bytesPerRecord, 0, PatternBytes(bytesPerRecord, i)));
    records.push_back(kHexEndOfFile);
    return records;
}

inline std::string JoinRecords(const std::vector<std::string>& records, const std::string& lineEnd = "\n")
{
    std::string text;
    for (const std::string& r : records)
        text += r + lineEnd;
    return text;
}
