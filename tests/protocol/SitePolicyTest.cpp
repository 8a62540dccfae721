/*
 * Tests the site policy: PlanForClock compares a clock's StatusRecord with PolicySettings and the
 * PC's time zone. The result lists the differing fields in a fixed field order, asks for a command
 * only when a setting other than firmware differs, and asks for a firmware load when firmware is
 * older. GroupOf picks the first group that matches a clock by name glob, MAC or address range.
 * SettingsFor overlays that group's given values on the site's. CommandForChange then builds the
 * clock command from the plan's change, with the clock's own values filling the fields the policy
 * leaves out. Unset policy fields are never checked.
 */
#include "protocol/SitePolicy.h"

#include "protocol/ClockCommand.h"
#include "protocol/TextParsers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Lets gtest print each PolicyDifference as field, has and wants when comparing difference vectors
// fails.
std::ostream& operator<<(std::ostream& out, const PolicyDifference& d)
{
    return out << "{" << d.field << ", has \"" << d.has << "\", wants \"" << d.wants << "\"}";
}

namespace {

// The plan year; it matches the 2026 in CompliantStatus's Date and in the command test's `now`.
constexpr int32_t kYear = 2026;

// A clock as the base policy wants it.
StatusRecord CompliantStatus()
{
    // DSTOF is written as hhmm here but reported as hh:mm in differences, e.g. "0100" against
    // "01:00".
    StatusRecord s;
    s.TZ = "UTC-05:00";
    s.DSTOF = "0100";
    s.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    s.NTPUpdate = "True";
    s.NTPIP = "10.77.0.1";
    s.NTPInterval = "24";
    s.Format = "24";
    s.Colon = "Flash";
    s.Intensity = "Auto";
    s.FirmWareVer = "2.14";
    s.Date = "12172026";
    s.Time = "104700";
    return s;
}

std::pair<CalendarTime, CalendarTime> Rules(const char* text)
{
    // On a parse failure the test is marked failed and an empty pair is returned so the remaining
    // checks still run.
    const auto rules = ReadDstRules(text);
    EXPECT_TRUE(rules) << text;
    return rules.value_or(std::pair<CalendarTime, CalendarTime>{});
}

// Every field given, as CompliantStatus has it.
PolicySettings BasePolicy()
{
    PolicySettings p;
    // -5 hours east matches the status's "UTC-05:00", and the 3600-second shift matches DSTOF
    // "0100".
    p.zoneSecondsEast = -5 * 3600;
    p.dst = PolicyDst{PolicyDst::Kind::Rules, Rules("M3.2.0/02:00:00,M11.1.0/02:00:00"), 3600};
    p.ntp = true;
    p.ntpServer = "10.77.0.1";
    p.ntpHours = 24;
    p.format = Format24;
    p.colon = ColonFlash;
    p.intensity = kIntensityAuto;
    p.firmware = PolicyFirmware{"2.14", "/images/DURiDav.Hex"};
    return p;
}

// The PC in New York: five hours west, an hour's shift, the US rules.
TimeZoneRecord NewYork()
{
    TimeZoneRecord z;
    // ZoneSeconds counts seconds west: +18000 here means UTC-05:00, while -19800 in
    // zoneHostDiffers means UTC+05:30.
    z.ZoneSeconds = 5 * 3600;
    z.DstBiasSeconds = 3600;
    const auto rules = Rules("M3.2.0/02:00:00,M11.1.0/02:00:00");
    z.DstBegin = rules.first;
    z.DstEnd = rules.second;
    return z;
}

// A null policy or clock function leaves the base value unchanged; `differences` is the exact
// expected list in order.
struct PlanCase {
    const char* name;
    std::function<void(PolicySettings&)> policy;
    std::function<void(StatusRecord&)> clock;
    std::vector<PolicyDifference> differences;
    TimeZoneRecord host = NewYork();
};

// Prints just the case name, so a failing parameter shows as its name rather than as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.name;
}

class PolicyPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PolicyPlanTest, listsExactlyTheFieldsThatDiffer)
{
    const PlanCase& c = GetParam();
    PolicySettings policy = BasePolicy();
    StatusRecord status = CompliantStatus();
    if (c.policy)
        c.policy(policy);
    if (c.clock)
        c.clock(status);
    // A command is expected exactly when a non-firmware field differs, and a firmware load with
    // the policy's image exactly when firmware differs.
    const PolicyPlan plan = PlanForClock(status, policy, c.host, kYear);
    EXPECT_EQ(plan.differences, c.differences);
    EXPECT_EQ(plan.Complies(), c.differences.empty());
    bool settingDiffers = false;
    bool firmwareDiffers = false;
    for (const PolicyDifference& d : c.differences)
        (d.field == kPolicyFieldFirmware ? firmwareDiffers : settingDiffers) = true;
    EXPECT_EQ(plan.command, settingDiffers) << "a command only when a setting differs";
    EXPECT_EQ(plan.loadFirmware, firmwareDiffers);
    EXPECT_EQ(plan.image, firmwareDiffers ? "/images/DURiDav.Hex" : "");
}

// An all-empty policy sets nothing, so nothing is checked.
const auto kNothing = [](PolicySettings& p) { p = PolicySettings{}; };

