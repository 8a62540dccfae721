/*
 * Exercises the clock-status protocol helpers: building the ClockQuery command, recognising a
 * ClockStatus reply and extracting its fields into a StatusRecord, judging whether a status read
 * in parts is complete, and turning a record into a StatusUpdate with display texts. Most tests
 * follow one path: ClockStatusPacket writes tag lines into a ClockStatus packet, Extract fills a
 * StatusRecord from it, and Update passes that record with the fixed year to ComputeStatusUpdate.
 * Two table-driven suites cover time-zone rules and intensity levels. The remaining tests check
 * the name tables, the intensity ring, the split of a host offset and the fixed words that reports
 * print.
 */
#include "protocol/ClockStatus.h"

#include "protocol/Settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace {

// Year given to ComputeStatusUpdate and also set in every expected rule by ResetRule, so the zone
// expectations only match while both use this one value.
constexpr int32_t kYear = 2015;

using Tags = std::vector<std::pair<std::string, std::string>>;

// Writes the opener and the ClockStatus type line, then one "<tag>value</tag>" line per pair in
// the order given, then the closer. Duplicate tags are kept, which lets a test check that the
// first one wins, and an empty list still gives a valid status with no fields.
std::string ClockStatusPacket(const Tags& tags)
{
    std::string text = "<XML>\n<PacketType>ClockStatus</PacketType>\n";
    for (const auto& [tag, value] : tags)
        text += "<" + tag + ">" + value + "</" + tag + ">\n";
    return text + "</XML>\n";
}

// Starts from a default record and passes the string's size as the length, so the terminating zero
// is never part of the text that is read.
StatusRecord Extract(const std::string& text)
{
    StatusRecord record;
    ExtractStatusRecord(text.c_str(), static_cast<unsigned>(text.size()), record);
    return record;
}

StatusUpdate Update(const Tags& tags)
{
    return ComputeStatusUpdate(Extract(ClockStatusPacket(tags)), kYear);
}

// Expected rule when nothing was parsed: a default CalendarTime with only the year set. The tests
// compare whole CalendarTime values, so every other field has to stay at its default.
CalendarTime ResetRule()
{
    CalendarTime rule;
    rule.Year = kYear;
    return rule;
}

TEST(ClockQuery, isExactlyTheThreeLines)
{
    char buffer[kCommandBufferSize];
    // Filling the buffer with 'x' first lets the check below see that a zero byte follows the
    // text; without a terminator the byte after it would still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    const size_t length = BuildClockQuery(buffer, sizeof buffer);
    // The three lines add up to 49 characters: 6 for "<XML>\n", 36 for the type line (12 + 10 + 13
    // + 1) and 7 for "</XML>\n".
    EXPECT_EQ(length, 49u);
    EXPECT_EQ(std::string(buffer, length + 1),
              std::string("<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n", 50));
}

TEST(ClockQuery, bufferTooSmallGivesNothing)
{
    // Room for the 49 text characters but not for the terminator after them, so the builder writes
    // nothing and returns 0.
    char buffer[49];
    EXPECT_EQ(BuildClockQuery(buffer, sizeof buffer), 0u);
}

TEST(StatusExtraction, recognisesOnlyClockStatus)
{
    const std::string status = ClockStatusPacket({});
    EXPECT_TRUE(IsClockStatus(status.c_str(), static_cast<unsigned>(status.size())));
    const std::string query = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";
    // A packet of another type is refused even though its layout is the same.
    EXPECT_FALSE(IsClockStatus(query.c_str(), static_cast<unsigned>(query.size())));
    const std::string noType = "<XML>\n<Time>12:00:00</Time>\n</XML>\n";
    // With no PacketType element at all the text is not a status.
    EXPECT_FALSE(IsClockStatus(noType.c_str(), static_cast<unsigned>(noType.size())));
    // The type only has to contain the word.
    const std::string longer = "<PacketType>xClockStatusy</PacketType>";
    EXPECT_TRUE(IsClockStatus(longer.c_str(), static_cast<unsigned>(longer.size())));
    // A type cut off by the end of the read is no type.
    const std::string cut = "<XML>\n<PacketType>ClockSta";
    EXPECT_FALSE(IsClockStatus(cut.c_str(), static_cast<unsigned>(cut.size())));
}

