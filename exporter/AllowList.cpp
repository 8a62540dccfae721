/*
 * Parses CIDR networks and checks /probe targets against them and the scan ranges. Addresses are
 * 32-bit values with the first octet most significant; MaskOf and PrefixOf convert between a
 * prefix length and its mask, and TargetRefusal returns a reason, empty when the target is
 * allowed.
 */
#include "exporter/AllowList.h"

#include "protocol/TextParsers.h"

#include <charconv>

namespace {

uint32_t MaskOf(int prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 24
    // gives 0xFFFFFF00.
    return prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
}

int PrefixOf(uint32_t mask)
{
    int prefix = 0;
    // Counts leading one bits and stops at the first zero, so 0xFF00FF00 reads as /8.
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0)
        ++prefix;
    return prefix;
}

}  // namespace

bool Cidr::IsNetworkOrBroadcast(uint32_t address) const
{
    // /31 and /32 networks have no separate network and broadcast addresses, so nothing in them is
    // refused this way.
    if (PrefixOf(mask) > 30)
        return false;
    return address == network || address == (network | ~mask);
}

std::optional<Cidr> ParseCidr(std::string_view text, std::string& why)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    const size_t slash = text.find('/');
    const std::optional<uint32_t> address = ParseIpv4(text.substr(0, slash));
    if (!address) {
        why = quoted + " is not an IPv4 network (A.B.C.D/N)";
        return std::nullopt;
    }
    int prefix = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // The prefix must be one or two digits, consumed whole, within 0-32: "/024", "/33" and
        // "/-1" are all refused.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || digits.size() > 2 || error != std::errc() || end != digits.data() + digits.size()
            || prefix < 0 || prefix > 32) {
            why = quoted + ": the prefix length is 0-32";
            return std::nullopt;
        }
    }
    const uint32_t mask = MaskOf(prefix);
    if ((*address & ~mask) != 0) {
        why = quoted + ": host bits set (the network is " + DottedIp(*address & mask) + "/" + std::to_string(prefix)
              + ")";
        return std::nullopt;
    }
    return Cidr{std::string(text), *address, mask};
}

Cidr InterfaceNetwork(uint32_t address, uint32_t netmask)
{
    // A zero netmask gives a /32 holding the interface address alone.
    const uint32_t mask = netmask == 0 ? 0xFFFFFFFFu : netmask;
    return Cidr{DottedIp(address & mask) + "/" + std::to_string(PrefixOf(mask)), address & mask, mask};
}

std::string TargetRefusal(std::string_view target, const std::vector<Cidr>& allowed,
                          const std::vector<ScanRange>& ranges)
{
    const std::optional<uint32_t> address = ParseIpv4(target);
    if (!address)
        return "target is not an IPv4 address (A.B.C.D)";
    // A target that is the network or broadcast address of any allowed network is refused at once,
    // even if another network or a range holds it.
    bool held = false;
    for (const Cidr& network : allowed) {
        if (!network.Holds(*address))
            continue;
        if (network.IsNetworkOrBroadcast(*address))
            return "target " + DottedIp(*address) + " is the network or broadcast address of " + network.text;
        held = true;
    }
    for (const ScanRange& range : ranges) {
        // A range's own bounds leave out its network and broadcast addresses.
        if (range.directed && range.broadcast == *address)
            return "target " + DottedIp(*address) + " is the broadcast address of " + range.text;
        held = held || range.Holds(*address);
    }
    if (!held)
        return "target " + DottedIp(*address) + " is outside the networks /probe may ask (--probe.allow)";
    return {};
}
