// The command port fold over any text: it never wraps back into range, a text the dialog
// accepts names exactly the port the monitor connects to, the port is the low 16 bits of the
// whole fold, and digits read as their number.
#include "protocol/ChangePacket.h"
#include "protocol/Settings.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The fold as it reads, without a limit (saturating far above any port).
    constexpr uint64_t kSaturated = 1'000'000'000'000ULL;
    uint64_t unbounded = 0;
    uint32_t wrapped = 0;  // the fold in 32 bits, wrapping as it goes
    for (unsigned char c : text) {
        unbounded = std::min<uint64_t>(unbounded * 10 + c % 16, kSaturated);
        wrapped = wrapped * 10 + c % 16;
    }

    const uint32_t value = CommandPortValue(text);
    const bool accepted = !text.empty() && value >= 1 && value <= kMaxCommandPort;
    Check((unbounded >= 1 && unbounded <= kMaxCommandPort) == (value >= 1 && value <= kMaxCommandPort),
          "the fold wrapped into or out of range");
    if (unbounded <= kMaxCommandPort)
        Check(value == unbounded, "the fold is not value * 10 + low four bits");
    Check(value <= kMaxCommandPort * 10 + 15, "the fold grew past its stop");

    const uint16_t port = CommandPortNumber(text);
    if (text.empty())
        Check(port == kDefaultCommandPort, "an empty text is not the default port");
    if (accepted)
        Check(port == value, "the monitor connects elsewhere than the port the dialog accepted");
    if (!text.empty())
        Check(port == (wrapped & 0xFFFFu), "the port is not the low 16 bits of the whole fold");
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
        Check(value == std::stoul(text), "digits do not read as their number");
    return 0;
}
