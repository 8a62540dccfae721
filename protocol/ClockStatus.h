#pragma once

#include "protocol/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The status exchange with a clock: the ClockQuery packet, the tag values of its ClockStatus
// answer, and what the monitor's form shows of them. Pure functions, no widgets.

// Packet buffers of TCP commands hold at most 1023 characters and a NUL.
inline constexpr size_t kCommandBufferSize = 1024;

// Builds "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n" (49 characters) in buffer
// with CloseTag. Returns its length, or 0 when capacity is too small for it and its NUL.
size_t BuildClockQuery(char* buffer, size_t capacity);

// The tag values of the last ClockStatus, each at most 511 characters; empty when absent.
struct StatusRecord {
    std::string Intensity;    // "Dim", "Off", "Auto" or a decimal level
    std::string cIntensity;   // level in use while on Auto
    std::string Colon;        // "On", "Flash", else Off
    std::string Format;       // "12", else 24-hour
    std::string Time;         // last six digits HHMMSS
    std::string TZ;           // "UTC+hh:mm" / "UTC-hh:mm"; last four digits HHMM
    std::string DSTOF;        // last four digits HHMM
    std::string DSTBE;        // "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss"
    std::string Date;         // last eight digits MMDDYYYY
    std::string Ambient;      // kept, not shown
    std::string Battery;      // hundredths of a volt
    std::string NTPUpdate;    // "True" when on
    std::string NTPInterval;  // hours
    std::string NTPIP;        // dotted address
    std::string NTPURL;       // host name
    std::string NTPEpoch;     // "MM/DD/YYYY"
    std::string BuildDate;    // tag __DATE__
    std::string BuildTime;    // tag __TIME__
    std::string FirmWareVer;

    friend bool operator==(const StatusRecord&, const StatusRecord&) = default;
};

// Longest value kept of a status tag (the 512-byte value buffer less its NUL).
inline constexpr unsigned kStatusValueMax = 511;

// text must be NUL-terminated at or before text[length]; nothing beyond is read.
// True when the text has a PacketType value that contains "ClockStatus".
bool IsClockStatus(const char* text, unsigned length);
// Empties record, then sets every field whose tag the text holds (first occurrence, cut to
// 511 characters).
void ExtractStatusRecord(const char* text, unsigned length, StatusRecord& record);

// How much of a ClockStatus the bytes received so far hold.
enum class StatusCompleteness {
    Incomplete,  // no closing "</XML>" line yet: more bytes may follow
    NotStatus,   // a whole packet (up to its "</XML>" line) that is no ClockStatus
    Complete,    // a ClockStatus up to its closing "</XML>" line
};
// Reads text[0, length) only (no terminator needed). The closing line is "</XML>" ending in
// LF or CR LF, at the start of the text or after a line end.
StatusCompleteness CheckStatusComplete(const char* text, size_t length);

// Intensity levels: 0 = Dim, 1-15 fixed, 16 = Auto.
inline constexpr int kIntensityDim = 0;
inline constexpr int kIntensityAuto = 16;

enum ColonMode : int { ColonOff = 0, ColonOn = 1, ColonFlash = 2 };
enum HourFormat : int { Format12 = 0, Format24 = 1 };
enum UtcSign : int { UtcMinus = 0, UtcPlus = 1 };

// The level an Intensity value sets: "Dim"/"Off" 0, "Auto" 16, else the low byte of its
// decimal value, of which only the low four bits are kept when it is above 16.
int IntensityLevelOf(const std::string& intensity);
int ColonOf(const std::string& colon);
int FormatOf(const std::string& format);

// The intensity field's text: "Auto" (with "=" and cIntensity when that is not empty) for
// 16 or more, "Dim" for 0, else the level.
std::string IntensityText(int level, const std::string& cIntensity);
// The short names a report gives a display setting: "on", "flash" or "off"; "auto", "dim"
// or the level.
const char* ColonName(int colon);
std::string IntensityName(int level);
// The Less / More ring: Dim, 1, ..., 15, Auto, Dim.
int LessIntensity(int level);
int MoreIntensity(int level);

// "MM/DD/YYYY  HH:MM:SS" from the last eight digits of date and the last six of time.
std::string ClockTimeText(const std::string& date, const std::string& time);

// The clock zone of a status: UTC offset magnitude and sign from TZ, DST offset from DSTOF,
// and (DST offset not 0) the rules of DSTBE; rules start all 0 with Year = currentYear.
void ParseClockZone(const StatusRecord& record, int32_t currentYear, TimeZoneRecord& zone, int& utcSign);

// The clock's local date and time from its status (last eight digits of Date, MMDDYYYY, and
// last six of Time, HHMMSS); nothing when they are no real date and time.
std::optional<CalendarTime> ClockTimeOf(const StatusRecord& record);

// The clock's UTC offset from the host's seconds west of UTC: the clock keeps the magnitude
// and the sign apart (UtcMinus for 0 and west; the negation wraps as 32-bit arithmetic does).
void ClockOffsetFromHost(int32_t secondsWest, int32_t& magnitude, int& utcSign);

// Reads "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss" into begin and end, stopping at the first fault;
// fields read before it stay. A rule's Day is 7 * week + weekday - 6 (0 when week is 0).
// True when both rules were read whole.
bool ParseDstRules(const char* text, CalendarTime& begin, CalendarTime& end);

// NTPIP when it is not empty and not 0.0.0.0, else NTPURL; the default server when empty.
std::string NtpServerOf(const std::string& ntpIp, const std::string& ntpUrl);
// The epoch, or "1/01/1990" when empty.
std::string NtpEpochOf(const std::string& epoch);
// "%d.%02d" of the Battery value's volts and hundredths.
std::string BatteryText(const std::string& battery);

// What a status response sets in the monitor's model.
struct StatusUpdate {
    // Set only when the query asked for it (fill-form).
    std::string buildText;  // __DATE__ "  " __TIME__
    int intensityLevel = kIntensityDim;
    int colon = ColonOff;
    int format = Format24;
    // Set by every response.
    std::string clockTimeText;
    TimeZoneRecord clockZone;
    int utcSign = UtcMinus;
    bool ntpUpdate = false;
    std::string ntpInterval;
    std::string ntpServer;
    std::string ntpEpoch;
    std::string firmwareText;
    std::string batteryText;
};

StatusUpdate ComputeStatusUpdate(const StatusRecord& record, int32_t currentYear);

// The texts of the form's time-zone fields for a clock zone.
struct ZoneTexts {
    std::string utcHours, utcMinutes;
    std::string dstHours, dstMinutes;
    std::string beginMonth, endMonth;
    std::string beginWeek, endWeek;
    std::string beginDay, endDay;
    std::string beginTime, endTime;
};

// UTC and DST offsets as "%d" hours and "%02d" minutes; the rule fields (empty when the DST
// offset is 0) as month name, week (Day - 1) / 7 + 1, weekday name and "HH:MM:SS".
ZoneTexts FormatClockZone(const TimeZoneRecord& zone);

// Names padded to nine characters; month 0 (and any month outside 1-12) is "???      ",
// a weekday outside 0-6 likewise.
const char* MonthName(int month);
const char* WeekdayName(int weekday);
