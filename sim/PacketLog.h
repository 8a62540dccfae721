#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The simulator's record of what it received: one JSON object per line, flushed per line:
// {"t": 1700000000.123, "clock": 3, "proto": "udp", "peer": "10.77.0.1:40000",
//  "local": "255.255.255.255:10004", "bytes": "<XML>\u000a..."}
// "clock" is 0 when no clock was addressed or identified.
namespace sim {

// JSON string body of raw bytes: '"' and '\\' escaped, every control byte, DEL and every
// byte from 128 as \u00XX, so each byte maps back to exactly one character code.
std::string JsonEscapeBytes(std::string_view bytes);

class PacketLog final {
public:
    PacketLog() = default;
    ~PacketLog();
    PacketLog(const PacketLog&) = delete;
    PacketLog& operator=(const PacketLog&) = delete;

    // Creates or truncates the file; false with errno set when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }

    void Write(int clock, const char* proto, const std::string& peer, const std::string& local,
               std::string_view bytes);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace sim
