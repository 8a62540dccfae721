/*
 * Decides which settings a site policy wants of a clock and compares them with a status read.
 * SettingsFor starts from the site settings and overrides them field by field with those of the
 * first group that names the clock. PlanForClock compares each wanted field with the status as
 * ComputeStatusUpdate presents it, in a fixed order. A differing setting other than firmware
 * yields one ClockSettingsChange; firmware that is unknown or below the minimum adds a difference
 * and asks for the image to be loaded.
 */
#include "protocol/SitePolicy.h"

#include "protocol/ClockCommand.h"
#include "protocol/FirmwareVersion.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerMinute = 60;

// "01:00" of a daylight shift.
std::string ShiftText(int32_t seconds)
{
    // 5400 seconds gives "01:30".
    return Format("%02d:%02d", seconds / kSecondsPerHour, seconds % kSecondsPerHour / kSecondsPerMinute);
}

// "off", or the rules "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss" of a zone with daylight saving.
std::string DstText(const TimeZoneRecord& zone)
{
    if (zone.DstBiasSeconds == 0)
        return "off";
    // A bias of 0 reads as "off" whatever the rule dates are, so two zones without a shift compare
    // equal.
    return DstRuleText(zone.DstBegin) + "," + DstRuleText(zone.DstEnd);
}

const char* FormatName(int format)
{
    // Every value other than Format12 shows as "24".
    return format == Format12 ? "12" : "24";
}

// Host names compare in any case.
bool SameServer(const std::string& a, const std::string& b)
{
    // The four-iterator equal returns false when the lengths differ. The cast to unsigned char
    // keeps tolower defined for bytes above 127.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

template <typename T>
void Override(std::optional<T>& field, const std::optional<T>& with)
{
    // An absent value leaves the field alone; a present one replaces it whole, so a group's dst
    // replaces the site's shift too.
    if (with)
        field = with;
}

// The change that sets every setting the policy gives; the clock's time stays its own.
ClockSettingsChange ChangeFor(const PolicySettings& wants)
{
    // time stays TimeSource::Clock, so the clock keeps its own time.
    ClockSettingsChange c;
    c.zoneFromHost = wants.zoneFromHost;
    // With neither zone field set, the change leaves the clock's zone as it is.
    if (!wants.zoneFromHost)
        c.zoneSecondsEast = wants.zoneSecondsEast;
    if (wants.dst) {
        switch (wants.dst->kind) {
        case PolicyDst::Kind::Host:
            c.dstFromHost = true;
            break;
        case PolicyDst::Kind::Off:
            c.dstOff = true;
            break;
        case PolicyDst::Kind::Rules:
            c.dstRules = wants.dst->rules;
            c.dstShiftSeconds = wants.dst->shiftSeconds;
            break;
        }
    }
    if (wants.ntpServer)
        c.ntpServer = *wants.ntpServer;
    // CommandForChange applies ntpUpdate after ntpServer, so the policy's on or off wins over what
    // the server implies.
    c.ntpUpdate = wants.ntp;
    c.ntpHours = wants.ntpHours;
    c.format = wants.format;
    c.colon = wants.colon;
    c.intensity = wants.intensity;
    return c;
}

}  // namespace

bool GroupNames(const PolicyGroup& group, const DeviceRecord& clock)
{
    for (const std::string& name : group.names) {
        // Flags 0 match the whole DevName, case-sensitively. Names are tried first, then MACs,
        // then ranges; the first hit wins.
        if (fnmatch(name.c_str(), clock.DevName.c_str(), 0) == 0)
            return true;
    }
    // Group MACs are compared with the canonical form; a MAC that canonicalizes to empty never
    // matches.
    const std::string mac = CanonicalMac(clock.MacAddr);
    if (!mac.empty() && std::find(group.macs.begin(), group.macs.end(), mac) != group.macs.end())
        return true;
    // A clock whose IPAddr does not parse matches no range.
    if (const std::optional<uint32_t> address = ParseIpv4(clock.IPAddr)) {
        for (const ScanRange& range : group.ranges) {
            if (range.Holds(*address))
                return true;
        }
    }
    return false;
}

std::optional<size_t> GroupOf(const SitePolicy& policy, const DeviceRecord& clock)
{
    for (size_t i = 0; i < policy.groups.size(); ++i) {
        if (GroupNames(policy.groups[i], clock))
            return i;
    }
    return std::nullopt;
}

