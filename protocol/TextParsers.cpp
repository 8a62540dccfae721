#include "protocol/TextParsers.h"

#include "protocol/FormatText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kCountModulus = 0x10000;
constexpr uint32_t kMaxGroupValue = 255;
constexpr int kDaysPerWeek = 7;
constexpr int64_t kSecondsPerDay = 86400;

// Widths of the right-aligned digit fields of the date and time fallbacks.
constexpr unsigned kDateFieldWidth = 8;  // MMDDYYYY
constexpr unsigned kTimeFieldWidth = 6;  // HHMMSS

unsigned DigitOf(char c)
{
    return static_cast<unsigned>(c - '0');
}

// Number of characters of text before its terminator, but at most limit.
unsigned BoundedLength(const char* text, unsigned limit)
{
    return static_cast<unsigned>(strnlen(text, limit));
}

// Reads one "NN<separator>" run of ParseDate/ParseTime: valid when it has one or two digits,
// a value within [minimum, maximum] and stops at the separator.
bool TwoDigitRun(unsigned count, char stop, int32_t value, int32_t minimum, int32_t maximum, char separator)
{
    return (count == 1 || count == 2) && value >= minimum && value <= maximum && stop == separator;
}

// Steps over the separator after a run, counting it off the remaining length.
const char* StepOverSeparator(const char* p, unsigned& remaining)
{
    if (remaining > 0) {
        ++p;
        --remaining;
    }
    return p;
}

}  // namespace

uint32_t ParseDottedIp(const char* text, unsigned n)
{
    // Reading stops at the terminator as well as after n characters.
    n = BoundedLength(text, n % kCountModulus);
    uint32_t result = 0;
    if (n == 0)
        return 0;
    const char* p = text;
    for (;;) {
        uint32_t value = 0;
        while (n > 0 && IsDigit(*p)) {
            const uint32_t grown = value * 10 + DigitOf(*p);
            if (grown > kMaxGroupValue) {
                value = kMaxGroupValue;  // the digit stays, to be stepped over as a separator
                break;
            }
            value = grown;
            ++p;
            --n;
        }
        result = (result << 8) + value;
        if (n == 0)
            return result;
        ++p;
        if (--n == 0)
            return result;
    }
}

std::optional<uint32_t> ParseIpv4(std::string_view text)
{
    constexpr int kOctets = 4;
    constexpr int kMaxDigits = 3;
    uint32_t result = 0;
    size_t pos = 0;
    for (int octet = 0; octet < kOctets; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        uint32_t number = 0;
        int digits = 0;
        while (pos < text.size() && IsDigit(text[pos]) && digits < kMaxDigits) {
            number = number * 10 + DigitOf(text[pos]);
            ++pos;
            ++digits;
        }
        if (digits == 0 || number > kMaxGroupValue)
            return std::nullopt;
        result = (result << 8) | number;
    }
    if (pos != text.size())
        return std::nullopt;
    return result;
}

std::string DottedIp(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return text;
}

std::array<int, 4> DottedOctets(std::string_view dotted)
{
    constexpr int kMaxOctet = 255;
    std::array<int, 4> octets{-1, -1, -1, -1};
    size_t pos = 0;
    for (size_t part = 0; part < octets.size() && pos <= dotted.size(); ++part) {
        size_t end = dotted.find('.', pos);
        if (end == std::string_view::npos)
            end = dotted.size();
        size_t digit = pos;
        while (digit < end && (dotted[digit] == ' ' || dotted[digit] == '\t'))
            ++digit;
        int value = -1;
        for (; digit < end && IsDigit(dotted[digit]); ++digit)
            value = std::min((value < 0 ? 0 : value) * 10 + static_cast<int>(DigitOf(dotted[digit])), kMaxOctet + 1);
        if (value >= 0)
            octets[part] = std::min(value, kMaxOctet);
        pos = end + 1;
    }
    return octets;
}

std::vector<std::string> ListRows(std::string_view text)
{
    std::vector<std::string> rows;
    size_t pos = 0;
    for (;;) {
        size_t separator = text.find('\r', pos);
        if (separator == std::string_view::npos)
            separator = text.find('\n', pos);
        const bool found = separator != std::string_view::npos;
        rows.emplace_back(text.substr(pos, (found ? separator : text.size()) - pos));
        if (!found)
            break;
        pos = separator + 1;
        if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        if (pos >= text.size())
            break;
    }
    return rows;
}

void BlankControlChars(char* text)
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x20)
            *p = ' ';
    }
}

std::string BlankedControlChars(std::string text)
{
    BlankControlChars(text.data());
    return text;
}

