#pragma once

#include "protocol/DeviceRecord.h"

#include <cstddef>
#include <functional>
#include <string>

// The discovery exchange: one Request broadcast to every device, one Response per device.

// Product name a scan asks for and accepts, and the product type of a clock.
inline constexpr const char* kDiscoveryProductName = "ZEVuzUradaz";
inline constexpr const char* kClockProductType = "ZIZIZAduza";
inline constexpr const char* kVendorName = "Velorand";

// Receive buffer of a scan: a longer datagram counts as a failed receive and is dropped.
inline constexpr size_t kDiscoveryReceiveSize = 2048;

// Values given to optional tags that a Response leaves out (CMDPort: kDefaultCommandPortText).
inline constexpr const char* kDefaultAnnounceText = "0";

// The Request packet (five lines, no terminating NUL is sent).
std::string BuildDiscoveryRequest(const std::string& productName);

// True when a device with this MAC address is already known.
using KnownMac = std::function<bool(const std::string& mac)>;

// The text of a record's row in the device list: ProductType, IPAddr ":" the discovery
// port, MacAddr, SerialNum, DevName and FirmWareVer, each followed by a tab. Control
// characters of the values show as blanks, so that the text is always one row whose fields
// stand under their headings.
std::string DeviceRowText(const DeviceRecord& record);

// Reads one datagram as a Response into record (which the caller passes fresh). The text
// is taken up to its first NUL and never beyond `length` bytes (at most
// kDiscoveryReceiveSize). Every tag is read, in a
// fixed order; the result is true when the datagram is a complete clock Response whose
// MacAddr knownMac does not report. Present values are kept unchanged, cut to 511 bytes.
bool ParseDiscoveryResponse(const char* data, size_t length, const KnownMac& knownMac, DeviceRecord& record);