PolicySettings SettingsFor(const SitePolicy& policy, const DeviceRecord& clock)
{
    PolicySettings s = policy.site;
    const std::optional<size_t> group = GroupOf(policy, clock);
    if (!group)
        return s;
    const PolicySettings& g = policy.groups[*group].settings;
    // The zone moves as a unit: with the site on zoneFromHost and a group at 3600 east, the result
    // is zoneFromHost false with 3600.
    if (g.HasZone()) {
        s.zoneFromHost = g.zoneFromHost;
        s.zoneSecondsEast = g.zoneSecondsEast;
    }
    Override(s.dst, g.dst);
    Override(s.ntp, g.ntp);
    Override(s.ntpServer, g.ntpServer);
    Override(s.ntpHours, g.ntpHours);
    Override(s.format, g.format);
    Override(s.colon, g.colon);
    Override(s.intensity, g.intensity);
    Override(s.firmware, g.firmware);
    return s;
}

PolicyPlan PlanForClock(const StatusRecord& status, const PolicySettings& wants, const TimeZoneRecord& hostZone,
                        int32_t currentYear)
{
    const StatusUpdate u = ComputeStatusUpdate(status, currentYear);
    PolicyPlan plan;
    const auto differ = [&plan](const char* field, std::string has, std::string want) {
        plan.differences.push_back({field, std::move(has), std::move(want)});
    };

    if (wants.HasZone()) {
        // The clock's magnitude and sign become signed seconds east. The host's ZoneSeconds are
        // west, so west 18000 becomes -18000, shown as UTC-05:00.
        const int32_t has = u.utcSign == UtcPlus ? u.clockZone.ZoneSeconds : -u.clockZone.ZoneSeconds;
        const int32_t want = wants.zoneFromHost ? -hostZone.ZoneSeconds : *wants.zoneSecondsEast;
        if (has != want)
            differ(kPolicyFieldZone, UtcOffsetText(has), UtcOffsetText(want));
    }
    if (wants.dst) {
        TimeZoneRecord want;
        std::optional<int32_t> wantShift;
        switch (wants.dst->kind) {
        case PolicyDst::Kind::Host:
            want = hostZone;
            // A host without daylight saving sets no shift, so only the DstText is compared.
            if (want.DstBiasSeconds != 0)
                wantShift = want.DstBiasSeconds;
            break;
        case PolicyDst::Kind::Off:
            break;
        // value_or(1) only keeps DstText from reading "off"; the bias itself is compared below,
        // and only when a shift is given.
        case PolicyDst::Kind::Rules:
            want.DstBegin = wants.dst->rules.first;
            want.DstEnd = wants.dst->rules.second;
            // Any shift will do unless one is given; the rules alone mean daylight saving is on.
            want.DstBiasSeconds = wants.dst->shiftSeconds.value_or(1);
            wantShift = wants.dst->shiftSeconds;
            break;
        }
        const std::string has = DstText(u.clockZone);
        const std::string wanted = DstText(want);
        if (has != wanted)
            differ(kPolicyFieldDst, has, wanted);
        if (wantShift && u.clockZone.DstBiasSeconds != *wantShift)
            differ(kPolicyFieldDstShift, ShiftText(u.clockZone.DstBiasSeconds), ShiftText(*wantShift));
    }
    if (wants.ntp && u.ntpUpdate != *wants.ntp)
        differ(kPolicyFieldNtp, u.ntpUpdate ? "on" : "off", *wants.ntp ? "on" : "off");
    if (wants.ntpServer && !SameServer(u.ntpServer, *wants.ntpServer))
        differ(kPolicyFieldNtpServer, u.ntpServer, *wants.ntpServer);
    // The interval is compared as the number ParseDecimal reads; an empty interval always counts
    // as a difference.
    if (wants.ntpHours && (u.ntpInterval.empty() || ParseDecimal(u.ntpInterval.c_str()) != *wants.ntpHours))
        differ(kPolicyFieldNtpInterval, u.ntpInterval, std::to_string(*wants.ntpHours));
    if (wants.format && u.format != *wants.format)
        differ(kPolicyFieldFormat, FormatName(u.format), FormatName(*wants.format));
    if (wants.colon && u.colon != *wants.colon)
        differ(kPolicyFieldColon, ColonName(u.colon), ColonName(*wants.colon));
    if (wants.intensity && u.intensityLevel != *wants.intensity)
        differ(kPolicyFieldIntensity, IntensityName(u.intensityLevel), IntensityName(*wants.intensity));

    // command is decided before the firmware check, so old firmware alone never sets it. change
    // carries every wanted field, not only the differing ones.
    plan.command = !plan.differences.empty();
    if (plan.command)
        plan.change = ChangeFor(wants);

    if (wants.firmware
        && (status.FirmWareVer.empty() || CompareFirmwareVersions(status.FirmWareVer, wants.firmware->minimum) < 0)) {
        differ(kPolicyFieldFirmware, status.FirmWareVer, ">= " + wants.firmware->minimum);
        plan.loadFirmware = true;
        plan.image = wants.firmware->image;
    }
    return plan;
}
