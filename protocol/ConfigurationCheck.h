#pragma once

#include <cstddef>

// The manufacturing test's checks of a configuration file's text and of the status a clock
// reports after loading it. Pure functions over NUL-terminated byte strings: each text must
// be terminated at or before text[length], and nothing from its terminator on is read.

// The items a clock's status must report exactly as the configuration file names them.
inline constexpr const char* kValidatedElements[] = {
    "Intensity", "Colon", "Format", "TZ", "DSTOF", "DSTBE",
    "NTPUpdate", "NTPInterval", "NTPIP", "NTPURL", "NTPEpoch", "FirmWareVer",
};

// The main window's check of a configuration file before it is loaded: "<XML>\n" and
// "</XML>\n" occur; a PacketType value (up to "</PacketType>\n") exists and is a leading
// part of "ConfigurationDump" (the empty value included); "<Sequence>" and "</Sequence>\n"
// occur with the open tag first. Each search covers the first `length` bytes.
bool IsLoadableConfiguration(const char* text, size_t length);

// 0 when each of kValidatedElements has a value, between "<Name>" and "</Name>\n", in both
// texts and the two values are equal byte for byte; 65535 when one is missing in either
// text or any value differs (letter case and blanks included).
unsigned ValidateConfigurationStatus(const char* configuration, size_t configurationLength, const char* status,
                                     size_t statusLength);
