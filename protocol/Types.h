#pragma once

#include <cstdint>

// Broken-down date and time. Month counts 1-12 and Year is the full year (whoever fills
// one from the platform's broken-down time adds 1 to the month and 1900 to a year <= 1900).
// As a daylight-saving rule, Day codes the week of the month: week = (Day - 1) / 7 + 1.
struct CalendarTime {
    int32_t Second = 0;
    int32_t Minute = 0;
    int32_t Hour = 0;
    int32_t Day = 0;      // day of the month, 1-31 (or the week code of a rule)
    int32_t Month = 0;    // 1-12
    int32_t Year = 0;     // full year
    int32_t Weekday = 0;  // 0 = Sunday .. 6 = Saturday
    int32_t YearDay = 0;
    int32_t DstFlag = 0;

    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// A time zone with its daylight-saving rules.
struct TimeZoneRecord {
    int32_t ZoneSeconds = 0;     // host: seconds west of UTC (negative east); clock: magnitude
    int32_t DstBiasSeconds = 0;  // daylight shift in seconds, never negative; 0 = no DST
    CalendarTime DstBegin;       // rule of the transition into daylight time
    CalendarTime DstEnd;         // rule of the transition back to standard time

    friend bool operator==(const TimeZoneRecord&, const TimeZoneRecord&) = default;
};

// Results of operations: 0 for success, 65535 for failure.
inline constexpr unsigned kResultOk = 0;
inline constexpr unsigned kResultFail = 0xFFFF;

// Results of sending a packet on a TCP channel.
enum SendResult : unsigned {
    WouldBlock = 1,
    Sent = 0xF00,
    SendFailed = 0xFF0,
};
