#include "platform/Ipv4Text.h"

bool ParseIpv4(const std::string& text, uint32_t& value)
{
    constexpr int kOctets = 4;
    constexpr int kMaxDigits = 3;
    constexpr unsigned kMaxOctet = 255;
    uint32_t result = 0;
    size_t pos = 0;
    for (int octet = 0; octet < kOctets; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        unsigned number = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < kMaxDigits) {
            number = number * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || number > kMaxOctet)
            return false;
        result = (result << 8) | number;
    }
    if (pos != text.size())
        return false;
    value = result;
    return true;
}

std::string FormatIpv4(uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 0xFFu) + '.'
           + std::to_string((value >> 8) & 0xFFu) + '.' + std::to_string(value & 0xFFu);
}
