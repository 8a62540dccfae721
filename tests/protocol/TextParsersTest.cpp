/*
 * Table-driven tests fix the exact results of the text readers and calendar helpers, including the
 * tolerant, error-free ones. They cover the loose dotted-address reader next to the strict IPv4
 * reader, the escaping and blanking of control bytes, the digit helpers, the date and time readers
 * with their digit fallback, and Julian day numbers, leap years, weekdays and UTC offsets.
 * Parameterized suites take their case names from a field of each row, so a failure names the row.
 * Several tests preset unrelated fields of a CalendarTime to prove that a reader writes only its
 * own fields.
 */
#include "protocol/TextParsers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// The parsers take an unsigned character count, so strlen's size_t is narrowed here for the
// tables' short literals.
unsigned LengthOf(const char* text)
{
    return static_cast<unsigned>(std::strlen(text));
}

// One row: name becomes the generated test name, text is the input, and expected is the address as
// DottedIp renders it.
struct DottedCase {
    const char* name;
    const char* text;
    const char* expected;
};

class ParseDottedIpTable : public testing::TestWithParam<DottedCase> {};

TEST_P(ParseDottedIpTable, keepsLastFourGroups)
{
    const DottedCase& c = GetParam();
    EXPECT_EQ(DottedIp(ParseDottedIp(c.text, LengthOf(c.text))), c.expected) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDottedIpTable,
    testing::Values(DottedCase{"Plain", "192.168.1.10", "192.168.1.10"},
                    DottedCase{"SaturatedGroup", "300.1.2.3", "0.1.2.3"},
                    DottedCase{"ThreeGroups", "1.2.3", "0.1.2.3"},
                    DottedCase{"TrailingDot", "192.168.1.", "0.192.168.1"},
                    DottedCase{"FiveGroups", "10.0.0.1.5", "0.0.1.5"},
                    DottedCase{"FiveDigits", "12345", "0.0.255.5"},
                    DottedCase{"Letters", "abc", "0.0.0.0"},
                    DottedCase{"Empty", "", "0.0.0.0"},
                    DottedCase{"EmptyGroup", "1..2.3", "1.0.2.3"},
                    DottedCase{"HostName", "clock.example.com", "0.0.0.0"},
                    DottedCase{"HostNameEndingInOne", "clock1", "0.0.0.1"},
                    DottedCase{"LeadingBlank", " 10.1.2.3", "10.1.2.3"},
                    DottedCase{"MaxGroups", "255.255.255.255", "255.255.255.255"},
                    DottedCase{"Group256", "256.1.1.1", "0.1.1.1"}),
    [](const testing::TestParamInfo<DottedCase>& info) { return std::string(info.param.name); });

TEST(ParseDottedIp, countBoundsTheCharactersRead)
{
    // A zero count reads nothing and yields 0.
    EXPECT_EQ(ParseDottedIp("192.168.1.10", 0), 0u);
    // Seven characters cover only "192.168", which lands in the two low bytes.
    EXPECT_EQ(DottedIp(ParseDottedIp("192.168.1.10", 7)), "0.0.192.168");
    // Counts beyond the text stop at its terminator; counts are taken modulo 65536.
    EXPECT_EQ(DottedIp(ParseDottedIp("1.2", 100)), "0.0.1.2");
    // 0x10000 + 4 behaves as a count of 4, so only "10.1" is read.
    EXPECT_EQ(DottedIp(ParseDottedIp("10.1.2.3", 0x10000 + 4)), "0.0.10.1");
    EXPECT_EQ(ParseDottedIp("10.1.2.3", 0x10000), 0u);
}

TEST(ParseIpv4, acceptsOnlyFourDecimalOctets)
{
    struct Row {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Row rows[] = {
        {"192.168.1.10", true, 0xC0A8010Au},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"0.0.0.0", true, 0},
        {"010.001.000.007", true, 0x0A010007u},  // leading zeros are decimal, not octal
        {"10.77.0.11", true, 0x0A4D000Bu},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.", false, 0},
        {".1.2.3", false, 0},
        {"1..2.3", false, 0},
        {"1234.1.1.1", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"example.com", false, 0},
        {"", false, 0},
        {"1.2.3.-4", false, 0},
    };
    for (const Row& row : rows) {
        const std::optional<uint32_t> value = ParseIpv4(row.text);
        // A refused row must produce nullopt; its value field is ignored.
        EXPECT_EQ(value, row.ok ? std::optional<uint32_t>(row.value) : std::nullopt) << row.text;
    }
}

