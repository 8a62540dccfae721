#pragma once

#include <memory>
#include <string>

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
// False for a rule this parser cannot read (Julian-day rules "Jn"/"n" included).
bool ParsePosixTz(const std::string& rule, PosixZone& zone);
// The footer rule of a TZif (version 2+) file's contents; empty when absent.
std::string TzifFooterRule(const std::string& contents);
