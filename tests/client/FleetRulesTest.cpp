// The fleet view's rules without a window: which clocks are flagged and why, firmware
// versions in order, UTC offsets typed by the user, and the command its zone change builds.
#include "client/ClockJobs.h"
#include "client/FleetRules.h"
#include "protocol/ClockCommand.h"
#include "protocol/TextParsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The PC's interfaces of the table's cases: lan0 10.77.0.1/16 with a second address on
// 192.168.5.1/24, lan2 10.78.0.1 whose mask is unknown.
std::vector<NetInterface> Interfaces()
{
    // Each entry is a name, an address, a flag and a mask; the zero mask of the third entry is
    // what the "interface whose mask is unknown" case depends on to get no outside-network flag.
    return {{"lan0", 0x0A4D0001u, true, 0xFFFF0000u},
            {"lan0", 0xC0A80501u, true, 0xFFFFFF00u},
            {"lan2", 0x0A4E0001u, true, 0}};
}

FleetClock Clock(const std::string& address)
{
    FleetClock c;
    c.address = address;
    c.mask = "255.255.0.0";
    c.gateway = "10.77.0.254";
    c.firmware = "2.14";
    c.interface = "lan0";
    return c;
}

// One row of the table: a clock, the exact flag bits expected for it, and the reasons text
// expected for it.
struct FlagCase {
    const char* name;
    FleetClock clock;
    unsigned bits;
    std::string reasons;  // joined by " | "
};

TEST(FleetFlags, eachRuleFlagsTheClockItNamesWithItsReason)
{
    // The table's other clocks: one at 10.77.0.50, and one whose firmware is the newest.
    const FleetClock twin = Clock("10.77.0.50");
    FleetClock newest = Clock("10.77.0.60");
    newest.firmware = "2.20";

    // Copies the base clock, applies the case's lambda to the copy and returns it, so each case
    // states only how it differs from Clock().
    const auto with = [](FleetClock c, auto change) {
        change(c);
        return c;
    };
    const std::vector<FlagCase> cases = {
        {"a clock with nothing wrong", with(Clock("10.77.0.11"), [](FleetClock& c) { c.firmware = "2.20"; }), 0, ""},
        {"an address another clock has", with(Clock("10.77.0.50"), [](FleetClock& c) { c.firmware = "2.20"; }),
         kFlagSharedAddress, "IP address 10.77.0.50 shared with 1 other clock"},
        {"a link-local address",
         with(Clock("169.254.7.9"),
              [](FleetClock& c) {
                  // With no interface and no gateway, the only flag left to expect is link-local.
                  c.firmware = "2.20";
                  c.interface.clear();
                  c.gateway = "0.0.0.0";
              }),
         kFlagLinkLocal, "link-local address 169.254.7.9 (169.254.0.0/16)"},
        {"outside every network of its interface",
         with(Clock("10.99.0.5"),
              [](FleetClock& c) {
                  c.firmware = "2.20";
                  c.gateway = "10.99.0.1";
              }),
         kFlagOutsideInterfaceNetwork, "address outside lan0's network 10.77.0.0/16"},
        {"on the interface's second network", with(Clock("192.168.5.20"), [](FleetClock& c) {
             c.firmware = "2.20";
             c.mask = "255.255.255.0";
             c.gateway = "192.168.5.1";
         }),
         0, ""},
        {"found by a scan range beyond the local segments", with(Clock("10.99.0.5"), [](FleetClock& c) {
             c.firmware = "2.20";
             c.gateway = "10.99.0.1";
             c.range = "10.99.0.0/24";
         }),
         0, ""},
        {"an interface whose mask is unknown", with(Clock("10.99.0.5"), [](FleetClock& c) {
             c.firmware = "2.20";
             c.gateway = "10.99.0.1";
             // lan2's mask is 0, and with it the outside-network rule expects nothing.
             c.interface = "lan2";
         }),
         0, ""},
        {"a gateway outside its subnet",
         with(Clock("10.77.0.12"),
              [](FleetClock& c) {
                  c.firmware = "2.20";
                  c.mask = "255.255.255.0";
                  c.gateway = "10.77.1.1";
              }),
         kFlagGatewayOutsideSubnet, "gateway 10.77.1.1 outside its subnet 10.77.0.0/24"},
        {"no gateway at all", with(Clock("10.77.0.13"), [](FleetClock& c) {
             c.firmware = "2.20";
             c.gateway = "0.0.0.0";
         }),
         0, ""},
        {"time 2 s off is within", with(Clock("10.77.0.14"), [](FleetClock& c) {
             c.firmware = "2.20";
             c.statusRead = c.timeRead = true;
             // -2 is not flagged and 3 is, so the tolerance for clock time lies between those
             // magnitudes whichever way the clock is off.
             c.offsetSeconds = -2;
         }),
         0, ""},
        {"time 3 s ahead",
         with(Clock("10.77.0.15"),
              [](FleetClock& c) {
                  c.firmware = "2.20";
                  c.statusRead = c.timeRead = true;
                  c.offsetSeconds = 3;
              }),
         kFlagTimeOff, "time 3 seconds ahead of the PC's"},
        {"time an hour behind",
         with(Clock("10.77.0.16"),
              [](FleetClock& c) {
                  c.firmware = "2.20";
                  c.statusRead = c.timeRead = true;
                  // The sign picks the word: a positive offset reads "ahead" and a negative one
                  // reads "behind".
                  c.offsetSeconds = -3600;
              }),
         kFlagTimeOff, "time 3600 seconds behind the PC's"},
        {"a status without a date and time",
         with(Clock("10.77.0.17"),
              [](FleetClock& c) {
                  c.firmware = "2.20";
                  // A status read without a time read is flagged as unreadable time, not as an
                  // offset.
                  c.statusRead = true;
              }),
         kFlagTimeOff, "time could not be read"},
        {"time off before any status read is not known", with(Clock("10.77.0.18"), [](FleetClock& c) {
             c.firmware = "2.20";
             // Without statusRead, even a 100-second offset is treated as unknown and gets no
             // flag.
             c.offsetSeconds = 100;
         }),
         0, ""},
        {"firmware older than the newest", Clock("10.77.0.19"), kFlagOldFirmware,
         "firmware 2.14 older than 2.20, the newest in the table"},
        {"several reasons at once",
         with(Clock("10.77.0.50"),
              [](FleetClock& c) {
                  c.mask = "255.255.255.0";
                  c.gateway = "10.77.9.1";
                  c.statusRead = true;
              }),
         kFlagSharedAddress | kFlagGatewayOutsideSubnet | kFlagTimeOff | kFlagOldFirmware,
         "IP address 10.77.0.50 shared with 2 other clocks | gateway 10.77.9.1 outside its subnet 10.77.0.0/24 | "
         "time could not be read | firmware 2.14 older than 2.20, the newest in the table"},
    };
    for (const FlagCase& c : cases) {
        // The table always holds the case's own clock, so the share count must leave the clock
        // itself out: one twin gives "1 other clock".
        std::vector<FleetClock> table{twin, newest, c.clock};
        if (std::string(c.name) == "several reasons at once")
            table.push_back(twin);
        // The context is built from the whole table, including the clock under test, so the newest
        // firmware and the shared addresses come from every row.
        const FleetContext context = MakeFleetContext(table, Interfaces());
        const FleetFlags flags = FlagsOf(c.clock, context);
        EXPECT_EQ(flags.bits, c.bits) << c.name;
        EXPECT_EQ(flags.Reasons(" | "), c.reasons) << c.name;
        EXPECT_EQ(flags.Any(), c.bits != 0) << c.name;
    }
}