// Bytes 0x00 to 0x1f, 0x7f and 0x80 to 0x9f become a backslash, x and two lowercase hex digits;
// 0xa0 to 0xff and the backslash itself pass through unchanged.
TEST(EscapedControlChars, showsEveryControlByteAsAnEscapeAndKeepsTheRest)
{
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"Lobby East", "Lobby East"},
        {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},  // a title set, a screen cleared
        {"one\r\ntwo\tthree", "one\\x0d\\x0atwo\\x09three"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f\x80\x9b" "2J\x9f", "\\x7f\\x80\\x9b2J\\x9f"},  // DEL and the C1 controls, CSI among them
        {"Caf\xe9 \xa0\xff", "Caf\xe9 \xa0\xff"},               // Latin-1 letters stay
        {"back\\slash ~", "back\\slash ~"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EscapedControlChars(row.text), row.shown) << row.shown;
}

// The array is changed in place: bytes below 0x20 become spaces, while 0x7f and bytes from 0x80 up
// are kept, unlike EscapedControlChars.
TEST(BlankControlChars, turnsControlBytesIntoBlanksUpToTerminator)
{
    char text[] = "<XML>\r\n<A>\t1</A>\n\x01\x1f\x7f\x80\xff";
    BlankControlChars(text);
    EXPECT_STREQ(text, "<XML>  <A> 1</A>   \x7f\x80\xff");

    // A raw array with a NUL at index 2 checks that blanking stops at the terminator: index 3
    // still holds its newline.
    char afterNul[] = {'a', '\n', '\0', '\n'};
    BlankControlChars(afterNul);
    EXPECT_EQ(afterNul[1], ' ');
    EXPECT_EQ(afterNul[3], '\n');
}

// Only digits among the first count source characters are copied, right-aligned into a field of
// width bytes with zeros on the left; with more digits than width, the leftmost are dropped.
TEST(RightAlignDigits, fillsFieldFromTheRight)
{
    struct Case {
        const char* source;
        unsigned count;
        unsigned width;
        const char* expected;
    };
    const Case cases[] = {
        {"1/2", 3, 4, "0012"},
        {"12:34:56", 8, 6, "123456"},
        {"1234567", 7, 4, "4567"},   // field used up: leftmost digits dropped
        {"12345", 3, 6, "000123"},   // count bounds the source
        {"abc", 3, 3, "000"},
        {"9", 50, 3, "009"},         // count beyond the text stops at its terminator
        {"", 0, 2, "00"},
    };
    for (const Case& c : cases) {
        char field[16];
        // Filling with 'Z' leaves a sentinel at field[width], which the second expectation uses to
        // catch a write past the field; widths here are at most 6 of 16 bytes.
        std::memset(field, 'Z', sizeof field);
        RightAlignDigits(c.source, c.count, field, c.width);
        EXPECT_EQ(std::string(field, c.width), c.expected) << c.source;
        EXPECT_EQ(field[c.width], 'Z') << "wrote past width for " << c.source;
    }
}

// Only leading digits count, a sign reads as a non-digit, and the value wraps in 32 bits:
// 2147483648 becomes INT32_MIN and 4294967297, which is 2^32 + 1, becomes 1.
TEST(ParseDecimal, readsLeadingDigitsAndWraps)
{
    EXPECT_EQ(ParseDecimal("30998"), 30998);
    EXPECT_EQ(ParseDecimal("12abc"), 12);
    EXPECT_EQ(ParseDecimal("-5"), 0);
    EXPECT_EQ(ParseDecimal("+5"), 0);
    EXPECT_EQ(ParseDecimal(""), 0);
    EXPECT_EQ(ParseDecimal("2147483647"), 2147483647);
    EXPECT_EQ(ParseDecimal("2147483648"), INT32_MIN);
    EXPECT_EQ(ParseDecimal("4294967297"), 1);
}

