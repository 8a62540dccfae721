#pragma once

#include "protocol/ScanRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The networks /probe may ask: a target outside them is refused before anything is sent.

// An IPv4 network as CIDR: "10.77.0.0/16"; a bare address is a /32.
struct Cidr {
    std::string text;     // as written
    uint32_t network = 0; // first octet most significant
    uint32_t mask = 0;    // prefix bits set

    bool Holds(uint32_t address) const { return (address & mask) == network; }
    // The network's own address or its broadcast address, for prefixes up to /30.
    bool IsNetworkOrBroadcast(uint32_t address) const;
};

// Reads "A.B.C.D/N" (N 0-32) or "A.B.C.D"; host bits set are an error. Nothing, with the
// reason in why, when it is not one.
std::optional<Cidr> ParseCidr(std::string_view text, std::string& why);

// The network of an interface address and its netmask (a netmask of 0 reads as /32).
Cidr InterfaceNetwork(uint32_t address, uint32_t netmask);

// Why a /probe target may not be asked, given the networks and the scan ranges allowed:
// empty when it may. The target must be a dotted IPv4 address inside one of them, and not the
// network's own address or its broadcast address (a Request there would reach every clock).
std::string TargetRefusal(std::string_view target, const std::vector<Cidr>& allowed,
                          const std::vector<ScanRange>& ranges = {});