TEST(StatusExtraction, takesFirstOccurrencesAndLeavesMissingTagsEmpty)
{
    // cIntensity comes before Intensity so that the Intensity value has to be taken from its own
    // tag and not from the earlier one. Time appears twice to show that only the first value is
    // kept.
    const std::string text = ClockStatusPacket({{"cIntensity", "07"},
                                                {"Intensity", "Auto"},
                                                {"Time", "13:45:07"},
                                                {"Time", "00:00:00"},
                                                {"__DATE__", "Apr 21 2015"},
                                                {"__TIME__", "10:11:12"},
                                                {"FirmWareVer", "2.01"}});
    const StatusRecord r = Extract(text);
    EXPECT_EQ(r.Intensity, "Auto");  // not found inside <cIntensity>
    EXPECT_EQ(r.cIntensity, "07");
    EXPECT_EQ(r.Time, "13:45:07");
    // The __DATE__ and __TIME__ tags fill BuildDate and BuildTime.
    EXPECT_EQ(r.BuildDate, "Apr 21 2015");
    EXPECT_EQ(r.BuildTime, "10:11:12");
    EXPECT_EQ(r.FirmWareVer, "2.01");
    // Tags that were never sent leave their fields as empty strings.
    EXPECT_EQ(r.TZ, "");
    EXPECT_EQ(r.NTPEpoch, "");
}

TEST(StatusExtraction, cutsLongValuesAndIgnoresUnclosedTags)
{
    // The value is longer than a field holds; the expectation below shows that the first 511
    // characters are kept.
    const std::string longValue(700, 'v');
    std::string text = ClockStatusPacket({{"FirmWareVer", longValue}});
    // Added after the closer, an open tag that is never closed must leave NTPURL empty instead of
    // taking the rest of the text.
    text += "<NTPURL>no close tag";
    const StatusRecord r = Extract(text);
    EXPECT_EQ(r.FirmWareVer, std::string(511, 'v'));
    EXPECT_EQ(r.NTPURL, "");
}

TEST(StatusExtraction, readsOnlyWithinTheGivenBytes)
{
    const std::string text = ClockStatusPacket({{"Battery", "512"}});
    StatusRecord r;
    // The length ends the text inside the Battery value's close tag.
    const unsigned length = static_cast<unsigned>(text.find("</Battery>") + 3);
    ExtractStatusRecord(text.c_str(), length, r);
    // The same record is read again with the full length, which fills Battery. The cut read
    // therefore left the field empty only because of the length it was given.
    EXPECT_EQ(r.Battery, "");
    ExtractStatusRecord(text.c_str(), static_cast<unsigned>(text.size()), r);
    EXPECT_EQ(r.Battery, "512");
}

// A status read in parts is whole only once its closing "</XML>" line has arrived.
TEST(StatusCompleteness, wholeOnlyWithItsClosingLine)
{
    const std::string whole = ClockStatusPacket({{"Battery", "312"}, {"FirmWareVer", "2.14"}});
    // The same packet with every "\n" turned into "\r\n", to show that completeness does not
    // depend on the line ending.
    std::string crlf;
    for (char c : whole)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Each row carries a name so that a failure says which case broke. "close tag without its line
    // end" drops only the final '\n'. "close tag inside a value" puts "</XML>\n" after an NTPURL
    // open tag that is never closed. A packet of another type gives NotStatus rather than
    // Incomplete.
    const struct {
        const char* name;
        std::string text;
        StatusCompleteness expected;
    } rows[] = {
        {"whole", whole, StatusCompleteness::Complete},
        {"CR LF line ends", crlf, StatusCompleteness::Complete},
        {"first half", whole.substr(0, whole.size() / 2), StatusCompleteness::Incomplete},
        {"header only", "<XML>\n<PacketType>ClockStatus</PacketType>\n", StatusCompleteness::Incomplete},
        {"close tag without its line end", whole.substr(0, whole.size() - 1), StatusCompleteness::Incomplete},
        {"close tag inside a value", "<XML>\n<PacketType>ClockStatus</PacketType>\n<NTPURL>a</XML>\n",
         StatusCompleteness::Incomplete},
        {"empty", "", StatusCompleteness::Incomplete},
        {"another packet", "<XML>\n<PacketType>ClockCommand</PacketType>\n</XML>\n", StatusCompleteness::NotStatus},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CheckStatusComplete(row.text.data(), row.text.size()), row.expected) << row.name;
    // Only the bytes given count: the closing line beyond them is not seen.
    EXPECT_EQ(CheckStatusComplete(whole.data(), whole.size() - 3), StatusCompleteness::Incomplete);
}

