// A policy's command, applied by a simulated clock, makes the clock comply: the status the
// clock then gives differs from the policy in nothing, and what the policy leaves out is kept.

#include "protocol/ClockCommand.h"
#include "protocol/SitePolicy.h"
#include "sim/SimClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

constexpr std::time_t kNow = 1797500000;  // in December 2026

// Builds the status packet the clock would send at kNow and parses it the way the utility does, so
// plans are made from what the clock reports.
StatusRecord StatusOf(const sim::SimClock& clock)
{
    const std::string packet = sim::StatusPacket(clock, kNow);
    StatusRecord record;
    ExtractStatusRecord(packet.c_str(), static_cast<unsigned>(packet.size()), record);
    return record;
}

// The PC: an hour east, daylight saving of the EU rules.
TimeZoneRecord HostZone()
{
    TimeZoneRecord z;
    // ZoneSeconds counts west-positive, so one hour east is -3600.
    z.ZoneSeconds = -3600;
    z.DstBiasSeconds = 3600;
    // The POSIX rule: daylight saving from the last Sunday of March at 02:00 to the last Sunday of
    // October at 03:00.
    const auto rules = ReadDstRules("M3.5.0/02:00:00,M10.5.0/03:00:00");
    EXPECT_TRUE(rules);
    z.DstBegin = rules->first;
    z.DstEnd = rules->second;
    return z;
}

// Sends a differing clock the plan's command, as the command channel would carry it.
void Apply(sim::SimClock& clock, const PolicyPlan& plan)
{
    // Only the year is set; the command is built for 2026.
    CalendarTime now;
    now.Year = 2026;
    const ClockCommandValues values = CommandForChange(StatusOf(clock), plan.change, HostZone(), now, 0);
    char packet[kCommandBufferSize];
    const BuiltCommand built = BuildClockCommand(values, packet, sizeof packet);
    // A failed ASSERT returns only from Apply, and the test then finds the clock still differing
    // from the policy.
    ASSERT_TRUE(built.Fits());
    // The built bytes go through the simulator's packet parser, so the test checks what the
    // command says, not how it is built.
    sim::ApplyClockCommand(clock, sim::PacketText(std::string(packet, built.length)), kNow);
}

struct Policy {
    const char* name = "";
    PolicySettings settings;
};

std::vector<Policy> Policies()
{
    // Filled in place: copies of the settings upset GCC 12's uninitialised-use analysis.
    std::vector<Policy> list(3);
    // Three policies: one with explicit values, one that takes the zone from the host and sets the
    // display, and one with daylight saving off; each leaves some fields unset.
    list[0].name = "settingsByValue";
    PolicySettings& all = list[0].settings;
    all.zoneSecondsEast = -5 * 3600;
    all.dst = PolicyDst{PolicyDst::Kind::Rules, *ReadDstRules("M3.2.0/02:00:00,M11.1.0/02:00:00"), 1800};
    all.ntp = true;
    all.ntpServer = "ntp.site.example";
    all.ntpHours = 12;
    all.intensity = kIntensityAuto;
    list[1].name = "hostZoneAndDisplay";
    PolicySettings& host = list[1].settings;
    host.zoneFromHost = true;
    host.dst = PolicyDst{PolicyDst::Kind::Host, {}, {}};
    host.ntp = false;
    host.ntpServer = "10.77.0.1";
    host.format = Format12;
    host.colon = ColonFlash;
    host.intensity = 3;
    list[2].name = "daylightSavingOff";
    PolicySettings& off = list[2].settings;
    off.zoneSecondsEast = 0;
    off.dst = PolicyDst{PolicyDst::Kind::Off, {}, {}};
    off.intensity = kIntensityDim;
    return list;
}

// Clocks with mixed settings: as made, and each changed in other ways.
std::vector<sim::SimClock> Clocks()
{
    std::vector<sim::SimClock> clocks;
    // Five clocks, each with a different time offset (0, 37, ... 148 s), so the check that offsets
    // are kept would catch a command that sets the time.
    for (int i = 0; i < 5; ++i) {
        sim::SimClock c = sim::MakeClock(i + 1, 0x0A4D000B + static_cast<uint32_t>(i), 1);
        c.settings.offsetSeconds = 37 * i;
        if (i == 1) {
            c.settings.zone = {true, 9 * 60 + 30};
            c.settings.dstMinutes = 0;
            c.settings.twelveHour = true;
        } else if (i == 2) {
            c.settings.ntpUpdate = false;
            c.settings.ntpIp = 0x0A4D0002;
            c.settings.intensity = 0;
            c.settings.colon = sim::ColonMode::Off;
        } else if (i == 3) {
            c.settings.dst = *sim::ParseDstRules("M4.1.0/03:00:00,M10.1.0/02:00:00");
            c.settings.dstMinutes = 30;
            c.settings.ntpInterval = 99;
        } else if (i == 4) {
            c.settings.intensity = kIntensityAuto;
            c.settings.zone = {false, 0};
        }
        clocks.push_back(c);
    }
    return clocks;
}

TEST(SitePolicyOnSimulatedClocks, theCommandMakesEveryClockComplyAndKeepsWhatThePolicyLeavesOut)
{
    const std::vector<Policy> policies = Policies();
    for (const Policy& policy : policies) {
        // The clock is copied for each policy, so every policy starts from the clocks as made.
        for (sim::SimClock clock : Clocks()) {
            SCOPED_TRACE(std::string(policy.name) + ", clock " + std::to_string(clock.number));
            const sim::ClockSettings before = clock.settings;
            const PolicyPlan plan = PlanForClock(StatusOf(clock), policy.settings, HostZone(), 2026);
            // No command means the clock already complies; it is still checked below.
            if (plan.command)
                Apply(clock, plan);
            // A second plan from the clock's new status must find nothing to change: compliant,
            // with no second command.
            const PolicyPlan after = PlanForClock(StatusOf(clock), policy.settings, HostZone(), 2026);
            EXPECT_TRUE(after.Complies()) << after.differences.size() << " differences, the first "
                                          << (after.differences.empty() ? "" : after.differences[0].field);
            EXPECT_FALSE(after.command) << "a second run sends nothing";
            const sim::ClockSettings& s = clock.settings;
            EXPECT_EQ(s.offsetSeconds, before.offsetSeconds) << "the clock's time is its own";
            // A policy field left unset must leave the matching clock setting as it was.
            if (!policy.settings.format) {
                EXPECT_EQ(s.twelveHour, before.twelveHour);
            }
            if (!policy.settings.colon) {
                EXPECT_EQ(s.colon, before.colon);
            }
            if (!policy.settings.ntpHours) {
                EXPECT_EQ(s.ntpInterval, before.ntpInterval);
            }
            if (!policy.settings.ntp) {
                EXPECT_EQ(s.ntpUpdate, before.ntpUpdate);
            }
            if (!policy.settings.ntpServer) {
                EXPECT_EQ(s.ntpIp, before.ntpIp);
            }
        }
    }
}

}  // namespace
