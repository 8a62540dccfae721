/*
 * Reads the PC's zone offset, daylight bias and daylight-saving transitions through the zone
 * service into a TimeZoneRecord. A failed offset or bias read sets its flag and keeps 0. Rules are
 * filled only when the host gives both transitions.
 */
#include "client/HostZone.h"

#include "platform/core/HostClock.h"
#include "platform/core/HostZoneRules.h"

namespace {

// A DST rule from a host transition: Day codes the week of the month.
void ApplyTransition(CalendarTime& rule, const ZoneTransition& transition)
{
    rule.Month = transition.month;
    rule.Weekday = transition.weekday;
    // Week 0 and week 1 both give weekday+1. Week 3 with weekday 2 gives 14+2+1 = 17, which
    // RuleDateInYear reads back as week 3.
    rule.Day = transition.week == 0 ? transition.weekday + 1 : 7 * (transition.week - 1) + transition.weekday + 1;
    rule.Hour = transition.hour;
    rule.Minute = transition.minute;
    rule.Second = transition.second;
}

}  // namespace

HostZoneReading ReadHostZone(CoreServices services)
{
    HostZoneReading reading;
    HostZoneRules& zone = services.zone;
    int seconds = 0;
    if (!zone.ZoneSeconds(seconds)) {
        reading.zoneFailed = true;
        seconds = 0;
    }
    reading.zone.ZoneSeconds = seconds;
    int bias = 0;
    if (!zone.DstBiasSeconds(bias)) {
        reading.biasFailed = true;
        bias = 0;
    }
    // The bias is stored by magnitude, so -3600 and 3600 both keep 3600.
    reading.zone.DstBiasSeconds = bias < 0 ? -bias : bias;

    ZoneTransition daylight;
    ZoneTransition standard;
    if (zone.Rules(daylight, standard)) {
        CalendarTime begin;
        services.clock.LocalNow(begin);
        // A year counted from 1900 is made a full year.
        if (begin.Year <= 1900)
            begin.Year += 1900;
        ApplyTransition(begin, daylight);
        CalendarTime end;
        // End gets begin's year; its other date fields keep their defaults.
        end.Year = begin.Year;
        ApplyTransition(end, standard);
        reading.zone.DstBegin = begin;
        reading.zone.DstEnd = end;
    }
    return reading;
}
