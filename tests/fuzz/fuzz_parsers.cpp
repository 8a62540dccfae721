// Text parsers and calendar arithmetic over arbitrary bytes. Texts live in heap blocks of
// exactly their length plus the terminator, so AddressSanitizer reports any read past it.
#include "protocol/TextParsers.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int32_t Int32At(const uint8_t* p)
{
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

bool IsLeap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsRealDate(int32_t day, int32_t month, int32_t year)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const int inMonth = month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
    return day <= inMonth;
}

void CheckTextParsers(const char* text, unsigned n, unsigned count, unsigned width, unsigned limit)
{
    const size_t length = std::strlen(text);

    ParseDottedIp(text, n);

    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length + 1);
    BlankControlChars(copy.get());
    for (size_t i = 0; i <= length; ++i) {
        const auto before = static_cast<unsigned char>(text[i]);
        const auto after = static_cast<unsigned char>(copy[i]);
        Check(before >= 1 && before <= 31 ? after == ' ' : after == before, "BlankControlChars");
    }

    // field is exactly width bytes (one guard byte when width is 0).
    std::unique_ptr<char[]> field(new char[width == 0 ? 1 : width]);
    field[0] = 'Z';
    RightAlignDigits(text, count, field.get(), width);
    std::string digits;
    const size_t read = count % 0x10000 < length ? count % 0x10000 : length;
    for (size_t i = 0; i < read; ++i) {
        if (IsDigit(text[i]))
            digits += text[i];
    }
    if (digits.size() > width)
        digits.erase(0, digits.size() - width);
    const std::string expected = std::string(width - digits.size(), '0') + digits;
    Check(std::string(field.get(), width) == expected, "RightAlignDigits: not the right-aligned digits");
    if (width == 0)
        Check(field[0] == 'Z', "RightAlignDigits: wrote with width 0");

    unsigned scanned = 0;
    char stop = 'x';
    int32_t value = 0;
    const char* end = ScanDigits(text, limit, scanned, stop, value);
    Check(end >= text && end <= text + length, "ScanDigits: position outside text");
    Check(static_cast<size_t>(end - text) == scanned && scanned <= limit, "ScanDigits: count");
    Check(stop == *end, "ScanDigits: stop character");
    for (unsigned i = 0; i < scanned; ++i)
        Check(IsDigit(text[i]), "ScanDigits: read a non-digit");
    Check(scanned == limit || !IsDigit(*end), "ScanDigits: stopped early");

    ScanDigits(text, UINT32_MAX, scanned, stop, value);
    Check(ParseDecimal(text) == value, "ParseDecimal differs from ScanDigits");

    const int two = TwoDigits(text);
    const int four = FourDigits(text);
    Check(DigitValue(text) >= 0 && DigitValue(text) <= 9, "DigitValue range");
    Check(two >= 0 && two <= 99 && four >= 0 && four <= 9999, "TwoDigits/FourDigits range");

    CalendarTime record;
    record.Second = 11;
    record.Minute = 22;
    record.Hour = 33;
    record.Weekday = 44;
    record.YearDay = 55;
    record.DstFlag = 66;
    CalendarTime date = record;
    ParseDate(text, n, date);
    Check(date.Second == 11 && date.Minute == 22 && date.Hour == 33 && date.Weekday == 44 && date.YearDay == 55 &&
              date.DstFlag == 66,
          "ParseDate touched other fields");
    CalendarTime time = record;
    ParseTime(text, n, time);
    Check(time.Day == record.Day && time.Month == record.Month && time.Year == record.Year &&
              time.Weekday == 44 && time.YearDay == 55 && time.DstFlag == 66,
          "ParseTime touched other fields");
}

