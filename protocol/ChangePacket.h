#pragma once

#include "protocol/DeviceRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Change packet that gives one device its new network settings, and the checks its
// settings pass before it is sent. Devices take it from a broadcast to port 10004; MacAddr
// and SerialNum tie it to one device.

// The packet's text, every element on its own line ending in a line feed, no terminating
// NUL: PacketType "Change", VendorName, ProductName, ProductType, MacAddr, SerialNum,
// DevName; with DHCP: CMDPort (when not empty), DHCP "Enable"; without: IPAddr, CMDPort
// (when not empty), SubnetMask, Gateway, DHCP "Disable"; then DNS1, DNS2, DNSHostName,
// Announce. The values go out as given (no escaping); DHCP and FirmWareVer of `values` are
// not used.
std::string BuildChangePacket(const DeviceRecord& values, bool useDhcp);

// The first tag of the packet's elements (in its order) whose value the packet cannot
// carry, empty when there is none. There is no escaping on the wire: a '<' in a value can
// make a device read another element where it belongs (or read an element wrongly), and a
// NUL ends the text a device reads. Any other byte travels and reads back unchanged.
std::string_view UnsendableChangeTag(const DeviceRecord& values, bool useDhcp);

// Address rules, on a 32-bit address with its first octet most significant.
// A host address (IP address, default gateway) is not 0, not in 127.0.0.0/8, its first
// octet is at most 223 and its last octet is neither 0 nor 255.
bool IsValidHostAddress(uint32_t address);
// An address in 127.0.0.0/8.
bool IsLoopbackAddress(uint32_t address);
// 0.0.0.0 or a loopback address: what is sent or connected there reaches this PC itself
// (Linux takes 0.0.0.0 for the local host), never a clock.
bool NamesThisPc(uint32_t address);
// Why a clock's claimed address is no place to connect or send to; empty when it is one. Refused:
// 0.0.0.0 and loopback (this PC itself), multicast and above (224.0.0.0 up, 255.255.255.255
// included), and any of pcAddresses, this PC's own addresses.
std::string ClockAddressRefusal(uint32_t address, const std::vector<uint32_t>& pcAddresses);
// A subnet mask is not 0 and its last octet is not 255 (the bits need not be contiguous).
bool IsValidSubnetMask(uint32_t address);

// Highest command port a Change may set (the lowest is 1).
inline constexpr uint32_t kMaxCommandPort = 65534;

// The command port's value folded over every byte: value * 10 + (byte mod 16), so non-digits
// count by their low four bits. The fold stops growing above kMaxCommandPort (the result is
// then simply too large), so no text can wrap it back into range.
uint32_t CommandPortValue(const std::string& text);

// The TCP port a device's command-port text names: kDefaultCommandPort for an empty text,
// else the low 16 bits of the same fold carried over every byte without a stop.
uint16_t CommandPortNumber(const std::string& text);

// The command-port text as the reports show it: kDefaultCommandPortText for an empty text.
std::string CommandPortText(const std::string& text);

// Why a Change may not go out: the text and caption of the Network Configuration dialog's
// box.
struct ChangeProblem {
    std::string text;
    std::string caption;
};

// The Network Configuration dialog's checks of a Change, in its order: the addresses
// (without DHCP), MAC address and serial number not both changed from what the device
// reported, the command port, then a value the packet cannot carry. Nothing when it may go.
std::optional<ChangeProblem> CheckChange(const DeviceRecord& values, const DeviceRecord& reported,
                                         bool useDhcp);
