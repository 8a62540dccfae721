#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 range a scan reaches beyond the local segments: every host address of it gets the
// discovery Request by unicast, or (directed) the subnet's broadcast address gets one.

// Most addresses a range may hold without the user's confirmation: a /16.
inline constexpr uint64_t kRangeConfirmAbove = 65536;
// Unicast Requests a second: the default pace of a sweep and the most it may be set to.
inline constexpr int kDefaultScanRate = 2000;
inline constexpr int kMaxScanRate = 100000;

struct ScanRange {
    std::string text;        // as written
    uint32_t first = 0;      // first host address, first octet most significant
    uint32_t last = 0;       // last host address
    uint32_t broadcast = 0;  // the subnet's broadcast address (CIDR form), else 0
    bool directed = false;   // one subnet-directed broadcast instead of the unicast sweep

    uint64_t Size() const { return static_cast<uint64_t>(last) - first + 1; }
    bool Holds(uint32_t address) const { return address >= first && address <= last; }
};

// Reads a range: CIDR "10.20.0.0/22" (its host addresses: the network and broadcast addresses
// left out from /30 down, every address of a /31 or /32) or first-last "10.30.1.10-10.30.1.50"
// (en dash too). On failure, why says what is wrong, naming the range: a malformed text, a
// CIDR address with host bits set, a reversed first-last, an end that is a network or
// broadcast address (last octet 0 or 255), an address no clock can have (0.x, loopback,
// multicast and above), or more than kRangeConfirmAbove addresses without `force`.
std::optional<ScanRange> ParseScanRange(std::string_view text, bool force, std::string& why);

// The text of a range as it is kept: the text given, with " directed" after it when directed.
std::string ScanRangeSetting(const ScanRange& range);
// Reads a kept range back (see ScanRangeSetting); force as for ParseScanRange.
std::optional<ScanRange> ParseScanRangeSetting(std::string_view setting, bool force, std::string& why);
