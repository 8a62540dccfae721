/*
 * Flags clocks in the fleet view and explains each flag. MakeFleetContext goes over the whole
 * table once, counting clocks per parsed IPv4 address and keeping the newest firmware version.
 * FlagsOf then checks one clock against that context, the PC's interfaces and its status read.
 * Each rule that fails sets its bit and adds a reason, in the order the checks run. FleetClockOf
 * builds a clock's input from its discovery record and optional status summary. RuleDateInYear
 * turns a daylight-saving rule whose Day codes a week into a day of a given year.
 */
#include "client/FleetRules.h"

#include "client/ClockJobs.h"
#include "protocol/DeviceRecord.h"

#include "protocol/ChangePacket.h"
#include "protocol/TextParsers.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kLinkLocalNetwork = 0xA9FE0000u;  // 169.254.0.0
constexpr uint32_t kLinkLocalMask = 0xFFFF0000u;

// "10.77.0.0/16" of an address and a mask (the prefix counts the mask's bits).
std::string NetworkText(uint32_t address, uint32_t mask)
{
    return DottedIp(address & mask) + "/" + std::to_string(std::popcount(mask));
}

std::string Clocks(int count)
{
    // Clocks(1) gives "1 other clock" and Clocks(3) gives "3 other clocks".
    return std::to_string(count) + (count == 1 ? " other clock" : " other clocks");
}

std::string Seconds(int64_t seconds)
{
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string FleetFlags::Reasons(std::string_view separator) const
{
    std::string joined;
    // The separator goes only between reasons: no reasons give "", and one reason gives it alone.
    for (const std::string& reason : reasons) {
        if (!joined.empty())
            joined += separator;
        joined += reason;
    }
    return joined;
}

FleetContext MakeFleetContext(const std::vector<FleetClock>& clocks, std::vector<NetInterface> interfaces)
{
    FleetContext context;
    context.interfaces = std::move(interfaces);
    for (const FleetClock& c : clocks) {
        // Clocks are counted by parsed value, so texts that parse to one number count together. An
        // address that does not parse is never counted and never shared.
        if (const std::optional<uint32_t> address = ParseIpv4(c.address))
            ++context.clocksAt[*address];
        // Empty versions are skipped; on a tie the first version seen stays the newest.
        if (!c.firmware.empty()
            && (context.newestFirmware.empty() || CompareFirmwareVersions(c.firmware, context.newestFirmware) > 0))
            context.newestFirmware = c.firmware;
    }
    return context;
}

FleetFlags FlagsOf(const FleetClock& clock, const FleetContext& context)
{
    FleetFlags flags;
    const auto flag = [&flags](FleetFlag bit, std::string reason) {
        flags.bits |= bit;
        flags.reasons.push_back(std::move(reason));
    };
    const std::optional<uint32_t> address = ParseIpv4(clock.address);
    if (address) {
        const auto at = context.clocksAt.find(*address);
        // The count includes this clock, so more than 1 means at least one other. Three clocks at
        // one address read "shared with 2 other clocks".
        if (at != context.clocksAt.end() && at->second > 1)
            flag(kFlagSharedAddress, "IP address " + clock.address + " shared with " + Clocks(at->second - 1));
        if ((*address & kLinkLocalMask) == kLinkLocalNetwork)
            flag(kFlagLinkLocal, "link-local address " + clock.address + " (169.254.0.0/16)");
    }

    // A clock a scan range found beyond the local segments is on no interface's network.
    if (address && clock.range.empty() && !clock.interface.empty()) {
        // Only entries with this clock's interface name and a nonzero netmask count. The clock is
        // flagged only when it lies outside all of them, and the reason names the first one's
        // network. With no such entry there is no flag.
        bool known = false;
        bool inside = false;
        const NetInterface* first = nullptr;
        for (const NetInterface& i : context.interfaces) {
            if (i.name != clock.interface || i.netmask == 0)
                continue;
            known = true;
            if (first == nullptr)
                first = &i;
            inside = inside || (*address & i.netmask) == (i.address & i.netmask);
        }
        if (known && !inside)
            flag(kFlagOutsideInterfaceNetwork, "address outside " + clock.interface + "'s network "
                                                   + NetworkText(first->address, first->netmask));
    }

    const std::optional<uint32_t> mask = ParseIpv4(clock.mask);
    const std::optional<uint32_t> gateway = ParseIpv4(clock.gateway);
    if (address && mask && gateway && *gateway != 0 && IsValidSubnetMask(*mask)
        && (*gateway & *mask) != (*address & *mask))
        flag(kFlagGatewayOutsideSubnet,
             "gateway " + clock.gateway + " outside its subnet " + NetworkText(*address, *mask));

    // Without a successful status read there is no time flag.
    if (clock.statusRead) {
        // The tolerance check is strict: an offset of ±2 passes, and -3 reads "time 3 seconds
        // behind the PC's".
        if (!clock.timeRead)
            flag(kFlagTimeOff, "time could not be read");
        else if (std::llabs(clock.offsetSeconds) > kFleetTimeToleranceSeconds)
            flag(kFlagTimeOff, "time " + Seconds(std::llabs(clock.offsetSeconds))
                                   + (clock.offsetSeconds > 0 ? " ahead of" : " behind") + " the PC's");
    }

    // A clock that has the newest version compares equal and is not flagged.
    if (!clock.firmware.empty() && !context.newestFirmware.empty()
        && CompareFirmwareVersions(clock.firmware, context.newestFirmware) < 0)
        flag(kFlagOldFirmware,
             "firmware " + clock.firmware + " older than " + context.newestFirmware + ", the newest in the table");
    return flags;
}

CalendarTime RuleDateInYear(const CalendarTime& rule, int year)
{
    constexpr int kDaysPerWeek = 7;
    // Any month outside 1 to 12 means the rule holds no date.
    if (rule.Month < 1 || rule.Month > 12)
        return rule;
    CalendarTime date = rule;
    date.Year = year;
    // Day 1 to 7 is week 1, 8 to 14 is week 2, and 29 to 35 is week 5; a Day of 0 or less is taken
    // as week 1. Day 17 gives (17-1)/7+1 = 3.
    const int week = rule.Day <= 0 ? 1 : (rule.Day - 1) / kDaysPerWeek + 1;
    // Only Year, Day and Weekday change, so the rule's time of day is kept.
    date.Day = NthWeekdayOfMonth(year, rule.Month, week, rule.Weekday);
    date.Weekday = rule.Weekday;
    return date;
}

const std::string& FirmwareOf(const DeviceRecord& record, const StatusSummary* status)
{
    // The status's version is used only when it is non-empty. The result refers into the record or
    // the status, so it is valid only while they live.
    return status && !status->record.FirmWareVer.empty() ? status->record.FirmWareVer : record.FirmWareVer;
}

FleetClock FleetClockOf(const DeviceRecord& record, const StatusSummary* status)
{
    FleetClock c;
    c.address = record.IPAddr;
    c.mask = record.SubnetMask;
    c.gateway = record.Gateway;
    c.firmware = FirmwareOf(record, status);
    c.interface = record.Interface;
    c.range = record.Range;
    // With no status, statusRead and timeRead stay false, so FlagsOf raises no time flag.
    if (status) {
        c.statusRead = true;
        c.timeRead = status->hasOffset;
        c.offsetSeconds = status->offsetSeconds;
    }
    return c;
}