// One row of the zone table: the tags sent, the expected sign, the zone and daylight offsets in
// seconds, the begin and end rules, and the texts that FormatClockZone should give back.
struct ZoneCase {
    const char* name;
    Tags tags;
    int utcSign;
    int32_t zoneSeconds;
    int32_t dstSeconds;
    CalendarTime begin;
    CalendarTime end;
    ZoneTexts texts;
};

// Expected rule: ResetRule's year plus the given month, day, weekday and clock time.
CalendarTime Rule(int month, int day, int weekday, int hour, int minute, int second)
{
    CalendarTime rule = ResetRule();
    rule.Month = month;
    rule.Day = day;
    rule.Weekday = weekday;
    rule.Hour = hour;
    rule.Minute = minute;
    rule.Second = second;
    return rule;
}

// Texts of a zone without daylight saving: the rule fields stay empty.
ZoneTexts Offsets(const char* utcHours, const char* utcMinutes, const char* dstHours, const char* dstMinutes)
{
    ZoneTexts t;
    t.utcHours = utcHours;
    t.utcMinutes = utcMinutes;
    t.dstHours = dstHours;
    t.dstMinutes = dstMinutes;
    return t;
}

// Parameterised over ZoneCase; the lambda at the end of the instantiation makes each row's name
// the test's name.
class ClockZoneTable : public testing::TestWithParam<ZoneCase> {};

TEST_P(ClockZoneTable, parsesAndShows)
{
    const ZoneCase& c = GetParam();
    // Both the parsed numbers and the texts formatted back from them are checked, so each row pins
    // the parse and FormatClockZone together.
    const StatusUpdate u = Update(c.tags);
    EXPECT_EQ(u.utcSign, c.utcSign);
    EXPECT_EQ(u.clockZone.ZoneSeconds, c.zoneSeconds);
    EXPECT_EQ(u.clockZone.DstBiasSeconds, c.dstSeconds);
    EXPECT_EQ(u.clockZone.DstBegin, c.begin);
    EXPECT_EQ(u.clockZone.DstEnd, c.end);
    const ZoneTexts t = FormatClockZone(u.clockZone);
    EXPECT_EQ(t.utcHours, c.texts.utcHours);
    EXPECT_EQ(t.utcMinutes, c.texts.utcMinutes);
    EXPECT_EQ(t.dstHours, c.texts.dstHours);
    EXPECT_EQ(t.dstMinutes, c.texts.dstMinutes);
    EXPECT_EQ(t.beginMonth, c.texts.beginMonth);
    EXPECT_EQ(t.beginWeek, c.texts.beginWeek);
    EXPECT_EQ(t.beginDay, c.texts.beginDay);
    EXPECT_EQ(t.beginTime, c.texts.beginTime);
    EXPECT_EQ(t.endMonth, c.texts.endMonth);
    EXPECT_EQ(t.endWeek, c.texts.endWeek);
    EXPECT_EQ(t.endDay, c.texts.endDay);
    EXPECT_EQ(t.endTime, c.texts.endTime);
}

// Two month-week-weekday rules in the POSIX TZ form, separated by a comma, each with a time after
// the slash. In the rows that read a rule through to its time, the expected Day is (week - 1) * 7
// + 1 + weekday. For example, M3.2.0 gives 7 + 1 + 0 = 8 and M3.5.6 gives 28 + 1 + 6 = 35.
const char* kUsRule = "M3.2.0/02:00:00,M11.1.0/02:00:00";

