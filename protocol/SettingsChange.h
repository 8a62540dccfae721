#pragma once

#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"
#include "protocol/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// A change of a clock's settings, and the full ClockCommand that makes it after a status read,
// keeping what the change leaves out as the clock has it. Pure functions, no widgets.

// Settings a ClockCommand changes; what is not given stays the clock's own.
struct ClockSettingsChange {
    enum class TimeSource { Clock, Host, Given };
    TimeSource time = TimeSource::Clock;
    CalendarTime givenTime;                 // TimeSource::Given: local time to set
    bool zoneFromHost = false;               // the PC's UTC offset, as Use Host TZ takes it
    std::optional<int32_t> zoneSecondsEast;  // UTC offset, seconds east
    bool dstFromHost = false;
    bool dstOff = false;
    std::optional<std::pair<CalendarTime, CalendarTime>> dstRules;  // begin, end
    // With dstRules: the daylight shift in seconds (> 0); without, the clock's own, or an hour
    // when it has none.
    std::optional<int32_t> dstShiftSeconds;
    std::optional<std::string> ntpServer;  // empty: NTP off
    std::optional<bool> ntpUpdate;         // NTP on or off, after ntpServer; the server stays
    std::optional<int> ntpHours;
    std::optional<int> format;     // Format12 / Format24
    std::optional<int> colon;      // ColonOff / ColonOn / ColonFlash
    std::optional<int> intensity;  // 0 = Dim, 1-15, 16 = Auto
};

// The ClockCommand the monitor's Set Clock sends after a status read of the clock, with the
// change applied: the values shown in the monitor's form, as its command takes them.
// hostZone: the PC's zone (seconds west, its DST rules); hostNow: the PC's local time;
// elapsedSeconds: since the status was read (the clock's time moves on by it).
ClockCommandValues CommandForChange(const StatusRecord& status, const ClockSettingsChange& change,
                                    const TimeZoneRecord& hostZone, const CalendarTime& hostNow,
                                    int64_t elapsedSeconds);
