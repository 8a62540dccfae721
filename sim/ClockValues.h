#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The value formats a clock reads in commands and configurations and writes in its status
// and dumps. Parsers accept what the utility sends (for example "UTC-8:00" or "1/01/1990")
// and return nothing for anything else; formatters write the one canonical form, so a value
// read from a dump comes back byte for byte in the next status.
namespace sim {

// Display intensity 0-16: 0 is "Dim" (also read from "Off"), 16 is "Auto", 1-15 "%02d".
inline constexpr int kIntensityAuto = 16;
std::optional<int> ParseIntensity(std::string_view text);
std::string FormatIntensity(int level);

enum class ColonMode { Off, On, Flash };
std::optional<ColonMode> ParseColon(std::string_view text);
std::string FormatColon(ColonMode mode);

// "12" or "24".
std::optional<bool> ParseFormat12(std::string_view text);
std::string FormatFormat(bool twelveHour);

// "True" or "False".
std::optional<bool> ParseTrueFalse(std::string_view text);
std::string FormatTrueFalse(bool value);

// A UTC offset: "UTC", a sign, hours (0-2 digits, 0-23), ":", two digits of minutes.
struct UtcOffset {
    bool plus = false;
    int minutes = 0;  // magnitude, 0 .. 23 * 60 + 59

    friend bool operator==(const UtcOffset&, const UtcOffset&) = default;
};
std::optional<UtcOffset> ParseUtcOffset(std::string_view text);
std::string FormatUtcOffset(const UtcOffset& offset);  // "UTC+05:30"

// Daylight-saving shift "hh:mm" (hours 0-2 digits), in minutes.
std::optional<int> ParseDstShift(std::string_view text);
std::string FormatDstShift(int minutes);  // "01:00"

// One transition "M<month>.<week>.<weekday>/<hh:mm[:ss]>": month 0-12, week 0-5 (5 = last),
// weekday 0-6 (0 = Sunday).
struct DstTransition {
    int month = 0;
    int week = 0;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DstTransition&, const DstTransition&) = default;
};
struct DstRules {
    DstTransition begin;
    DstTransition end;

    friend bool operator==(const DstRules&, const DstRules&) = default;
};
// "<begin>,<end>".
std::optional<DstRules> ParseDstRules(std::string_view text);
std::string FormatDstRules(const DstRules& rules);  // "M3.2.0/02:00:00,M11.1.0/02:00:00"

// Time of day "h:m:s" (one or two digits each), in seconds since midnight.
std::optional<int> ParseTimeOfDay(std::string_view text);
std::string FormatTimeOfDay(int seconds);  // "hh:mm:ss"

// A real calendar date "M/D/YYYY" (month and day one or two digits).
struct CivilDate {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
std::optional<CivilDate> ParseCivilDate(std::string_view text);
std::string FormatCivilDate(const CivilDate& date);  // "MM/DD/YYYY"

// Decimal digits only, value 0 .. max.
std::optional<unsigned> ParseBoundedDecimal(std::string_view text, unsigned max);

// A host name: letters, digits, '.', '-' and '_', at most maxLength characters; may be empty.
bool IsHostNameText(std::string_view text, size_t maxLength);

// Printable ASCII (32-126), at most maxLength characters; empty allowed when allowEmpty.
bool IsPrintableText(std::string_view text, size_t maxLength, bool allowEmpty);

// A MAC address: six pairs of hex digits separated by ':' or '-'.
bool IsMacAddressText(std::string_view text);

}  // namespace sim
