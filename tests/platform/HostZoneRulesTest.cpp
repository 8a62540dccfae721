#include "platform/HostZoneRules.h"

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

struct TzRow {
    const char* name;
    const char* rule;
    bool ok;
    int standardWest = 0;
    bool hasDst = false;
    int dstWest = 0;
    ZoneTransition start{};
    ZoneTransition end{};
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
    {"JulianDays", "EST5EDT,J60,J300", false},
    {"ZeroBasedDays", "EST5EDT,59,299", false},
    {"MonthOutOfRange", "EST5EDT,M13.1.0,M11.1.0", false},
    {"WeekOutOfRange", "EST5EDT,M3.6.0,M11.1.0", false},
    {"WeekdayOutOfRange", "EST5EDT,M3.2.7,M11.1.0", false},
    {"MissingEndRule", "EST5EDT,M3.2.0", false},
    {"TrailingText", "EST5EDT,M3.2.0,M11.1.0x", false},
    {"NegativeRuleTime", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", false},
    {"RuleTimeNextDay", "EST5EDT,M3.2.0/25,M11.1.0", false},
    {"RuleTimeBeyondLimit", "EST5EDT,M3.2.0/168,M11.1.0", false},
    {"BadMinutes", "EST5:60", false},
};

class ParsePosixTzTest : public ::testing::TestWithParam<TzRow> {};

TEST_P(ParsePosixTzTest, readsOffsetsAndRules)
{
    const TzRow& row = GetParam();
    PosixZone zone;
    zone.standardOffsetWest = 12345;  // untouched on failure
    ASSERT_EQ(ParsePosixTz(row.rule, zone), row.ok) << row.rule;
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// Nuuk changes at 23:00 on the Saturday before the last Sunday of March ("M3.5.0/-1"), which
// a month/week/weekday rule cannot say; this year's transitions are taken instead.
TEST(SystemZoneRules, ruleOutsideTheDayFallsBackToThisYearsTransitions)
{
    ScopedTz tz("America/Nuuk");
    const std::unique_ptr<HostZoneRules> rules = CreateSystemZoneRules();
    int zoneSeconds = 0;
    int bias = 0;
    ASSERT_TRUE(rules->ZoneSeconds(zoneSeconds));
    ASSERT_TRUE(rules->DstBiasSeconds(bias));
    EXPECT_EQ(zoneSeconds, 7200);
    EXPECT_EQ(bias, -3600);
    ZoneTransition daylight;
    ZoneTransition standard;
    ASSERT_TRUE(rules->Rules(daylight, standard));
    EXPECT_EQ(daylight.month, 3);
    EXPECT_EQ(daylight.weekday, 6);
    EXPECT_EQ(daylight.hour, 23);
    EXPECT_EQ(daylight.minute, 0);
    EXPECT_EQ(standard, (ZoneTransition{10, 5, 0, 0, 0, 0}));
}

}  // namespace
