#pragma once

#include "protocol/Types.h"

#include <memory>
#include <string>

class QDateTime;
class QTimeZone;

// One daylight-saving transition as a rule: month 1-12, week of the month 1-5 (5 = the
// last), weekday 0 = Sunday, and the local time of day of the change.
struct ZoneTransition {
    int month = 0;
    int week = 0;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const ZoneTransition&) const = default;
};

// The host's time zone: offset, daylight bias and transition rules.
class HostZoneRules {
public:
    virtual ~HostZoneRules() = default;
    // Standard offset in seconds west of UTC (New York: 18000).
    virtual bool ZoneSeconds(int& seconds) = 0;
    // Daylight bias in seconds: daylight offset west minus standard offset west (New York:
    // -3600); callers negate a negative value. 0 for a zone without daylight saving.
    virtual bool DstBiasSeconds(int& seconds) = 0;
    // True and fills both rules when the zone observes daylight saving ("unknown" = false).
    virtual bool Rules(ZoneTransition& daylight, ZoneTransition& standard) = 0;
};

// The rules from $TZ, or from the POSIX rule in the footer of the TZif file behind
// /etc/localtime (e.g. "EST5EDT,M3.2.0,M11.1.0"); Qt's QTimeZone as a fallback.
std::unique_ptr<HostZoneRules> CreateSystemZoneRules();

// A zone read from a POSIX TZ rule string ("EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", "UTC0").
struct PosixZone {
    int standardOffsetWest = 0;  // seconds west of UTC
    bool hasDst = false;
    int dstOffsetWest = 0;       // seconds west of UTC while daylight time is in force
    ZoneTransition start;        // into daylight time (local standard time of day)
    ZoneTransition end;          // back to standard time (local daylight time of day)
};
// A transition that a rule of month, week and weekday cannot say exactly becomes the
// closest one it can:
//  - Mm.w.d with a time outside the day (below 0 or 24 h and more, up to 167 h either way):
//    the rule that gives the same moment in every year when there is one; else the same
//    month, week and weekday at 00:00:00 for a time below 0 and at 23:59:59 for 24 h and
//    more, which keeps the change on the rule's own day in every year;
//  - Jn and n (a day of the year, which falls on any weekday): the next such transition
//    after localNow, as its month, the week of its day (5 within the month's last seven
//    days), its weekday and its time of day.
// localNow: the local date and time (Year in full, Month 1-12) the rule is read at.
// False for a string this parser cannot read.
bool ParsePosixTz(const std::string& rule, PosixZone& zone, const CalendarTime& localNow);
// The zone as a time-zone database gives it at nowUtc: the standard offset then, and the
// rules of the next transition into daylight time and of the next one back after nowUtc.
// False for an invalid zone.
bool ZoneFromTransitions(const QTimeZone& zone, const QDateTime& nowUtc, PosixZone& out);
// The footer rule of a TZif (version 2+) file's contents; empty when absent.
std::string TzifFooterRule(const std::string& contents);