// Well-formed dates and times come back as written.
void CheckWellFormed(const uint8_t* p)
{
    const int month = 1 + p[0] % 12;
    const int day = 1 + p[1] % 31;
    const int year = (p[2] | (p[3] << 8)) % 10000;
    char text[32];
    std::snprintf(text, sizeof text, (p[4] & 1) ? "%02d/%02d/%04d" : "%d/%d/%d", month, day, year);
    CalendarTime date;
    ParseDate(text, static_cast<unsigned>(std::strlen(text)), date);
    Check(date.Month == month && date.Day == day && date.Year == year, "ParseDate: well-formed date");

    const int hour = p[5] % 24;
    const int minute = p[6] % 60;
    const int second = p[7] % 100;
    std::snprintf(text, sizeof text, (p[4] & 2) ? "%02d:%02d:%02d" : "%d:%d:%d", hour, minute, second);
    CalendarTime time;
    ParseTime(text, static_cast<unsigned>(std::strlen(text)), time);
    Check(time.Hour == hour && time.Minute == minute && time.Second == second, "ParseTime: well-formed time");

    const uint32_t address = static_cast<uint32_t>(Int32At(p + 8));
    const std::string dotted = DottedIp(address);
    Check(ParseDottedIp(dotted.c_str(), static_cast<unsigned>(dotted.size())) == address, "DottedIp round trip");
}

void CheckCalendar(const uint8_t* p)
{
    // Fields anywhere in 32 bits, or near real dates.
    CalendarTime record;
    if (p[12] & 1) {
        record.Day = Int32At(p);
        record.Month = Int32At(p + 4);
        record.Year = Int32At(p + 8);
    } else {
        record.Day = static_cast<int8_t>(p[0]);
        record.Month = static_cast<int8_t>(p[4]);
        record.Year = Int32At(p + 8) % 3000000;
    }
    record.Weekday = 99;
    record.Second = 7;

    const int32_t jdn = DateToJdn(record);
    CalendarTime back;
    JdnToDate(back, static_cast<uint32_t>(jdn));
    Check(back.Month >= 1 && back.Month <= 12 && back.Day >= 1 && back.Day <= 31, "JdnToDate field range");

    CalendarTime checked = record;
    const unsigned result = CheckDate(checked);
    if (result == 0) {
        Check(checked.Weekday >= 0 && checked.Weekday <= 6, "CheckDate weekday range");
        CalendarTime expected = record;
        expected.Weekday = checked.Weekday;
        Check(checked == expected, "CheckDate changed more than Weekday");
    } else {
        Check(result == 0xFFFF && checked == record, "CheckDate failure changed the record");
    }
    // Where the day-number arithmetic holds (years -4715 to 2934904), success means a real date.
    if (record.Year >= -4000 && record.Year <= 2900000)
        Check((result == 0) == IsRealDate(record.Day, record.Month, record.Year), "CheckDate disagrees with calendar");

    // Day numbers from 0 to 10^9 round-trip, and the weekday follows the day number.
    const uint32_t day = static_cast<uint32_t>(Int32At(p + 12)) % 1000000001u;
    CalendarTime date;
    JdnToDate(date, day);
    Check(static_cast<uint32_t>(DateToJdn(date)) == day, "JDN round trip");
    Check(CheckDate(date) == 0 && date.Weekday == static_cast<int32_t>((day + 1) % 7), "CheckDate of a real day");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 16;
    if (size < kHeader)
        return 0;
    CheckWellFormed(data);
    CheckCalendar(data);

    unsigned n = static_cast<unsigned>(data[0] | (data[1] << 8));
    if (data[2] & 0x80)
        n += 0x10000u * (data[2] & 0x7F);
    const unsigned count = static_cast<unsigned>(data[3] | (data[4] << 8)) + ((data[5] & 1) ? 0x10000u : 0);
    const unsigned width = data[6] % 24;
    const unsigned limit = (data[7] & 0x80) ? UINT32_MAX : data[7];

    const auto* body = reinterpret_cast<const char*>(data + kHeader);
    const size_t length = strnlen(body, size - kHeader);
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), body, length);
    text[length] = '\0';
    // Bounds the length as callers do (the text's length) or as the header says.
    if (data[5] & 2)
        n = static_cast<unsigned>(length);
    CheckTextParsers(text.get(), n, count, width, limit);
    return 0;
}