std::string EscapedControlChars(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

void RightAlignDigits(const char* source, unsigned count, char* field, unsigned width)
{
    width %= kCountModulus;
    count = BoundedLength(source, count % kCountModulus);
    std::memset(field, '0', width);
    unsigned free = width;
    for (unsigned i = count; i > 0 && free > 0; --i) {
        if (IsDigit(source[i - 1]))
            field[--free] = source[i - 1];
    }
}

int32_t ParseDecimal(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; IsDigit(*p); ++p)
        value = value * 10 + DigitOf(*p);
    return static_cast<int32_t>(value);
}

int DigitValue(const char* p)
{
    return IsDigit(*p) ? static_cast<int>(DigitOf(*p)) : 0;
}

int TwoDigits(const char* p)
{
    // A terminator ends the digits: nothing after it is read.
    if (*p == '\0')
        return 0;
    return 10 * DigitValue(p) + DigitValue(p + 1);
}

int FourDigits(const char* p)
{
    if (p[0] == '\0' || p[1] == '\0')
        return 100 * TwoDigits(p);
    return 100 * TwoDigits(p) + TwoDigits(p + 2);
}

const char* ScanDigits(const char* text, unsigned limit, unsigned& count, char& stop, int32_t& value)
{
    const char* p = text;
    uint32_t number = 0;
    count = 0;
    while (IsDigit(*p) && limit > 0) {
        ++count;
        number = number * 10 + DigitOf(*p);
        ++p;
        --limit;
    }
    stop = *p;
    value = static_cast<int32_t>(number);
    return p;
}

namespace {

// Reads "A<sep>B<sep>C": A and B runs of one or two digits from minimum to their maximum, C
// any digits (0 when none). True with the three values; false with the length the right-aligned-digits
// fallback takes (counted from the start of text).
bool ScanThreeFields(const char* text, unsigned length, int32_t minimum, int32_t firstMax, int32_t secondMax,
                     char separator, int32_t (&values)[3], unsigned& fallbackLength)
{
    unsigned count = 0;
    char stop = '\0';
    fallbackLength = length;
    const char* p = ScanDigits(text, length, count, stop, values[0]);
    if (!TwoDigitRun(count, stop, values[0], minimum, firstMax, separator))
        return false;
    unsigned remaining = length - count;
    p = StepOverSeparator(p, remaining);
    p = ScanDigits(p, remaining, count, stop, values[1]);
    if (!TwoDigitRun(count, stop, values[1], minimum, secondMax, separator)) {
        fallbackLength = remaining;
        return false;
    }
    remaining -= count;
    p = StepOverSeparator(p, remaining);
    ScanDigits(p, remaining, count, stop, values[2]);
    return true;
}

}  // namespace

void ParseDate(const char* text, unsigned length, CalendarTime& record)
{
    constexpr int32_t kMaxMonth = 12;
    constexpr int32_t kMaxDay = 31;
    int32_t values[3] = {};
    unsigned fallbackLength = length;
    if (ScanThreeFields(text, length, 1, kMaxMonth, kMaxDay, '/', values, fallbackLength)) {
        record.Month = values[0];
        record.Day = values[1];
        record.Year = values[2];
        return;
    }

    char field[kDateFieldWidth];
    RightAlignDigits(text, fallbackLength, field, kDateFieldWidth);
    record.Month = TwoDigits(field);
    record.Day = TwoDigits(field + 2);
    record.Year = FourDigits(field + 4);
}

void ParseTime(const char* text, unsigned length, CalendarTime& record)
{
    constexpr int32_t kMaxHour = 23;
    constexpr int32_t kMaxMinute = 59;
    int32_t values[3] = {};
    unsigned fallbackLength = length;
    if (ScanThreeFields(text, length, 0, kMaxHour, kMaxMinute, ':', values, fallbackLength)) {
        record.Hour = values[0];
        record.Minute = values[1];
        record.Second = values[2];
        return;
    }

    char field[kTimeFieldWidth];
    RightAlignDigits(text, fallbackLength, field, kTimeFieldWidth);
    record.Hour = TwoDigits(field);
    record.Minute = TwoDigits(field + 2);
    record.Second = TwoDigits(field + 4);
}

int32_t DateToJdn(const CalendarTime& record)
{
    // Exact in 64 bits for every 32-bit Day, Month and Year; the result keeps the low 32 bits.
    const int64_t d = record.Day;
    const int64_t mo = record.Month;
    const int64_t yr = record.Year;
    const int64_t a = (14 - mo) / 12;
    const int64_t y = yr + 4800 - a;
    const int64_t m = mo + 12 * a - 3;
    const int64_t jdn = d + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return static_cast<int32_t>(static_cast<uint32_t>(jdn));
}