// A non-digit still holds its decimal place, so "4x" gives 40 and "20/5" gives 2005, while the
// terminator zeroes every place after it.
TEST(DigitHelpers, nonDigitsCountAsZero)
{
    EXPECT_EQ(DigitValue("7"), 7);
    EXPECT_EQ(DigitValue("x"), 0);
    EXPECT_EQ(TwoDigits("42"), 42);
    EXPECT_EQ(TwoDigits("4x"), 40);
    EXPECT_EQ(TwoDigits("x4"), 4);
    EXPECT_EQ(FourDigits("2015"), 2015);
    EXPECT_EQ(FourDigits("20/5"), 2005);
    // The terminator ends the digits.
    EXPECT_EQ(TwoDigits("4"), 40);
    EXPECT_EQ(FourDigits("201"), 2010);
    EXPECT_EQ(FourDigits(""), 0);
}

// ScanDigits returns the pointer after the last digit read and overwrites all three outputs; the
// presets 99, 'x' and -1 prove that.
TEST(ScanDigits, stopsAtNonDigitOrLimit)
{
    unsigned count = 99;
    char stop = 'x';
    int32_t value = -1;
    const char* text = "123/45";
    EXPECT_EQ(ScanDigits(text, 10, count, stop, value), text + 3);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(stop, '/');
    EXPECT_EQ(value, 123);

    // With a limit of 2, stop is the first unread character, here the digit '3', not a non-digit.
    EXPECT_EQ(ScanDigits(text, 2, count, stop, value), text + 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(stop, '3');
    EXPECT_EQ(value, 12);

    const char* digits = "42";
    EXPECT_EQ(ScanDigits(digits, 10, count, stop, value), digits + 2);
    EXPECT_EQ(stop, '\0');

    const char* letters = "abc";
    EXPECT_EQ(ScanDigits(letters, 10, count, stop, value), letters);
    EXPECT_EQ(stop, 'a');
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(value, 0);

    // Long runs wrap in 32 bits.
    const std::string run(40, '9');
    // Only the count is checked for a 40-digit run; the wrapped value is not pinned.
    ScanDigits(run.c_str(), 100, count, stop, value);
    EXPECT_EQ(count, 40u);
}

struct DateCase {
    const char* text;
    int month;
    int day;
    int year;
};

class ParseDateTable : public testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTable, setsMonthDayYear)
{
    const DateCase& c = GetParam();
    // Hour and Weekday are preset so the test can prove that ParseDate writes only Month, Day and
    // Year.
    CalendarTime record;
    record.Hour = 7;
    record.Weekday = 5;
    ParseDate(c.text, LengthOf(c.text), record);
    EXPECT_EQ(record.Month, c.month) << c.text;
    EXPECT_EQ(record.Day, c.day) << c.text;
    EXPECT_EQ(record.Year, c.year) << c.text;
    EXPECT_EQ(record.Hour, 7);
    EXPECT_EQ(record.Weekday, 5);
}

// When the slash form fails, the digits are right-aligned into MMDDYYYY. "1-2-2015" has the digits
// 122015, so 00122015 gives month 0, day 12, year 2015. The fallback itself checks no range, so
// "13/01/2015" still yields month 13. The slash form takes a year of any length.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDateTable,
                         testing::Values(DateCase{"12/25/2015", 12, 25, 2015},
                                         DateCase{"1/2/2015", 1, 2, 2015},
                                         DateCase{"12252015", 12, 25, 2015},   // fallback
                                         DateCase{"1-2-2015", 0, 12, 2015},    // fallback
                                         DateCase{"13/01/2015", 13, 1, 2015},  // month 13 falls back
                                         DateCase{"00/01/2015", 0, 1, 2015},   // month 0 falls back
                                         DateCase{"12/25/", 12, 25, 0},        // no year digits
                                         DateCase{"12/25/20150", 12, 25, 20150},
                                         DateCase{"", 0, 0, 0}));

