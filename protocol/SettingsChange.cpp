/*
 * Builds the values of a ClockCommand for a settings change. It starts from what the monitor's
 * form shows after the status read and lays each given field of the change over them. Zone,
 * daylight saving, NTP and time are each taken from the host, from a given value or from the
 * clock. The zone and NTP texts are cut to the command's widths at the end.
 */
#include "protocol/SettingsChange.h"

#include "protocol/TextParsers.h"

namespace {

std::string Cut(const std::string& text, int limit)
{
    return text.size() > static_cast<size_t>(limit) ? text.substr(0, static_cast<size_t>(limit)) : text;
}

}  // namespace

ClockCommandValues CommandForChange(const StatusRecord& status, const ClockSettingsChange& change,
                                    const TimeZoneRecord& hostZone, const CalendarTime& hostNow,
                                    int64_t elapsedSeconds)
{
    // What the monitor's form holds after its status read.
    const StatusUpdate u = ComputeStatusUpdate(status, hostNow.Year);
    ClockCommandValues v = CommandValuesOf(u);
    v.intensityLevel = change.intensity.value_or(v.intensityLevel);
    v.colon = change.colon.value_or(v.colon);
    v.format = change.format.value_or(v.format);

    // ZoneSeconds holds the size of the offset and the sign is carried apart; a given east offset
    // of -18000 becomes UtcMinus with 18000.
    TimeZoneRecord zone = u.clockZone;
    int sign = u.utcSign;
    if (change.zoneFromHost) {
        // zoneFromHost wins when both it and zoneSecondsEast are given.
        ClockOffsetFromHost(hostZone.ZoneSeconds, zone.ZoneSeconds, sign);
    } else if (change.zoneSecondsEast) {
        const int32_t east = *change.zoneSecondsEast;
        sign = east < 0 ? UtcMinus : UtcPlus;
        zone.ZoneSeconds = east < 0 ? -east : east;
    }
    // Daylight precedence is host, then off, then rules. Off clears the bias and both dates
    // together.
    if (change.dstFromHost) {
        zone.DstBiasSeconds = hostZone.DstBiasSeconds;
        zone.DstBegin = hostZone.DstBegin;
        zone.DstEnd = hostZone.DstEnd;
    } else if (change.dstOff) {
        zone.DstBiasSeconds = 0;
        zone.DstBegin = CalendarTime{};
        zone.DstEnd = CalendarTime{};
    } else if (change.dstRules) {
        constexpr int32_t kDefaultShiftSeconds = 3600;
        // The shift is the one given; otherwise the clock's own nonzero bias is kept; otherwise it
        // is 3600.
        if (change.dstShiftSeconds)
            zone.DstBiasSeconds = *change.dstShiftSeconds;
        else if (zone.DstBiasSeconds == 0)
            zone.DstBiasSeconds = kDefaultShiftSeconds;
        zone.DstBegin = change.dstRules->first;
        zone.DstEnd = change.dstRules->second;
    }
    const ZoneTexts texts = FormatClockZone(zone);
    v.utcSign = sign;
    v.utcHours = Cut(texts.utcHours, kCommandUtcChars);
    v.utcMinutes = Cut(texts.utcMinutes, kCommandUtcChars);
    v.dstHours = Cut(texts.dstHours, kCommandUtcChars);
    v.dstMinutes = Cut(texts.dstMinutes, kCommandUtcChars);
    v.dstBegin = zone.DstBegin;
    v.dstEnd = zone.DstEnd;

    if (change.ntpServer) {
        // A non-empty server turns NTP on and replaces the server. An empty one turns NTP off and
        // leaves the previous server text in place.
        v.ntpUpdate = !change.ntpServer->empty();
        if (v.ntpUpdate)
            v.ntpServer = *change.ntpServer;
    }
    // This comes after ntpServer so that it decides on or off: server "x" with ntpUpdate false
    // stores "x" but keeps NTP off.
    if (change.ntpUpdate)
        v.ntpUpdate = *change.ntpUpdate;
    if (change.ntpHours)
        v.ntpInterval = std::to_string(*change.ntpHours);
    // The cuts run after the overrides, so over-long values read from the clock are cut as well.
    v.ntpInterval = Cut(v.ntpInterval, kCommandNtpIntervalChars);
    v.ntpServer = Cut(v.ntpServer, kCommandNtpServerChars);
    v.ntpEpoch = Cut(v.ntpEpoch, kCommandNtpEpochChars);

    switch (change.time) {
    case ClockSettingsChange::TimeSource::Host:
        v.time = hostNow;
        break;
    case ClockSettingsChange::TimeSource::Given:
        v.time = change.givenTime;
        break;
    // Going through seconds and back lets elapsedSeconds carry across minutes, hours and dates.
    case ClockSettingsChange::TimeSource::Clock:
        // The clock's own time as read, moved on by the time since; the PC's when unreadable.
        if (const std::optional<CalendarTime> clock = ClockTimeOf(status))
            v.time = CalendarFromSeconds(CalendarSeconds(*clock) + elapsedSeconds);
        else
            v.time = hostNow;
        break;
    }
    return v;
}