void JdnToDate(CalendarTime& record, uint32_t jdn)
{
    const uint32_t f = jdn + (3 * ((4 * jdn + 274277) / 146097)) / 4;
    const uint32_t e = 4 * f + 5455;
    const uint32_t g = (e % 1461) / 4;
    const uint32_t h = 5 * g + 2;
    const uint32_t day = (h % 153) / 5 + 1;
    const uint32_t month = ((h / 153 + 2) % 12) + 1;
    const uint32_t year = e / 1461 - 4716 + (14 - month) / 12;
    record.Day = static_cast<int32_t>(day);
    record.Month = static_cast<int32_t>(month);
    record.Year = static_cast<int32_t>(year);
}

unsigned CheckDate(CalendarTime& record)
{
    CalendarTime copy = record;
    const int32_t jdn = DateToJdn(copy);
    JdnToDate(copy, static_cast<uint32_t>(jdn));
    if (copy.Day != record.Day || copy.Month != record.Month || copy.Year != record.Year)
        return kResultFail;
    record.Weekday = WeekdayOfJdn(jdn);
    return kResultOk;
}

int64_t CalendarSeconds(const CalendarTime& t)
{
    return static_cast<int64_t>(DateToJdn(t)) * kSecondsPerDay + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

CalendarTime CalendarFromSeconds(int64_t seconds)
{
    CalendarTime t;
    const int64_t jdn = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;
    JdnToDate(t, static_cast<uint32_t>(jdn));
    t.Hour = static_cast<int32_t>(rest / 3600);
    t.Minute = static_cast<int32_t>(rest / 60 % 60);
    t.Second = static_cast<int32_t>(rest % 60);
    t.Weekday = WeekdayOfJdn(jdn);
    return t;
}

int NthWeekdayOfMonth(int year, int month, int week, int weekday)
{
    CalendarTime first;
    first.Day = 1;
    first.Month = month;
    first.Year = year;
    const int firstWeekday = WeekdayOfJdn(DateToJdn(first));
    int day = 1 + (weekday - firstWeekday + kDaysPerWeek) % kDaysPerWeek + kDaysPerWeek * (week - 1);
    while (day > DaysInMonth(year, month))
        day -= kDaysPerWeek;
    return day;
}

int WeekdayOfJdn(int64_t jdn)
{
    // JDN 0 is a Monday; the remainder is taken non-negative for day numbers below 0.
    int64_t weekday = (jdn + 1) % kDaysPerWeek;
    if (weekday < 0)
        weekday += kDaysPerWeek;
    return static_cast<int>(weekday);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string DateText(const CalendarTime& t)
{
    return Format("%02d/%02d/%04d", t.Month, t.Day, t.Year);
}

std::string TimeText(const CalendarTime& t)
{
    return Format("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

bool TimeOfDayDiffers(const CalendarTime& a, const CalendarTime& b)
{
    return a.Second != b.Second || a.Minute != b.Minute || a.Hour != b.Hour;
}

namespace {

constexpr int32_t kOffsetSecondsPerHour = 3600;
constexpr int32_t kOffsetSecondsPerMinute = 60;
constexpr int32_t kMaxOffsetSeconds = 14 * kOffsetSecondsPerHour;

}  // namespace

std::optional<int32_t> ReadUtcOffset(std::string_view text)
{
    if (text.substr(0, 3) == "UTC" || text.substr(0, 3) == "utc")
        text.remove_prefix(3);
    int sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    std::string_view hours = text;
    std::string_view minutes;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        hours = text.substr(0, colon);
        minutes = text.substr(colon + 1);
    } else if (text.size() == 4) {
        hours = text.substr(0, 2);
        minutes = text.substr(2);
    }
    const auto number = [](std::string_view digits, int most) -> std::optional<int> {
        if (digits.empty() || digits.size() > 2
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return IsDigit(c); }))
            return std::nullopt;
        const int value = std::atoi(std::string(digits).c_str());
        return value <= most ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> h = number(hours, 14);
    const std::optional<int> m = minutes.empty() && text.find(':') == std::string_view::npos ? 0 : number(minutes, 59);
    if (!h || !m)
        return std::nullopt;
    const int32_t seconds = *h * kOffsetSecondsPerHour + *m * kOffsetSecondsPerMinute;
    if (seconds > kMaxOffsetSeconds)
        return std::nullopt;
    return sign * seconds;
}

std::string UtcOffsetText(int32_t secondsEast)
{
    const int32_t magnitude = secondsEast < 0 ? -secondsEast : secondsEast;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", secondsEast < 0 ? '-' : '+', magnitude / kOffsetSecondsPerHour,
                  magnitude % kOffsetSecondsPerHour / kOffsetSecondsPerMinute);
    return text;
}

std::string CanonicalMac(std::string_view text)
{
    constexpr size_t kMacChars = 17;
    if (text.size() != kMacChars)
        return {};
    std::string mac;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-')
                return {};
            mac += ':';
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return {};
            mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return mac;
}
