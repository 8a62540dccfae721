// Device addresses into the address control: what the field shows for any text is four
// octets of 0-255 (or empty), and the dotted text it gives back reads as those octets; the
// strict reader accepts only four dotted octets and agrees with the field.
#include "protocol/TextParsers.h"
#include "tests/fuzz/FuzzCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The field's value: octets first most significant, an empty octet counting as 0.
uint32_t ValueOf(const std::array<int, 4>& octets)
{
    uint32_t value = 0;
    for (int octet : octets)
        value = (value << 8) | static_cast<uint32_t>(octet < 0 ? 0 : octet);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::array<int, 4> shown = DottedOctets(text);
    for (int octet : shown)
        Check(octet >= -1 && octet <= 255, "an octet beyond 0-255");

    // What the field sends back reads as what it shows, by both readers.
    const uint32_t value = ValueOf(shown);
    const std::string dotted = DottedIp(value);
    Check(ParseIpv4(dotted) == value, "the field's text does not read back");
    Check(ParseDottedIp(dotted.c_str(), static_cast<unsigned>(dotted.size())) == value, "the text reads otherwise");
    const std::array<int, 4> again = DottedOctets(dotted);
    Check(ValueOf(again) == value && again[0] >= 0 && again[1] >= 0 && again[2] >= 0 && again[3] >= 0,
          "the field's text shows other octets");

    const std::optional<uint32_t> strict = ParseIpv4(text);
    if (strict) {
        Check(text.size() <= 15 && text.find_first_not_of("0123456789.") == std::string::npos, "strict reader took junk");
        Check(value == *strict && shown[0] >= 0 && shown[1] >= 0 && shown[2] >= 0 && shown[3] >= 0,
              "the field shows another address than the strict reader reads");
    }
    if (size >= 4) {
        const uint32_t any = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        Check(ParseIpv4(DottedIp(any)) == any, "a formatted address does not read back");
    }
    return 0;
}
