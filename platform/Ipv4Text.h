#pragma once

#include <cstdint>
#include <string>

// Reads a dotted-decimal IPv4 address: exactly four groups of 1-3 decimal digits, each 0-255
// (leading zeros are decimal), nothing else. value gets the first octet most significant.
bool ParseIpv4(const std::string& text, uint32_t& value);

// The dotted-decimal text of a value whose first octet is most significant.
std::string FormatIpv4(uint32_t value);
