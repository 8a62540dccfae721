#pragma once

#include "protocol/DeviceRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The configuration exchange with one clock over UDP port 10004: DumpConfiguration and its
// reply (which a configuration file holds byte for byte), LoadConfiguration and its
// Confirmation or Rejection.

// Receive buffer for either reply: a longer datagram counts as a failed receive.
inline constexpr size_t kConfigurationReceiveSize = 2048;
// How long the reply is awaited, counted from the start of the wait.
inline constexpr int kConfigurationReplyTimeoutMs = 5000;

// Captions of the boxes of a configuration dump or load (the misspelling is the system's own).
inline constexpr const char* kConfigurationFileCaption = "CONFIGURATION FILE ERROR!";
inline constexpr const char* kConfigurationSocketCaption = "SOCKET ERROR!";
inline constexpr const char* kLoadConfigurationCaption = "LOAD CONFIGUIRATION ERROR!";

// The DumpConfiguration request: PacketType, VendorName, ProductName, ProductType, DevName,
// MacAddr, SerialNum and Sequence "1", one line each between "<XML>\n" and "</XML>\n".
// Values go out as given; no terminating NUL is sent.
std::string BuildDumpConfiguration(const DeviceRecord& device);

// Whether a LoadConfiguration gets a closing "</XML>\n" of its own.
enum class LoadClosing {
    AddIfMissing,  // appended when the request nowhere contains "</XML>\n" (monitor)
    BodyAsIs,      // the body is expected to carry it (main window)
};

// The LoadConfiguration request: PacketType, VendorName, ProductName, ProductType, MacAddr,
// SerialNum (no DevName) and Sequence "1", then `body` byte for byte, then "</XML>\n" as
// `closing` says.
std::string BuildLoadConfiguration(const DeviceRecord& device, std::string_view body, LoadClosing closing);

// The configuration items of a configuration file's text: everything after the first
// "</Sequence>\n", up to the end of the text, when "<Sequence>" and "</Sequence>\n" both
// occur with the open tag first (FindBetween over the whole text). Nothing otherwise, so
// a "</Sequence>" followed by CR LF gives no body. text must be NUL-terminated; only its
// first `length` bytes, and none from its first NUL on, are looked at. The view points
// into text.
std::optional<std::string_view> ConfigurationBody(const char* text, size_t length);

// What a clock answered to a LoadConfiguration.
enum class LoadVerdict {
    Confirmation,  // "<PacketType>Confirmation" occurs (looked for first)
    Rejection,     // "<PacketType>Rejection" occurs
    Unknown,       // neither
};

// Judges a reply by FindText over its first kConfigurationReceiveSize bytes (and `length`);
// reply must be NUL-terminated.
LoadVerdict JudgeLoadReply(const char* reply, size_t length);