// Checks that the newest version is found by comparing version numbers, and that a version equal
// to it, or an empty one, is never flagged.
TEST(FleetFlags, theNewestFirmwareIsNotFlaggedAndATableOfOneVersionFlagsNone)
{
    std::vector<FleetClock> table{Clock("10.77.0.11"), Clock("10.77.0.12")};
    table[1].firmware = "2.9";
    FleetContext context = MakeFleetContext(table, Interfaces());
    // Compared as text, "2.9" would come after "2.14"; part by part, 14 is greater than 9, so 2.14
    // is the newest.
    EXPECT_EQ(context.newestFirmware, "2.14") << "2.14 is newer than 2.9";
    EXPECT_EQ(FlagsOf(table[0], context).bits, 0u);
    EXPECT_EQ(FlagsOf(table[1], context).bits, unsigned{kFlagOldFirmware});

    // Once both clocks carry 2.14, nothing in the table is older than the newest.
    table[1].firmware = "2.14";
    context = MakeFleetContext(table, Interfaces());
    EXPECT_EQ(FlagsOf(table[1], context).bits, 0u);
    // An empty version string is left unflagged rather than ordered below 2.14.
    table[1].firmware.clear();
    context = MakeFleetContext(table, Interfaces());
    EXPECT_EQ(FlagsOf(table[1], context).bits, 0u) << "no version is not an old one";
}

