#pragma once

#include "Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parsers of the text fields of packets and forms, and calendar arithmetic on Julian day
// numbers. Pure functions on NUL-terminated byte strings; their results on malformed input
// are part of their contract (forms rely on them to decide what is valid).

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Dotted address to 32 bits, first group most significant; reads at most n (mod 65536)
// characters. Any non-digit ends a group; only the last four groups survive.
uint32_t ParseDottedIp(const char* text, unsigned n);

// A strict dotted-decimal IPv4 address: exactly four groups of 1-3 decimal digits, each
// 0-255 (leading zeros are decimal), nothing else; first octet most significant.
std::optional<uint32_t> ParseIpv4(std::string_view text);

// Dotted-decimal form of a 32-bit address (first octet = most significant byte).
std::string DottedIp(uint32_t address);

// "02:4D:01:00:00:0A" of a MAC address written with ':' or '-' between its bytes in any case;
// empty when the text is none.
std::string CanonicalMac(std::string_view text);

// The octets an address field shows for a dotted text: up to four parts split at '.', each
// read as its leading digits after blanks and tabs, a value above 255 shown as 255; -1 for
// a part without digits or a missing part (an empty octet).
std::array<int, 4> DottedOctets(std::string_view dotted);

// The rows a list box adds for a text: a carriage return, else a line feed, ends a row; one
// carriage return or line feed right after the separator is skipped; a text ending in a
// separator adds no empty row after it. At least one row.
std::vector<std::string> ListRows(std::string_view text);

// A UTC offset as "UTC+01:00", "+1", "-05:30", "5:45" or "+0530": seconds east of UTC
// (-14:00 to +14:00, minutes 0-59); nothing when it is none of these.
std::optional<int32_t> ReadUtcOffset(std::string_view text);
// "UTC+01:00", "UTC-05:30".
std::string UtcOffsetText(int32_t secondsEast);

// Every byte 1-31 up to the terminator becomes a blank.
void BlankControlChars(char* text);
// A copy of the text with BlankControlChars applied: how a report shows received or sent
// bytes, and a list row a device value (a line break would split the row, a tab move fields).
std::string BlankedControlChars(std::string text);

// How a text a clock sent shows on a terminal or in a log line (qvclock's output and
// diagnostics, its log, the fleet view's log lines, dump file names): every control byte,
// 0x00-0x1F, 0x7F and the C1 controls 0x80-0x9F that some terminals also obey, as "\xNN" (ESC
// as "\x1b"). Nothing in the text can move the cursor, set a title or break a line, and it
// stays visible which byte was there, in plain ASCII whatever the encoding around it.
std::string EscapedControlChars(std::string_view text);

// Fills field with `width` '0's, then copies the digits of source[0..count) right-aligned
// into it, skipping non-digits. Writes exactly width characters, no terminator.
void RightAlignDigits(const char* source, unsigned count, char* field, unsigned width);

// Leading decimal digits as a number (wrapping in 32 bits); 0 when none.
int32_t ParseDecimal(const char* text);

int DigitValue(const char* p);   // 0-9, or 0 for a non-digit
int TwoDigits(const char* p);    // 10 * DigitValue(p) + DigitValue(p + 1)
int FourDigits(const char* p);   // 100 * TwoDigits(p) + TwoDigits(p + 2)

// Reads at most `limit` leading digits. count = digits read, value = their number, stop =
// the character at the final position. Returns the position after the digits read.
const char* ScanDigits(const char* text, unsigned limit, unsigned& count, char& stop, int32_t& value);

// "MM/DD/YYYY" into Month, Day, Year (with the right-aligned-digits fallback).
void ParseDate(const char* text, unsigned length, CalendarTime& record);

// "HH:MM:SS" into Hour, Minute, Second (with the right-aligned-digits fallback).
void ParseTime(const char* text, unsigned length, CalendarTime& record);

// Gregorian Julian day number of Day, Month, Year (1 January 2000 is 2451545).
int32_t DateToJdn(const CalendarTime& record);

// Sets Day, Month and Year from a Julian day number.
void JdnToDate(CalendarTime& record, uint32_t jdn);

// 0 and sets Weekday when Day, Month, Year form a real date; else 65535, record unchanged.
unsigned CheckDate(CalendarTime& record);

// The weekday (0 = Sunday) of a Julian day number of any sign.
int WeekdayOfJdn(int64_t jdn);
// Seconds since an arbitrary epoch of a date and time of day, and back (Weekday set); for
// differences and shifts of local times.
int64_t CalendarSeconds(const CalendarTime& time);
CalendarTime CalendarFromSeconds(int64_t seconds);
// The day of the month (1-31) of the week-th (1-5; 5 is the last) weekday (0 = Sunday) of a
// month (1-12) in a year, as daylight-saving rules count them.
int NthWeekdayOfMonth(int year, int month, int week, int weekday);
// Gregorian leap years, and the days of a month (1-12) in a year.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// "MM/DD/YYYY" and "HH:MM:SS" of a calendar time, each field at least two digits wide (the
// year four), as the clock and its forms write them.
std::string DateText(const CalendarTime& t);
std::string TimeText(const CalendarTime& t);
// True when the hour, minute or second of a and b differ.
bool TimeOfDayDiffers(const CalendarTime& a, const CalendarTime& b);