INSTANTIATE_TEST_SUITE_P(
    Fields, PolicyPlanTest,
    testing::Values(
        PlanCase{"compliant", nullptr, nullptr, {}},
        PlanCase{"fieldsLeftOutAreNotChecked", kNothing,
                 [](StatusRecord& s) {
                     // The status is cleared and then set to values far from the base policy, and
                     // still no difference is reported.
                     s = StatusRecord{};
                     s.TZ = "UTC+09:00";
                     s.Format = "12";
                 },
                 {}},
        PlanCase{"zone", nullptr, [](StatusRecord& s) { s.TZ = "UTC+01:00"; },
                 {{"zone", "UTC+01:00", "UTC-05:00"}}},
        PlanCase{"zoneMinusZeroIsPlusZero", [](PolicySettings& p) { p.zoneSecondsEast = 0; },
                 [](StatusRecord& s) { s.TZ = "UTC-00:00"; }, {}},
        PlanCase{"zoneHostComplies",
                 [](PolicySettings& p) {
                     p.zoneSecondsEast.reset();
                     p.zoneFromHost = true;
                 },
                 nullptr, {}},
        PlanCase{"zoneHostDiffers",
                 [](PolicySettings& p) {
                     // With the host zone at UTC+05:30, the clock's UTC-05:00 differs, and the
                     // wanted value comes from the host.
                     p.zoneSecondsEast.reset();
                     p.zoneFromHost = true;
                 },
                 nullptr,
                 {{"zone", "UTC-05:00", "UTC+05:30"}},
                 TimeZoneRecord{-19800, 0, {}, {}}},
        PlanCase{"dstOffWanted", [](PolicySettings& p) { p.dst = PolicyDst{PolicyDst::Kind::Off, {}, {}}; }, nullptr,
                 {{"dst", "M3.2.0/02:00:00,M11.1.0/02:00:00", "off"}}},
        PlanCase{"dstOffHas", nullptr, [](StatusRecord& s) { s.DSTOF = "0000"; },
                 {{"dst", "off", "M3.2.0/02:00:00,M11.1.0/02:00:00"}, {"dst-shift", "00:00", "01:00"}}},
        PlanCase{"dstRules", nullptr, [](StatusRecord& s) { s.DSTBE = "M3.5.0/01:00:00,M10.5.0/01:00:00"; },
                 {{"dst", "M3.5.0/01:00:00,M10.5.0/01:00:00", "M3.2.0/02:00:00,M11.1.0/02:00:00"}}},
        PlanCase{"dstShift", nullptr, [](StatusRecord& s) { s.DSTOF = "0030"; }, {{"dst-shift", "00:30", "01:00"}}},
        PlanCase{"dstRulesWithoutShiftTakeAnyShift", [](PolicySettings& p) { p.dst->shiftSeconds.reset(); },
                 [](StatusRecord& s) { s.DSTOF = "0030"; }, {}},
        PlanCase{"dstHostComplies", [](PolicySettings& p) { p.dst = PolicyDst{PolicyDst::Kind::Host, {}, {}}; },
                 nullptr, {}},
        PlanCase{"dstHostWithoutDaylightSaving",
                 [](PolicySettings& p) { p.dst = PolicyDst{PolicyDst::Kind::Host, {}, {}}; }, nullptr,
                 {{"dst", "M3.2.0/02:00:00,M11.1.0/02:00:00", "off"}},
                 TimeZoneRecord{5 * 3600, 0, {}, {}}},
        PlanCase{"ntpOff", nullptr, [](StatusRecord& s) { s.NTPUpdate = "False"; }, {{"ntp", "off", "on"}}},
        PlanCase{"ntpServer", nullptr, [](StatusRecord& s) { s.NTPIP = "10.77.0.2"; },
                 {{"ntp-server", "10.77.0.2", "10.77.0.1"}}},
        PlanCase{"ntpServerNamesInAnyCase", [](PolicySettings& p) { p.ntpServer = "NTP.Example.org"; },
                 [](StatusRecord& s) {
                     s.NTPIP = "0.0.0.0";
                     s.NTPURL = "ntp.example.org";
                 },
                 {}},
        PlanCase{"ntpServerNoneIsTheDefault", nullptr,
                 [](StatusRecord& s) {
                     // With both server fields empty, the clock reports pool.ntp.org as its
                     // server.
                     s.NTPIP.clear();
                     s.NTPURL.clear();
                 },
                 {{"ntp-server", "pool.ntp.org", "10.77.0.1"}}},
        PlanCase{"ntpInterval", nullptr, [](StatusRecord& s) { s.NTPInterval = "12"; },
                 {{"ntp-interval", "12", "24"}}},
        PlanCase{"ntpIntervalMissing", nullptr, [](StatusRecord& s) { s.NTPInterval.clear(); },
                 {{"ntp-interval", "", "24"}}},
        PlanCase{"format", nullptr, [](StatusRecord& s) { s.Format = "12"; }, {{"format", "12", "24"}}},
        PlanCase{"colon", nullptr, [](StatusRecord& s) { s.Colon = "On"; }, {{"colon", "on", "flash"}}},
        PlanCase{"intensityLevel", nullptr, [](StatusRecord& s) { s.Intensity = "7"; },
                 {{"intensity", "7", "auto"}}},
        PlanCase{"intensityDim", [](PolicySettings& p) { p.intensity = 15; },
                 [](StatusRecord& s) { s.Intensity = "Dim"; }, {{"intensity", "dim", "15"}}},
        PlanCase{"firmwareOlder", nullptr, [](StatusRecord& s) { s.FirmWareVer = "2.9"; },
                 {{"firmware", "2.9", ">= 2.14"}}},
        PlanCase{"firmwareNewerByNumber", nullptr, [](StatusRecord& s) { s.FirmWareVer = "10.0"; }, {}},
        PlanCase{"firmwareUnknown", nullptr, [](StatusRecord& s) { s.FirmWareVer.clear(); },
                 {{"firmware", "", ">= 2.14"}}},
        PlanCase{"severalInFieldOrder", nullptr,
                 [](StatusRecord& s) {
                     // The fields are set out of order, yet the differences come back as zone,
                     // ntp, intensity, firmware.
                     s.FirmWareVer = "2.13";
                     s.Intensity = "Dim";
                     s.TZ = "UTC+00:00";
                     s.NTPUpdate = "False";
                 },
                 {{"zone", "UTC+00:00", "UTC-05:00"},
                  {"ntp", "off", "on"},
                  {"intensity", "dim", "auto"},
                  {"firmware", "2.13", ">= 2.14"}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

DeviceRecord Clock(const char* name, const char* mac, const char* ip)
{
    DeviceRecord r;
    r.DevName = name;
    r.MacAddr = mac;
    r.IPAddr = ip;
    return r;
}

// Parses with confirmation so any size is allowed; a bad text fails the test and returns an empty
// range.
ScanRange Range(const char* text)
{
    std::string why;
    const std::optional<ScanRange> range = ParseScanRange(text, true, why);
    EXPECT_TRUE(range) << why;
    return range.value_or(ScanRange{});
}

TEST(SitePolicyGroups, theFirstGroupThatNamesAClockReplacesTheSitesValuesItSets)
{
    SitePolicy policy;
    policy.site = BasePolicy();
    PolicyGroup gym;
    // "Pool?" matches one character, so Pool1 matches and Pool12 does not; the globs are
    // case-sensitive, so "gym" matches neither.
    gym.names = {"Gym*", "Pool?"};
    gym.settings.intensity = 15;
    gym.settings.zoneFromHost = true;
    PolicyGroup byMac;
    byMac.macs = {"02:4D:01:00:00:0A"};
    byMac.settings.format = Format12;
    PolicyGroup campus;
    campus.ranges = {Range("10.77.32.0/20")};
    campus.settings.intensity = 3;
    campus.settings.dst = PolicyDst{PolicyDst::Kind::Off, {}, {}};
    policy.groups = {gym, byMac, campus};

    struct Row {
        DeviceRecord clock;
        std::optional<size_t> group;
    };
    const std::vector<Row> rows{
        {Clock("Gym East", "02:4d:01:00:00:01", "10.77.0.11"), 0},
        {Clock("Pool1", "02:4d:01:00:00:02", "10.77.0.12"), 0},
        {Clock("Pool12", "02:4d:01:00:00:03", "10.77.0.13"), std::nullopt},
        {Clock("Lobby", "02-4d-01-00-00-0a", "10.77.32.20"), 1},  // MAC in any case and form, before the range
        {Clock("Gym West", "02:4D:01:00:00:0A", "10.77.32.21"), 0},
        {Clock("Hall", "02:4D:01:00:00:0B", "10.77.47.254"), 2},
        {Clock("Hall", "02:4D:01:00:00:0C", "10.77.48.1"), std::nullopt},
        {Clock("gym", "", ""), std::nullopt},  // globs match in their case
    };
    for (const Row& row : rows)
        EXPECT_EQ(GroupOf(policy, row.clock), row.group) << row.clock.DevName << " " << row.clock.IPAddr;

    // A clock in no group gets the site's settings exactly.
    const PolicySettings site = SettingsFor(policy, rows[2].clock);
    EXPECT_EQ(site, policy.site);

    const PolicySettings g = SettingsFor(policy, rows[0].clock);
    EXPECT_EQ(g.intensity, 15);
    EXPECT_TRUE(g.zoneFromHost);
    // Zone is replaced as one unit: the group's zoneFromHost clears the site's zoneSecondsEast
    // rather than sitting beside it.
    EXPECT_FALSE(g.zoneSecondsEast) << "a group's zone replaces the site's whole";
    EXPECT_EQ(g.ntpServer, policy.site.ntpServer) << "what the group leaves out is the site's";
    EXPECT_EQ(g.firmware, policy.site.firmware);

    const PolicySettings c = SettingsFor(policy, rows[5].clock);
    EXPECT_EQ(c.intensity, 3);
    EXPECT_EQ(c.dst->kind, PolicyDst::Kind::Off);
    EXPECT_EQ(c.zoneSecondsEast, policy.site.zoneSecondsEast);
    EXPECT_FALSE(c.zoneFromHost);
}

// The command a differing clock gets: the policy's values, the clock's own for the rest.
TEST(SitePolicyCommand, setsThePolicysValuesAndKeepsTheClocksOwnForTheRest)
{
    StatusRecord status = CompliantStatus();
    status.TZ = "UTC+01:00";
    status.Intensity = "7";
    status.Colon = "On";
    status.NTPInterval = "6";
    status.NTPUpdate = "False";
    status.NTPURL = "ntp.site.example";
    status.NTPIP.clear();
    // The policy sets only zone, intensity and NTP, so interval 6, colon On, format, DST and the
    // server ntp.site.example all come from the clock.
    PolicySettings policy;
    policy.zoneSecondsEast = -5 * 3600;
    policy.intensity = kIntensityAuto;
    policy.ntp = true;

    const PolicyPlan plan = PlanForClock(status, policy, NewYork(), kYear);
    ASSERT_TRUE(plan.command);
    // With the last argument 30, the time 10:47:00 moves on to 10:47:30.
    CalendarTime now{0, 47, 10, 17, 12, kYear, 4, 0, 0};
    const ClockCommandValues v = CommandForChange(status, plan.change, NewYork(), now, 30);
    EXPECT_EQ(v.utcSign, UtcMinus);
    EXPECT_EQ(v.utcHours + ":" + v.utcMinutes, "5:00");
    EXPECT_EQ(v.intensityLevel, kIntensityAuto);
    EXPECT_TRUE(v.ntpUpdate) << "NTP on, with the server the clock has";
    EXPECT_EQ(v.ntpServer, "ntp.site.example");
    EXPECT_EQ(v.ntpInterval, "6");
    EXPECT_EQ(v.colon, ColonOn);
    EXPECT_EQ(v.format, Format24);
    EXPECT_EQ(v.dstHours + ":" + v.dstMinutes, "1:00");
    EXPECT_EQ(DstRuleText(v.dstBegin) + "," + DstRuleText(v.dstEnd), "M3.2.0/02:00:00,M11.1.0/02:00:00");
    EXPECT_EQ(TimeText(v.time), "10:47:30") << "the clock's own time, moved on";

    // With NTP off and a server given, the command carries the server but keeps updates off.
    policy.ntp = false;
    policy.ntpServer = "10.77.0.1";
    const ClockCommandValues off = CommandForChange(status, PlanForClock(status, policy, NewYork(), kYear).change,
                                                    NewYork(), now, 0);
    EXPECT_FALSE(off.ntpUpdate) << "off wins over the server given beside it";
    EXPECT_EQ(off.ntpServer, "10.77.0.1");
}

TEST(SitePolicyCommand, hostValuesComeFromThePcsZone)
{
    StatusRecord status = CompliantStatus();
    status.TZ = "UTC+01:00";
    // The clock differs in both zone and DST, so the values for both must come from NewYork():
    // 18000 seconds west gives UTC-5:00, and a 3600-second bias gives a 1:00 shift with its rules.
    status.DSTOF = "0000";
    PolicySettings policy;
    policy.zoneFromHost = true;
    policy.dst = PolicyDst{PolicyDst::Kind::Host, {}, {}};
    const PolicyPlan plan = PlanForClock(status, policy, NewYork(), kYear);
    ASSERT_TRUE(plan.command);
    const ClockCommandValues v = CommandForChange(status, plan.change, NewYork(), CalendarTime{}, 0);
    EXPECT_EQ(v.utcSign, UtcMinus);
    EXPECT_EQ(v.utcHours + ":" + v.utcMinutes, "5:00");
    EXPECT_EQ(v.dstHours + ":" + v.dstMinutes, "1:00");
    EXPECT_EQ(DstRuleText(v.dstBegin) + "," + DstRuleText(v.dstEnd), "M3.2.0/02:00:00,M11.1.0/02:00:00");
}

TEST(SitePolicyCommand, aCompliantClockOrOneWithOnlyOldFirmwareGetsNoCommand)
{
    StatusRecord status = CompliantStatus();
    EXPECT_FALSE(PlanForClock(status, BasePolicy(), NewYork(), kYear).command);
    // Old firmware alone yields a firmware load with no command.
    status.FirmWareVer = "2.1";
    const PolicyPlan plan = PlanForClock(status, BasePolicy(), NewYork(), kYear);
    EXPECT_FALSE(plan.command);
    EXPECT_TRUE(plan.loadFirmware);
}

}  // namespace