TEST(ParseDate, dayFailureFallsBackOnRemainingCharactersFromTheStart)
{
    // Month 12 passes; day 40 fails with 7 characters remaining, and the fallback reads the
    // first 7 characters of the text, "12/40/2", as 00012402.
    CalendarTime record;
    ParseDate("12/40/2015", 10, record);
    EXPECT_EQ(record.Month, 0);
    EXPECT_EQ(record.Day, 1);
    EXPECT_EQ(record.Year, 2402);

    // Length shorter than the text bounds every step.
    ParseDate("12/25/2015", 8, record);
    // Eight characters end at "12/25/20", so the year is 20.
    EXPECT_EQ(record.Year, 20);
}

struct TimeCase {
    const char* text;
    int hour;
    int minute;
    int second;
};

class ParseTimeTable : public testing::TestWithParam<TimeCase> {};

TEST_P(ParseTimeTable, setsHourMinuteSecond)
{
    const TimeCase& c = GetParam();
    // Day is preset to prove that ParseTime writes only Hour, Minute and Second.
    CalendarTime record;
    record.Day = 9;
    ParseTime(c.text, LengthOf(c.text), record);
    EXPECT_EQ(record.Hour, c.hour) << c.text;
    EXPECT_EQ(record.Minute, c.minute) << c.text;
    EXPECT_EQ(record.Second, c.second) << c.text;
    EXPECT_EQ(record.Day, 9);
}

// The fallback right-aligns digits into HHMMSS ("1234" gives 001234), and seconds are not
// range-checked ("12:30:99"). In "23:59" only two characters remain after the hour, so the
// fallback reads "23" as 000023.
INSTANTIATE_TEST_SUITE_P(Texts, ParseTimeTable,
                         testing::Values(TimeCase{"8:5:3", 8, 5, 3},
                                         TimeCase{"00:00:00", 0, 0, 0},
                                         TimeCase{"123456", 12, 34, 56},  // fallback
                                         TimeCase{"1234", 0, 12, 34},     // fallback
                                         TimeCase{"25:00:00", 25, 0, 0},  // hour 25 falls back
                                         TimeCase{"12:30:99", 12, 30, 99},
                                         TimeCase{"12:60:00", 0, 12, 60}, // minute fails: fallback on "12:60"
                                         TimeCase{"23:59", 0, 0, 23}));

TEST(Calendar, knownDaysAndWeekdays)
{
    CalendarTime date;
    date.Day = 21;
    date.Month = 4;
    date.Year = 2015;
    // Weekday numbering starts at 0 for Sunday: 21 April 2015 was a Tuesday, 2; 1 January 2000 a
    // Saturday, 6; and 29 February 2016 a Monday, 1.
    EXPECT_EQ(DateToJdn(date), 2457134);
    // CheckDate fills Weekday when it accepts a date.
    EXPECT_EQ(CheckDate(date), kResultOk);
    EXPECT_EQ(date.Weekday, 2);

    date = {};
    date.Day = 1;
    date.Month = 1;
    date.Year = 2000;
    EXPECT_EQ(DateToJdn(date), 2451545);
    EXPECT_EQ(CheckDate(date), kResultOk);
    EXPECT_EQ(date.Weekday, 6);

    date = {};
    date.Day = 29;
    date.Month = 2;
    date.Year = 2016;
    EXPECT_EQ(CheckDate(date), kResultOk);
    EXPECT_EQ(date.Weekday, 1);
}