TEST(FirmwareVersions, compareTheirNumbersPartByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The expected orders: "2.014" equals "2.14" because the leading zero does not count, "2.14.1"
    // beats "2.14" by its extra part, a letter part sorts below a number, "" sorts below "1", and
    // "V3" sorts below "V12" by its number.
    const Case cases[] = {
        {"2.14", "2.14", 0},  {"2.9", "2.14", -1},   {"10.0", "9.99", 1},   {"2.14", "2.14.1", -1},
        {"2.014", "2.14", 0}, {"2.14a", "2.14b", -1}, {"2.beta", "2.1", -1}, {"", "1", -1},
        {"V3", "V12", -1},    {"", "", 0},
    };
    for (const Case& c : cases) {
        // Each pair is checked both ways, so the comparison must also give the negated order when
        // its arguments are swapped.
        EXPECT_EQ(CompareFirmwareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareFirmwareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(RuleDates, areTheDaysOfTheRulesWeekInTheYear)
{
    struct Case {
        const char* name;
        int month, dayCode, weekday, year;
        int day;
    };
    // dayCode gives the first day of the week the rule means: 1 for the first, 8 for the second,
    // 29 for the last. For 29 the date must still stay in the month: 29 October 2024 is a Tuesday,
    // and the expected answer is the 27th, not a Sunday in November.
    const Case cases[] = {
        {"second Sunday of March 2025", 3, 8, 0, 2025, 9},
        {"first Sunday of November 2025", 11, 1, 0, 2025, 2},
        {"last Sunday of March 2025", 3, 29, 0, 2025, 30},
        {"last Sunday of October 2024, in week 4", 10, 29, 0, 2024, 27},
        {"last Friday of February 2024, a leap year", 2, 29, 5, 2024, 23},
        {"first Sunday of a month that starts on one", 6, 1, 0, 2025, 1},
    };
    for (const Case& c : cases) {
        // The rule carries no year, only a month, a day code, a weekday and the hour 2, which the
        // resulting date must keep.
        const CalendarTime rule{0, 0, 2, c.dayCode, c.month, 0, c.weekday, 0, 0};
        const CalendarTime date = RuleDateInYear(rule, c.year);
        EXPECT_EQ(date.Day, c.day) << c.name;
        EXPECT_EQ(date.Month, c.month) << c.name;
        EXPECT_EQ(date.Year, c.year) << c.name;
        EXPECT_EQ(date.Hour, 2) << c.name;
        CalendarTime checked = date;
        // The returned date must be a valid date, and after CheckDate its Weekday must equal the
        // weekday the rule asked for.
        ASSERT_EQ(CheckDate(checked), kResultOk) << c.name;
        EXPECT_EQ(checked.Weekday, c.weekday) << c.name << ": the date falls on the rule's weekday";
    }
    const CalendarTime none{};
    // A rule with every field left at its default comes back unchanged instead of becoming a date
    // in 2025.
    EXPECT_EQ(RuleDateInYear(none, 2025), none);
}

// The fleet's Set Time Zone & DST: the offset typed, and the shift and dates of the
// daylight-saving dialog, whatever the clock had.
TEST(ClockSettingsChange, aGivenShiftWithRulesReplacesTheClocksOwn)
{
    StatusRecord status;
    // The clock's own settings: the zone, a DST shift of 0100 and its own rules, all of which the
    // change must override.
    status.TZ = "UTC-05:00";
    status.DSTOF = "0100";
    status.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    status.Date = "04212015";
    status.Time = "120000";
    CalendarTime now;
    now.Year = 2015;
    now.Month = 4;
    now.Day = 21;
    now.Hour = 12;

    ClockSettingsChange change;
    // 19800 seconds is 5 h 30 min east, which is expected to come out as UtcPlus with "5:30".
    change.zoneSecondsEast = 19800;
    CalendarTime begin{0, 0, 1, 29, 3, 2015, 0, 0, 0};  // 29 March 2015 01:00, a Sunday
    CalendarTime end{0, 0, 2, 25, 10, 2015, 0, 0, 0};   // 25 October 2015 02:00, a Sunday
    // The dialog gives dates in 2015, which become week rules. 29 March falls in days 29 to 31, so
    // it is the last week, "M3.5.0". 25 October falls in days 22 to 28, so it is week 4,
    // "M10.4.0".
    change.dstRules = std::make_pair(begin, end);
    change.dstShiftSeconds = 1800;
    const ClockCommandValues v = CommandForChange(status, change, TimeZoneRecord{}, now, 0);
    EXPECT_EQ(v.utcSign, UtcPlus);
    EXPECT_EQ(v.utcHours + ":" + v.utcMinutes, "5:30");
    EXPECT_EQ(v.dstHours + ":" + v.dstMinutes, "0:30");
    EXPECT_EQ(DstRuleText(v.dstBegin), "M3.5.0/01:00:00");
    EXPECT_EQ(DstRuleText(v.dstEnd), "M10.4.0/02:00:00");

    // With the shift unset, the clock's DSTOF "0100" is expected to come through as "1:00".
    change.dstShiftSeconds.reset();
    const ClockCommandValues kept = CommandForChange(status, change, TimeZoneRecord{}, now, 0);
    EXPECT_EQ(kept.dstHours + ":" + kept.dstMinutes, "1:00") << "without a shift, the clock's own";
}

}  // namespace
