/*
 * Reads a scan range in CIDR or first-last form into its host addresses. It rejects ends that are
 * network or broadcast addresses and ranges that reach 0.x, loopback or multicast, and it asks for
 * confirmation above a /16. It also turns a range into its kept setting and back:
 * ParseScanRangeSetting strips the " directed" suffix, parses the rest with force set, and then
 * requires a broadcast address, which only a CIDR of /30 or wider sets.
 */
#include "protocol/ScanRange.h"

#include "protocol/TextParsers.h"

#include <cstdlib>

namespace {

constexpr std::string_view kEnDash = "\xE2\x80\x93";  // as UTF-8
constexpr std::string_view kDirected = " directed";

std::string Trimmed(std::string_view text)
{
    // Only spaces and tabs are trimmed; a text of nothing else becomes empty.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

constexpr uint32_t kLoopbackFirst = 0x7F000000u;  // 127.0.0.0
constexpr uint32_t kLoopbackLast = 0x7FFFFFFFu;   // 127.255.255.255
constexpr uint32_t kMulticastFirst = 0xE0000000u; // 224.0.0.0
constexpr uint32_t kZeroNetLast = 0x00FFFFFFu;    // 0.255.255.255

// Whether first-last holds only addresses a clock can have: none of 0.x, loopback (127.x),
// multicast and above, at its ends or inside.
bool IsHostRange(uint32_t first, uint32_t last)
{
    return first > kZeroNetLast && last < kMulticastFirst && (last < kLoopbackFirst || first > kLoopbackLast);
}

}  // namespace

std::optional<ScanRange> ParseScanRange(std::string_view given, bool force, std::string& why)
{
    const std::string text = Trimmed(given);
    // Every failure goes through here: it names the trimmed text (or "" when empty) in why and
    // returns no range.
    const auto fail = [&](const std::string& reason) -> std::optional<ScanRange> {
        why = "range " + (text.empty() ? std::string("\"\"") : text) + ": " + reason;
        return std::nullopt;
    };
    ScanRange range;
    range.text = text;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const std::optional<uint32_t> address = ParseIpv4(text.substr(0, slash));
        const std::string bits = text.substr(slash + 1);
        // Allowing at most two digits keeps atoi far from overflow; "/00" passes this check and is
        // then refused by the 1-32 check.
        if (!address || bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos)
            return fail("not a range (a.b.c.d/n or first-last)");
        const int prefix = std::atoi(bits.c_str());
        if (prefix < 1 || prefix > 32)
            return fail("the prefix length is from 1 to 32");
        // A shift by 32 is undefined for a 32-bit value, so /32 takes the full mask directly. For
        // /22: 0xFFFFFFFF >> 22 is 0x3FF, and its complement is 0xFFFFFC00.
        const uint32_t mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
        if ((*address & ~mask) != 0)
            return fail(DottedIp(*address) + " is no network address of a /" + bits + " (that is "
                        + DottedIp(*address & mask) + ")");
        const uint32_t network = *address;
        const uint32_t broadcast = network | ~mask;
        if (prefix <= 30) {
            range.first = network + 1;
            range.last = broadcast - 1;
            range.broadcast = broadcast;
        } else {
            range.first = network;
            range.last = broadcast;
        }
    } else {
        // The en dash is looked for first; only when it is absent does the first ASCII hyphen
        // split the text.
        size_t dash = text.find(kEnDash);
        size_t dashLength = kEnDash.size();
        if (dash == std::string::npos) {
            dash = text.find('-');
            dashLength = 1;
        }
        if (dash == std::string::npos)
            return fail("not a range (a.b.c.d/n or first-last)");
        const std::optional<uint32_t> first = ParseIpv4(Trimmed(text.substr(0, dash)));
        const std::optional<uint32_t> last = ParseIpv4(Trimmed(text.substr(dash + dashLength)));
        if (!first || !last)
            return fail("not a range (a.b.c.d/n or first-last)");
        if (*first > *last)
            return fail("the first address comes after the last");
        for (const uint32_t end : {*first, *last}) {
            const uint32_t octet = end & 0xFF;
            if (octet == 0 || octet == 255)
                return fail(DottedIp(end) + " is a network or broadcast address, not a host");
        }
        range.first = *first;
        range.last = *last;
    }
    if (!IsHostRange(range.first, range.last) || (range.broadcast != 0 && range.broadcast >= kMulticastFirst))
        return fail("holds addresses no clock can have (0.x, 127.x, 224.x and above)");
    // Size is 64-bit, so the widest range cannot overflow. A /16 in CIDR form gives 65534
    // addresses and passes; a /15 gives 131070 and needs force.
    if (range.Size() > kRangeConfirmAbove && !force)
        return fail(std::to_string(range.Size()) + " addresses, more than a /16: confirm it to scan it");
    return range;
}

std::string ScanRangeSetting(const ScanRange& range)
{
    // The trimmed text is kept unchanged, so ParseScanRangeSetting reads back the same range.
    return range.directed ? range.text + std::string(kDirected) : range.text;
}

std::optional<ScanRange> ParseScanRangeSetting(std::string_view setting, bool force, std::string& why)
{
    const std::string text = Trimmed(setting);
    // The suffix is matched case-sensitively and must follow some text; since trimming removed
    // leading blanks, " directed" alone is never taken as a suffix.
    const bool directed = text.size() > kDirected.size()
                          && text.compare(text.size() - kDirected.size(), kDirected.size(), kDirected) == 0;
    // A directed broadcast is one datagram, whatever the subnet's size.
    std::optional<ScanRange> range = ParseScanRange(
        directed ? std::string_view(text).substr(0, text.size() - kDirected.size()) : text, force || directed, why);
    if (!range)
        return std::nullopt;
    // Both a first-last range and a /31 or /32 reach this point with broadcast 0.
    if (directed && range->broadcast == 0) {
        why = "range " + range->text + ": a directed broadcast needs a subnet of /30 or wider in a.b.c.d/n form";
        return std::nullopt;
    }
    // range->text holds the text without the suffix; ScanRangeSetting adds the suffix back from
    // this flag.
    range->directed = directed;
    return range;
}