TEST(Calendar, nonexistentDaysFailAndLeaveRecordUnchanged)
{
    struct Case {
        int day;
        int month;
        int year;
    };
    const Case cases[] = {{30, 2, 2015}, {29, 2, 2015}, {29, 2, 1900}, {31, 4, 2015}, {0, 1, 2015},
                          {1, 13, 2015}, {1, 0, 2015},  {32, 1, 2015}, {-1, 1, 2015}};
    for (const Case& c : cases) {
        CalendarTime date;
        date.Day = c.day;
        date.Month = c.month;
        date.Year = c.year;
        // The impossible weekday 42 and the whole-record comparison show that a failed CheckDate
        // writes nothing, not even Weekday.
        date.Weekday = 42;
        const CalendarTime before = date;
        EXPECT_EQ(CheckDate(date), kResultFail) << c.day << '/' << c.month << '/' << c.year;
        EXPECT_EQ(date, before);
    }

    CalendarTime feb30;
    feb30.Day = 30;
    feb30.Month = 2;
    feb30.Year = 2015;
    // DateToJdn does not validate, so day 30 of a 28-day February counts on two days past its end
    // and reads back as 2 March.
    JdnToDate(feb30, static_cast<uint32_t>(DateToJdn(feb30)));
    EXPECT_EQ(feb30.Day, 2);
    EXPECT_EQ(feb30.Month, 3);

    CalendarTime leap2000;
    leap2000.Day = 29;
    leap2000.Month = 2;
    leap2000.Year = 2000;
    EXPECT_EQ(CheckDate(leap2000), kResultOk);
}

struct LeapCase {
    int year;
    bool leap;
};

class LeapYearTable : public testing::TestWithParam<LeapCase> {};

// Every fourth year is a leap year, but a century only every fourth century; February and
// the check of 29 February agree with the rule.
TEST_P(LeapYearTable, februaryFollowsTheCenturyRule)
{
    const LeapCase& c = GetParam();
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
    // DaysInMonth takes the year first, then the month.
    EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28);
    EXPECT_EQ(DaysInMonth(c.year, 3), 31);
    CalendarTime leapDay;
    leapDay.Day = 29;
    leapDay.Month = 2;
    leapDay.Year = c.year;
    EXPECT_EQ(CheckDate(leapDay), c.leap ? kResultOk : kResultFail);
}

INSTANTIATE_TEST_SUITE_P(Years, LeapYearTable,
                         testing::Values(LeapCase{2015, false}, LeapCase{2016, true},
                                         LeapCase{1900, false},  // century
                                         LeapCase{2000, true},   // fourth century
                                         LeapCase{2100, false},  // century
                                         LeapCase{2400, true}),  // fourth century
                         [](const testing::TestParamInfo<LeapCase>& info) {
                             return "Year" + std::to_string(info.param.year);
                         });

TEST(Calendar, jdnRoundTripsAndDaysFollowEachOther)
{
    // From 1 January 1 to the year 3000, every day number maps to a date that maps back to
    // it, and consecutive numbers give consecutive dates with weekdays advancing by one.
    const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    CalendarTime expected;
    expected.Day = 1;
    expected.Month = 1;
    expected.Year = 1;
    const int32_t first = DateToJdn(expected);
    // Day 1 of January in year 1 is day number 1721426, so dates before 1582 still follow the
    // Gregorian leap rule.
    EXPECT_EQ(first, 1721426);
    int previousWeekday = -1;
    for (int32_t jdn = first; jdn < 2817152; ++jdn) {
        CalendarTime date;
        JdnToDate(date, static_cast<uint32_t>(jdn));
        // ASSERT stops at the first wrong day instead of reporting the hundreds of thousands that
        // would follow it.
        ASSERT_EQ(date.Day, expected.Day) << jdn;
        ASSERT_EQ(date.Month, expected.Month) << jdn;
        ASSERT_EQ(date.Year, expected.Year) << jdn;
        ASSERT_EQ(DateToJdn(date), jdn);
        ASSERT_EQ(CheckDate(date), kResultOk);
        if (previousWeekday >= 0) {
            ASSERT_EQ(date.Weekday, (previousWeekday + 1) % 7) << jdn;
        }
        previousWeekday = date.Weekday;

        const int y = expected.Year;
        // The test keeps its own leap rule and month lengths so that the expected date does not
        // depend on the code under test.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const int inMonth = expected.Month == 2 && leap ? 29 : days[expected.Month - 1];
        if (++expected.Day > inMonth) {
            expected.Day = 1;
            if (++expected.Month > 12) {
                expected.Month = 1;
                ++expected.Year;
            }
        }
    }
}

