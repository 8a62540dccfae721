#include "platform/core/HostZoneRules.h"

#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>

void PrintTo(const ZoneTransition& t, std::ostream* os)
{
    *os << "{" << t.month << "," << t.week << "," << t.weekday << "," << t.hour << "," << t.minute << ","
        << t.second << "}";
}

namespace {

CalendarTime LocalTime(int year, int month, int day)
{
    CalendarTime t;
    t.Year = year;
    t.Month = month;
    t.Day = day;
    t.Hour = 12;
    return t;
}

// When the rules are read, unless a row says otherwise.
const CalendarTime kDecember2026 = LocalTime(2026, 12, 16);

struct TzRow {
    const char* name;
    const char* rule;
    bool ok;
    int standardWest = 0;
    bool hasDst = false;
    int dstWest = 0;
    ZoneTransition start{};
    ZoneTransition end{};
    CalendarTime now = kDecember2026;
};

void PrintTo(const TzRow& row, std::ostream* os)
{
    *os << row.name;
}

const TzRow kTzRows[] = {
    {"NewYork", "EST5EDT,M3.2.0,M11.1.0", true, 18000, true, 14400, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    {"CentralEurope", "CET-1CEST,M3.5.0,M10.5.0/3", true, -3600, true, -7200, {3, 5, 0, 2, 0, 0},
     {10, 5, 0, 3, 0, 0}},
    {"QuotedIndia", "<+0530>-5:30", true, -19800},
    {"Utc", "UTC0", true, 0},
    {"Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", true, -36000, true, -39600, {10, 1, 0, 2, 0, 0},
     {4, 1, 0, 3, 0, 0}},
    {"ExplicitDstOffsetAndTimes", "EST+5EDT4:30,M3.2.0/2:30:15,M11.1.0/01:00", true, 18000, true, 16200,
     {3, 2, 0, 2, 30, 15}, {11, 1, 0, 1, 0, 0}},
    {"OffsetWithSeconds", "<-0044>0:44:30", true, 2670},
    {"QuotedDst", "<-03>3<-02>,M3.5.0/23:59:59,M10.5.0/0", true, 10800, true, 7200, {3, 5, 0, 23, 59, 59},
     {10, 5, 0, 0, 0, 0}},
    {"DstWithoutRuleTakesUsRule", "EST5EDT", true, 18000, true, 14400, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    {"NegativeDaylightSavingAsWritten", "IST-1GMT0,M10.5.0,M3.5.0/1", true, -3600, true, 0, {10, 5, 0, 2, 0, 0},
     {3, 5, 0, 1, 0, 0}},
    {"Empty", "", false},
    {"NoOffset", "EST", false},
    {"ShortName", "ES5", false},
    {"OffsetFirst", "5EST", false},
    {"OffsetTooLarge", "EST25", false},
    {"UnterminatedQuote", "<+05", false},
    {"JulianDays", "EST5EDT,J0,J300", false},
    {"ZeroBasedDayBeyondTheYear", "EST5EDT,59,366", false},
    {"MonthOutOfRange", "EST5EDT,M13.1.0,M11.1.0", false},
    {"WeekOutOfRange", "EST5EDT,M3.6.0,M11.1.0", false},
    {"WeekdayOutOfRange", "EST5EDT,M3.2.7,M11.1.0", false},
    {"MissingEndRule", "EST5EDT,M3.2.0", false},
    {"TrailingText", "EST5EDT,M3.2.0,M11.1.0x", false},
    {"RuleTimeBeyondLimit", "EST5EDT,M3.2.0/168,M11.1.0", false},
    {"NegativeRuleTimeBeyondLimit", "EST5EDT,M3.2.0/-168,M11.1.0", false},
    {"BadMinutes", "EST5:60", false},
};

// Rules the clock's form cannot say exactly: the closest one it can hold.
const TzRow kClosestRows[] = {
    // A time outside the day that names the same moment every year under another rule:
    // the last Sunday of March less three days is always its fourth Thursday, and the fourth
    // Thursday plus three days always its last Sunday.
    {"ThreeDaysBeforeLastSunday", "EST5EDT,M3.5.0/-72,M11.1.0", true, 18000, true, 14400, {3, 4, 4, 0, 0, 0},
     {11, 1, 0, 2, 0, 0}},
    {"ThreeDaysAfterFourthThursday", "EST5EDT,M3.4.4/74:30,M11.1.0", true, 18000, true, 14400, {3, 5, 0, 2, 30, 0},
     {11, 1, 0, 2, 0, 0}},
    // Otherwise the rule's own day, at its first second (time below 0) or its last (24 h
    // and more), so that the change keeps its day in every year.
    {"Santiago24h", "<-04>4<-03>,M9.1.6/24,M4.1.6/24", true, 14400, true, 10800, {9, 1, 6, 23, 59, 59},
     {4, 1, 6, 23, 59, 59}},
    {"Cairo24h", "EET-2EEST,M4.5.5/0,M10.5.4/24", true, -7200, true, -10800, {4, 5, 5, 0, 0, 0},
     {10, 5, 4, 23, 59, 59}},
    {"Jerusalem26h", "IST-2IDT,M3.4.4/26,M10.5.0", true, -7200, true, -10800, {3, 4, 4, 23, 59, 59},
     {10, 5, 0, 2, 0, 0}},
    {"Gaza50h", "EET-2EEST,M3.4.4/50,M10.4.4/50", true, -7200, true, -10800, {3, 4, 4, 23, 59, 59},
     {10, 4, 4, 23, 59, 59}},
    {"NuukMinusOneHour", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", true, 7200, true, 3600, {3, 5, 0, 0, 0, 0},
     {10, 5, 0, 0, 0, 0}},
    {"NextDayInTheNextWeek", "EST5EDT,M3.2.0/25,M11.1.0/-0:30", true, 18000, true, 14400, {3, 2, 0, 23, 59, 59},
     {11, 1, 0, 0, 0, 0}},
    // Days of the year: the next such transition as its month, week, weekday and time.
    // 1 March 2027 is a Monday, 27 October 2027 a Wednesday in the last week.
    {"JulianDays", "EST5EDT,J60,J300", true, 18000, true, 14400, {3, 1, 1, 2, 0, 0}, {10, 5, 3, 2, 0, 0}},
    {"ZeroBasedDays", "EST5EDT,59,299", true, 18000, true, 14400, {3, 1, 1, 2, 0, 0}, {10, 5, 3, 2, 0, 0}},
    // In 2028, a leap year, J60 and J300 are still 1 March (a Wednesday) and 27 October (a
    // Friday), but days 59 and 299 are 29 February (a Tuesday) and 26 October (a Thursday).
    {"JulianDaysLeapYear", "EST5EDT,J60,J300", true, 18000, true, 14400, {3, 1, 3, 2, 0, 0}, {10, 5, 5, 2, 0, 0},
     LocalTime(2027, 12, 16)},
    {"ZeroBasedDaysLeapYear", "EST5EDT,59,299", true, 18000, true, 14400, {2, 5, 2, 2, 0, 0}, {10, 5, 4, 2, 0, 0},
     LocalTime(2027, 12, 16)},
    // Read in June 2027: this year's March has passed, October has not.
    {"JulianDaysMidYear", "EST5EDT,J60,J300", true, 18000, true, 14400, {3, 1, 3, 2, 0, 0}, {10, 5, 3, 2, 0, 0},
     LocalTime(2027, 6, 1)},
    // Times outside the day move the date: 28 February 2027 23:00, a Sunday, and
    // 28 October 2027 02:00, a Thursday.
    {"JulianDaysTimesOutsideTheDay", "EST5EDT,J60/-1,J300/26", true, 18000, true, 14400, {2, 5, 0, 23, 0, 0},
     {10, 5, 4, 2, 0, 0}},
};

class ParsePosixTzTest : public ::testing::TestWithParam<TzRow> {};

TEST_P(ParsePosixTzTest, readsOffsetsAndRules)
{
    const TzRow& row = GetParam();
    PosixZone zone;
    zone.standardOffsetWest = 12345;  // untouched on failure
    ASSERT_EQ(ParsePosixTz(row.rule, zone, row.now), row.ok) << row.rule;
    if (!row.ok) {
        EXPECT_EQ(zone.standardOffsetWest, 12345);
        return;
    }
    EXPECT_EQ(zone.standardOffsetWest, row.standardWest);
    EXPECT_EQ(zone.hasDst, row.hasDst);
    if (row.hasDst) {
        EXPECT_EQ(zone.dstOffsetWest, row.dstWest);
        EXPECT_EQ(zone.start, row.start);
        EXPECT_EQ(zone.end, row.end);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ParsePosixTzTest, ::testing::ValuesIn(kTzRows),
                         [](const ::testing::TestParamInfo<TzRow>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Closest, ParsePosixTzTest, ::testing::ValuesIn(kClosestRows),
                         [](const ::testing::TestParamInfo<TzRow>& info) { return std::string(info.param.name); });

TEST(TzifFooterRule, readsTheRuleBehindTheVersionTwoData)
{
    const std::string contents = ReadFile("/usr/share/zoneinfo/America/New_York");
    ASSERT_GT(contents.size(), 100u) << "tzdata missing (scripts/setup installs it)";
    EXPECT_EQ(TzifFooterRule(contents), "EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(TzifFooterRule(ReadFile("/usr/share/zoneinfo/Etc/UTC")), "UTC0");
}

TEST(TzifFooterRule, refusesDamagedOrOldFiles)
{
    const std::string contents = ReadFile("/usr/share/zoneinfo/America/New_York");
    ASSERT_GT(contents.size(), 100u);
    EXPECT_EQ(TzifFooterRule(""), "");
    EXPECT_EQ(TzifFooterRule("TZif2"), "");
    EXPECT_EQ(TzifFooterRule(contents.substr(0, contents.size() - 1)), "");  // no closing line feed
    EXPECT_EQ(TzifFooterRule(contents.substr(0, contents.size() / 2)), "");
    std::string versionOne = contents;
    versionOne[4] = '\0';
    EXPECT_EQ(TzifFooterRule(versionOne), "");
    std::string hugeCounts = contents;
    for (size_t i = 20; i < 44; ++i)
        hugeCounts[i] = '\xff';
    EXPECT_EQ(TzifFooterRule(hugeCounts), "");
    EXPECT_EQ(TzifFooterRule(std::string(64, '\n')), "");
}

// Sets TZ for one test and restores it.
class ScopedTz {
public:
    explicit ScopedTz(const char* value)
    {
        if (const char* old = std::getenv("TZ"))
            saved_ = std::string(old);
        setenv("TZ", value, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> saved_;
};

struct SystemRow {
    const char* name;
    const char* tz;
    int zoneSeconds;
    int biasSeconds;
    bool hasRules;
    ZoneTransition daylight{};
    ZoneTransition standard{};
};

void PrintTo(const SystemRow& row, std::ostream* os)
{
    *os << row.name;
}

const SystemRow kSystemRows[] = {
    {"NewYork", "America/New_York", 18000, -3600, true, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    {"NewYorkFileForm", ":America/New_York", 18000, -3600, true, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    {"Utc", "UTC", 0, 0, false},
    {"EmptyIsUtc", "", 0, 0, false},
    {"UnknownZoneIsUtc", "Nowhere/Atlantis", 0, 0, false},
    {"PosixRuleString", "CET-1CEST,M3.5.0,M10.5.0/3", -3600, -3600, true, {3, 5, 0, 2, 0, 0}, {10, 5, 0, 3, 0, 0}},
    {"Kolkata", "Asia/Kolkata", -19800, 0, false},
    // Dublin's rule keeps Irish Standard Time in summer and calls winter time its daylight
    // time; told the usual way round, GMT is standard and summer is an hour ahead.
    {"DublinNegativeDaylightSaving", "Europe/Dublin", 0, -3600, true, {3, 5, 0, 1, 0, 0}, {10, 5, 0, 2, 0, 0}},
    // Rules at 24:00 and beyond, or before 0:00, read from the zone files themselves.
    {"Santiago", "America/Santiago", 14400, -3600, true, {9, 1, 6, 23, 59, 59}, {4, 1, 6, 23, 59, 59}},
    {"Cairo", "Africa/Cairo", -7200, -3600, true, {4, 5, 5, 0, 0, 0}, {10, 5, 4, 23, 59, 59}},
    {"Jerusalem", "Asia/Jerusalem", -7200, -3600, true, {3, 4, 4, 23, 59, 59}, {10, 5, 0, 2, 0, 0}},
    {"Nuuk", "America/Nuuk", 7200, -3600, true, {3, 5, 0, 0, 0, 0}, {10, 5, 0, 0, 0, 0}},
    {"Gaza", "Asia/Gaza", -7200, -3600, true, {3, 4, 4, 23, 59, 59}, {10, 4, 4, 23, 59, 59}},
};

class SystemZoneRulesTest : public ::testing::TestWithParam<SystemRow> {};

TEST_P(SystemZoneRulesTest, followsTz)
{
    const SystemRow& row = GetParam();
    ScopedTz tz(row.tz);
    const std::unique_ptr<HostZoneRules> rules = CreateSystemZoneRules();
    int zoneSeconds = 1;
    int bias = 1;
    ASSERT_TRUE(rules->ZoneSeconds(zoneSeconds));
    ASSERT_TRUE(rules->DstBiasSeconds(bias));
    EXPECT_EQ(zoneSeconds, row.zoneSeconds);
    EXPECT_EQ(bias, row.biasSeconds);
    ZoneTransition daylight;
    ZoneTransition standard;
    ASSERT_EQ(rules->Rules(daylight, standard), row.hasRules);
    if (row.hasRules) {
        EXPECT_EQ(daylight, row.daylight);
        EXPECT_EQ(standard, row.standard);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, SystemZoneRulesTest, ::testing::ValuesIn(kSystemRows),
                         [](const ::testing::TestParamInfo<SystemRow>& info) { return std::string(info.param.name); });

QDateTime Utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc());
}

// From a zone's transitions, the next two count, not this calendar year's: in December 2028
// Nuuk's next change is on 24 March 2029, the Saturday of the fourth week (in 2028 it fell on
// the last Saturday, 25 March).
TEST(ZoneFromTransitions, takesTheNextTwoTransitions)
{
    PosixZone zone;
    ASSERT_TRUE(ZoneFromTransitions(QTimeZone("America/Nuuk"), Utc(2028, 12, 16), zone));
    EXPECT_EQ(zone.standardOffsetWest, 7200);
    EXPECT_TRUE(zone.hasDst);
    EXPECT_EQ(zone.dstOffsetWest, 3600);
    EXPECT_EQ(zone.start, (ZoneTransition{3, 4, 6, 23, 0, 0}));
    EXPECT_EQ(zone.end, (ZoneTransition{10, 5, 0, 0, 0, 0}));

    // In its summer the southern zone ends daylight time first, then begins it again.
    ASSERT_TRUE(ZoneFromTransitions(QTimeZone("America/Santiago"), Utc(2026, 12, 16), zone));
    EXPECT_EQ(zone.standardOffsetWest, 14400);
    EXPECT_EQ(zone.start, (ZoneTransition{9, 1, 0, 0, 0, 0}));  // Sunday 5 September 2027
    EXPECT_EQ(zone.end, (ZoneTransition{4, 1, 0, 0, 0, 0}));    // Sunday 4 April 2027

    ASSERT_TRUE(ZoneFromTransitions(QTimeZone("Asia/Kolkata"), Utc(2026, 12, 16), zone));
    EXPECT_EQ(zone.standardOffsetWest, -19800);
    EXPECT_FALSE(zone.hasDst);
    EXPECT_FALSE(ZoneFromTransitions(QTimeZone("Nowhere/Atlantis"), Utc(2026, 12, 16), zone));
}

}  // namespace