INSTANTIATE_TEST_SUITE_P(
    Status, ClockZoneTable,
    testing::Values(
        ZoneCase{"UtcPlus0530", {{"TZ", "UTC+05:30"}}, UtcPlus, 5 * 3600 + 30 * 60, 0, ResetRule(), ResetRule(),
                 Offsets("5", "30", "0", "00")},
        ZoneCase{"UtcMinus0800", {{"TZ", "UTC-08:00"}}, UtcMinus, 8 * 3600, 0, ResetRule(), ResetRule(),
                 Offsets("8", "00", "0", "00")},
        ZoneCase{"NoUtc", {{"TZ", "EST+05:00"}}, UtcMinus, 0, 0, ResetRule(), ResetRule(), Offsets("0", "00", "0", "00")},
        ZoneCase{"UsRule",
                 {{"TZ", "UTC-05:00"}, {"DSTOF", "01:00"}, {"DSTBE", kUsRule}},
                 UtcMinus,
                 5 * 3600,
                 3600,
                 Rule(3, 8, 0, 2, 0, 0),
                 Rule(11, 1, 0, 2, 0, 0),
                 {"5", "00", "1", "00", "March    ", "November ", "2", "1", "Sunday   ", "Sunday   ", "02:00:00",
                  "02:00:00"}},
        ZoneCase{"DstOffZeroIgnoresRule",
                 {{"DSTOF", "00:00"}, {"DSTBE", kUsRule}},
                 UtcMinus,
                 0,
                 0,
                 ResetRule(),
                 ResetRule(),
                 Offsets("0", "00", "0", "00")},
        ZoneCase{"BeginMonth13StopsAtOnce",
                 {{"DSTOF", "01:00"}, {"DSTBE", "M13.2.0/02:00:00,M11.1.0/02:00:00"}},
                 UtcMinus,
                 0,
                 3600,
                 ResetRule(),
                 ResetRule(),
                 {"0", "00", "1", "00", "???      ", "???      ", "1", "1", "Sunday   ", "Sunday   ", "00:00:00",
                  "00:00:00"}},
        ZoneCase{"TimeWithoutSecondsIsMinutesAndSeconds",
                 {{"DSTOF", "00:30"}, {"DSTBE", "M3.5.6/02:00,M10.5.0/03:00"}},
                 UtcMinus,
                 0,
                 1800,
                 Rule(3, 35, 6, 0, 2, 0),
                 Rule(10, 29, 0, 0, 3, 0),
                 {"0", "00", "0", "30", "March    ", "October  ", "5", "5", "Saturday ", "Sunday   ", "00:02:00",
                  "00:03:00"}},
        ZoneCase{"FaultInEndRuleKeepsWhatWasRead",
                 {{"DSTOF", "01:00"}, {"DSTBE", "M3.2.0/02:00:00,M11.9.0/02:00:00"}},
                 UtcMinus,
                 0,
                 3600,
                 Rule(3, 8, 0, 2, 0, 0),
                 Rule(11, 0, 0, 0, 0, 0),
                 {"0", "00", "1", "00", "March    ", "November ", "2", "1", "Sunday   ", "Sunday   ", "02:00:00",
                  "00:00:00"}},
        ZoneCase{"MissingSlashKeepsMonthWeekAndWeekday",
                 {{"DSTOF", "01:00"}, {"DSTBE", "M4.0.3"}},
                 UtcMinus,
                 0,
                 3600,
                 Rule(4, 0, 3, 0, 0, 0),
                 ResetRule(),
                 {"0", "00", "1", "00", "April    ", "???      ", "1", "1", "Wednesday", "Sunday   ", "00:00:00",
                  "00:00:00"}},
        ZoneCase{"RuleNotStartingWithM",
                 {{"DSTOF", "01:00"}, {"DSTBE", "3.2.0/02:00:00,M11.1.0/02:00:00"}},
                 UtcMinus,
                 0,
                 3600,
                 ResetRule(),
                 ResetRule(),
                 {"0", "00", "1", "00", "???      ", "???      ", "1", "1", "Sunday   ", "Sunday   ", "00:00:00",
                  "00:00:00"}}),
    [](const testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

// One intensity row: the tags sent, the level ComputeStatusUpdate should give, and the text
// IntensityText should make from that level and the record's cIntensity.
struct IntensityCase {
    const char* name;
    Tags tags;
    int level;
    const char* text;
};

class IntensityTable : public testing::TestWithParam<IntensityCase> {};

TEST_P(IntensityTable, levelAndText)
{
    const IntensityCase& c = GetParam();
    // The record is kept, not just the update, because IntensityText also needs its cIntensity
    // field.
    const StatusRecord r = Extract(ClockStatusPacket(c.tags));
    const StatusUpdate u = ComputeStatusUpdate(r, kYear);
    EXPECT_EQ(u.intensityLevel, c.level);
    EXPECT_EQ(IntensityText(u.intensityLevel, r.cIntensity), c.text);
}

// The rows show level 16 displayed as "Auto", with "=" and cIntensity added when that tag is
// present, and level 0 displayed as "Dim". "Off", a missing tag and "auto" in lower case all give
// level 0.
INSTANTIATE_TEST_SUITE_P(
    Status, IntensityTable,
    testing::Values(IntensityCase{"Twenty", {{"Intensity", "20"}}, 4, "4"},
                    IntensityCase{"Sixteen", {{"Intensity", "16"}}, 16, "Auto"},
                    IntensityCase{"LowByteSixteen", {{"Intensity", "272"}}, 16, "Auto"},
                    IntensityCase{"ThreeHundred", {{"Intensity", "300"}}, 12, "12"},
                    IntensityCase{"AutoWithLevel", {{"Intensity", "Auto"}, {"cIntensity", "07"}}, 16, "Auto=07"},
                    IntensityCase{"AutoAlone", {{"Intensity", "Auto"}}, 16, "Auto"},
                    IntensityCase{"Off", {{"Intensity", "Off"}}, 0, "Dim"},
                    IntensityCase{"Missing", {}, 0, "Dim"},
                    IntensityCase{"CaseMatters", {{"Intensity", "auto"}}, 0, "Dim"}),
    [](const testing::TestParamInfo<IntensityCase>& info) { return std::string(info.param.name); });

// Battery values are read as hundredths and shown with two decimals: "512" gives 5.12, "7" gives
// 0.07, and an empty value gives 0.00.
TEST(StatusUpdate, batteryColonFormatAndClockTime)
{
    struct {
        const char* battery;
        const char* text;
    } const batteries[] = {{"512", "5.12"}, {"7", "0.07"}, {"", "0.00"}, {"1200", "12.00"}};
    for (const auto& b : batteries)
        EXPECT_EQ(Update({{"Battery", b.battery}}).batteryText, b.text) << b.battery;

    EXPECT_EQ(Update({{"Colon", "On"}}).colon, ColonOn);
    EXPECT_EQ(Update({{"Colon", "Flash"}}).colon, ColonFlash);
    // Colon and Format need an exact match ("On", "Flash", "12"). Any other text, including a
    // different case or an added suffix, gives ColonOff or Format24.
    EXPECT_EQ(Update({{"Colon", "on"}}).colon, ColonOff);
    EXPECT_EQ(Update({{"Format", "12"}}).format, Format12);
    EXPECT_EQ(Update({{"Format", "12h"}}).format, Format24);
    EXPECT_EQ(Update({}).format, Format24);

    EXPECT_EQ(Update({{"Date", "04/21/2015"}, {"Time", "13:45:07"}}).clockTimeText, "04/21/2015  13:45:07");
    // Only the last digits count; missing ones are zeros.
    EXPECT_EQ(Update({{"Date", "1/2/2015"}, {"Time", "7:5"}}).clockTimeText, "00/12/2015  00:00:75");
    // With neither Date nor Time sent, every digit position shows zero.
    EXPECT_EQ(Update({}).clockTimeText, "00/00/0000  00:00:00");
    EXPECT_EQ(Update({{"__DATE__", "Apr 21 2015"}, {"__TIME__", "10:11:12"}}).buildText, "Apr 21 2015  10:11:12");
}

TEST(StatusUpdate, ntpFields)
{
    const StatusUpdate defaults = Update({{"NTPIP", "0.0.0.0"}, {"NTPURL", ""}});
    EXPECT_EQ(defaults.ntpServer, kDefaultNtpServer);
    EXPECT_EQ(defaults.ntpEpoch, "1/01/1990");
    EXPECT_FALSE(defaults.ntpUpdate);

    const StatusUpdate ip = Update({{"NTPUpdate", "True"},
                                    {"NTPInterval", "12"},
                                    {"NTPIP", "192.168.1.10"},
                                    {"NTPURL", "time.example"},
                                    {"NTPEpoch", "01/01/2000"}});
    EXPECT_TRUE(ip.ntpUpdate);
    EXPECT_EQ(ip.ntpInterval, "12");
    // A set address is shown as the server even when NTPURL is also sent.
    EXPECT_EQ(ip.ntpServer, "192.168.1.10");
    EXPECT_EQ(ip.ntpEpoch, "01/01/2000");

    // With the address unset, the URL becomes the server.
    EXPECT_EQ(Update({{"NTPIP", "0.0.0.0"}, {"NTPURL", "time.example"}}).ntpServer, "time.example");
    // Only "True" with a capital T turns updating on.
    EXPECT_FALSE(Update({{"NTPUpdate", "true"}}).ntpUpdate);
}

TEST(ClockZoneNames, areNineCharacters)
{
    EXPECT_STREQ(MonthName(0), "???      ");
    EXPECT_STREQ(MonthName(9), "September");
    EXPECT_STREQ(MonthName(13), "???      ");
    EXPECT_STREQ(WeekdayName(3), "Wednesday");
    EXPECT_STREQ(WeekdayName(-1), "???      ");
    for (int m = 0; m <= 12; ++m)
        EXPECT_EQ(std::string(MonthName(m)).size(), 9u) << m;
    for (int d = 0; d <= 6; ++d)
        EXPECT_EQ(std::string(WeekdayName(d)).size(), 9u) << d;
}

// Dim and Auto sit next to each other on the ring: one step down from Dim is Auto and one step up
// from Auto is Dim, while Auto sits just above level 15. Seventeen steps up from Dim come back to
// Dim.
TEST(IntensityRing, lessAndMoreWrapThroughAutoAndDim)
{
    EXPECT_EQ(LessIntensity(kIntensityDim), kIntensityAuto);
    EXPECT_EQ(MoreIntensity(kIntensityAuto), kIntensityDim);
    EXPECT_EQ(MoreIntensity(15), kIntensityAuto);
    EXPECT_EQ(LessIntensity(kIntensityAuto), 15);
    int level = kIntensityDim;
    for (int i = 0; i < 17; ++i)
        level = MoreIntensity(level);
    EXPECT_EQ(level, kIntensityDim);
}

// The host counts seconds west; the clock keeps magnitude and sign apart.
TEST(ClockOffsetFromHost, splitsMagnitudeAndSign)
{
    // Outputs start at 1 and -1 so each case proves that both outputs are written. For example,
    // 18000 s west (five hours) gives 18000 and UtcMinus, zero counts as UtcMinus, and -19800
    // gives 19800 and UtcPlus.
    struct Case {
        int32_t west;
        int32_t magnitude;
        int sign;
    };
    const Case cases[] = {{18000, 18000, UtcMinus},
                          {0, 0, UtcMinus},
                          {-19800, 19800, UtcPlus},
                          {INT32_MIN, INT32_MIN, UtcPlus}};  // wraps, never overflows
    for (const Case& c : cases) {
        int32_t magnitude = 1;
        int sign = -1;
        ClockOffsetFromHost(c.west, magnitude, sign);
        EXPECT_EQ(magnitude, c.magnitude) << c.west;
        EXPECT_EQ(sign, c.sign) << c.west;
    }
}

// The names reports print (JSON lines, the fleet's display column): a stable schema.
TEST(DisplayNames, areTheReportsFixedWords)
{
    EXPECT_STREQ(ColonName(ColonOn), "on");
    EXPECT_STREQ(ColonName(ColonFlash), "flash");
    EXPECT_STREQ(ColonName(ColonOff), "off");
    EXPECT_EQ(IntensityName(kIntensityAuto), "auto");
    EXPECT_EQ(IntensityName(kIntensityDim), "dim");
    // A plain level is named by its decimal digits.
    EXPECT_EQ(IntensityName(7), "7");
}

}  // namespace