TEST(Calendar, secondsShiftAcrossMidnightAndTheYear)
{
    // Brace order begins Second, Minute, Hour, Day, Month, Year, as the trailing comment's time
    // shows.
    const CalendarTime newYear{5, 0, 0, 1, 1, 2027, 0, 0, 0};  // 2027-01-01 00:00:05
    // Subtracting 3600 seconds from five seconds past midnight crosses the day, the month and the
    // year at once.
    const CalendarTime before = CalendarFromSeconds(CalendarSeconds(newYear) - 3600);
    EXPECT_EQ((std::array{before.Year, before.Month, before.Day, before.Hour, before.Minute, before.Second}),
              (std::array{2026, 12, 31, 23, 0, 5}));
    EXPECT_EQ(before.Weekday, 4);  // a Thursday
    EXPECT_EQ(CalendarSeconds(before) - CalendarSeconds(newYear), -3600);
}

TEST(Calendar, nthWeekdayOfAMonthAsRulesCountIt)
{
    // Arguments follow a TZ rule Mm.w.d: year, month, week and weekday with Sunday as 0. Week 5
    // means the last such weekday, even in a month with only four of them.
    EXPECT_EQ(NthWeekdayOfMonth(2015, 3, 2, 0), 8);    // M3.2.0: second Sunday of March
    EXPECT_EQ(NthWeekdayOfMonth(2015, 11, 1, 0), 1);   // M11.1.0 on the 1st itself
    EXPECT_EQ(NthWeekdayOfMonth(2026, 10, 5, 0), 25);  // M10.5.0: the last Sunday
    EXPECT_EQ(NthWeekdayOfMonth(2026, 2, 5, 6), 28);   // the last Saturday of a 28-day February
    EXPECT_EQ(NthWeekdayOfMonth(2024, 2, 5, 4), 29);   // and of a leap one's Thursday
}

TEST(Calendar, absurdFieldsGiveDefinedResults)
{
    CalendarTime date;
    // Extreme fields must fail without changing the record; the expectations allow no crash or
    // out-of-range result.
    date.Day = INT32_MAX;
    date.Month = INT32_MIN;
    date.Year = INT32_MAX;
    const CalendarTime before = date;
    EXPECT_EQ(CheckDate(date), kResultFail);
    EXPECT_EQ(date, before);
    date.Month = INT32_MAX;
    date.Year = INT32_MIN;
    EXPECT_EQ(CheckDate(date), kResultFail);

    CalendarTime last;
    // Even the largest day number must produce a month from 1 to 12 and a day from 1 to 31.
    JdnToDate(last, UINT32_MAX);
    EXPECT_GE(last.Month, 1);
    EXPECT_LE(last.Month, 12);
    EXPECT_GE(last.Day, 1);
    EXPECT_LE(last.Day, 31);
}

TEST(UtcOffsets, areReadInTheFormsAUserTypesThemAndWrittenBack)
{
    struct Case {
        const char* text;
        std::optional<int32_t> seconds;
    };
    // Accepted forms: an optional "UTC" in either case, an optional sign, one or two hour digits,
    // then nothing, ":MM" or four-digit HHMM. The limit is 14 hours and minutes must stay below
    // 60. The result is in seconds: "5:45" is 5 * 3600 + 45 * 60 = 20700.
    const Case cases[] = {
        {"UTC+01:00", 3600},   {"+1", 3600},        {"-05:30", -19800}, {"5:45", 20700}, {"+0530", 19800},
        {"utc-3", -10800},     {"+14:00", 50400},   {"0", 0},           {"+14:30", {}},  {"15", {}},
        {"+05:60", {}},        {"", {}},            {"UTC", {}},        {"+5:", {}},     {"5:3x", {}},
        {"EST", {}},           {"+123", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadUtcOffset(c.text), c.seconds) << c.text;
    // Writing always uses "UTC", an explicit sign (plus for zero) and two-digit hours and minutes.
    EXPECT_EQ(UtcOffsetText(3600), "UTC+01:00");
    EXPECT_EQ(UtcOffsetText(-19800), "UTC-05:30");
    EXPECT_EQ(UtcOffsetText(0), "UTC+00:00");
}

}  // namespace
