#pragma once

#include "protocol/Types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The commands that set a clock over its TCP channel: the full ClockCommand of the monitor
// and the Time/Date-only one. Pure functions, no widgets.

// Everything a full ClockCommand carries, as the monitor's model holds it. Texts go into the
// packet as they are (up to a NUL).
struct ClockCommandValues {
    int intensityLevel = 0;  // 0 = Dim, 1-15 fixed, 16 = Auto
    int colon = 0;           // 0 = Off, 1 = On, 2 = Flash
    int format = 0;          // 0 = 12-hour, 1 = 24-hour
    CalendarTime time;       // Hour, Minute, Second; Month 1-12, Day, Year in full
    int utcSign = 0;         // 0 = Minus, 1 = Plus
    std::string utcHours, utcMinutes;
    std::string dstHours, dstMinutes;
    CalendarTime dstBegin;   // rule: Month, Day = week code (0 = week 0), Weekday, Hour, Minute, Second
    CalendarTime dstEnd;
    bool ntpUpdate = false;
    std::string ntpInterval;  // hours
    std::string ntpServer;    // under NTPIP when its ParseDottedIp value is not 0, else NTPURL
    std::string ntpEpoch;     // "MM/DD/YYYY"
    bool ntpNow = false;      // adds <NTPNOW>True</NTPNOW>
};

struct StatusUpdate;

// The settings a status read shows, as the ClockCommand that keeps them sends them and the
// monitor's form holds them: display, UTC offset and daylight saving (with the form's texts),
// NTP. The time is the caller's to set; no text is cut to the command's limits.
ClockCommandValues CommandValuesOf(const StatusUpdate& status);

// Most characters of the texts a command takes from the monitor's form: the UTC and DST
// hours and minutes, the NTP interval, server and epoch.
inline constexpr int kCommandUtcChars = 2;
inline constexpr int kCommandNtpIntervalChars = 2;
inline constexpr int kCommandNtpServerChars = 128;
inline constexpr int kCommandNtpEpochChars = 16;

// What a builder left in its buffer.
struct BuiltCommand {
    size_t length = 0;  // characters written (no NUL); 0 when the packet does not fit
    size_t needed = 0;  // characters the whole packet has, whether it fit or not
    bool Fits() const { return length != 0; }
};

// Builds "<XML>\n", "<PacketType>ClockCommand</PacketType>\n", one "<Tag>value</Tag>\n" line per
// value (up to its first NUL), "</XML>\n". When the packet and its NUL do not
// fit in capacity nothing usable is left in buffer (length 0): a cut command is never built.
BuiltCommand BuildClockCommand(const ClockCommandValues& values, char* buffer, size_t capacity);

// The Time/Date-only command: Time "%02d:%02d:%02d" and Date "%02d/%02d/%04d" of time
// (97 characters for a four-digit year).
BuiltCommand BuildDateTimeCommand(const CalendarTime& time, char* buffer, size_t capacity);

// The rule form of DSTBE for one rule: "M%d.%d.%d/%02d:%02d:%02d" of Month, week, Weekday,
// Hour, Minute, Second, where week = (Day - 1) / 7 + 1, or 0 when Day is 0.
std::string DstRuleText(const CalendarTime& rule);

// Reads "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss" strictly: every field in range (month 1-12, week 1-5,
// weekday 0-6, a time of day) and nothing else in the text. The rules as ParseDstRules gives
// them (begin, end); nothing when the text is not exactly two such rules.
std::optional<std::pair<CalendarTime, CalendarTime>> ReadDstRules(const std::string& text);

// An NTP server a command may carry: 1 to kCommandNtpServerChars characters, none of them '<',
// a blank or a line end (which would break the packet's line).
bool IsNtpServerText(std::string_view text);
