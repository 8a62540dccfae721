#include "sim/PacketLog.h"

#include <chrono>

namespace sim {

std::string JsonEscapeBytes(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr unsigned char kFirstPrintable = 0x20;
    static constexpr unsigned char kDelete = 0x7F;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < kFirstPrintable || c >= kDelete) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

PacketLog::~PacketLog()
{
    if (file_)
        std::fclose(file_);
}

bool PacketLog::Open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void PacketLog::Write(int clock, const char* proto, const std::string& peer, const std::string& local,
                      std::string_view bytes)
{
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::fprintf(file_, "{\"t\": %lld.%03lld, \"clock\": %d, \"proto\": \"%s\", \"peer\": \"%s\", \"local\": \"%s\", "
                        "\"bytes\": \"%s\"}\n",
                 ms / 1000, ms % 1000, clock, proto, peer.c_str(), local.c_str(), JsonEscapeBytes(bytes).c_str());
    std::fflush(file_);
}

}  // namespace sim
