/*
 * Proleptic Gregorian conversions between dates and days since 1970, plus fakes for the clock,
 * host and zone services. FixedClock keeps a seconds count and a broken-down local time, which Set
 * and Advance recompute together through BreakDown so weekday and day of year stay consistent. The
 * fakes return their preset public values, and a fail flag makes a call fail, so tests can drive
 * each error path.
 */
#include "tests/support/CoreTestServices.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // Years start in March, so February, with its leap day, is the last month. Eras of 400 years
    // hold 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01; for example,
    // 2000-03-01 gives era 5, day of era 0, and 5*146097-719468 = 11017.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    // Rounds toward minus infinity for days before the year 0 epoch.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

constexpr int64_t kSecondsPerDay = 86400;

CalendarTime BreakDown(int64_t seconds, int32_t dstFlag)
{
    // Floors division for times before 1970; for example, -1 gives day -1 and rest 86399, which is
    // 1969-12-31 23:59:59.
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    CalendarTime t;
    int64_t year = 0;
    CivilFromDays(days, year, t.Month, t.Day);
    t.Year = static_cast<int32_t>(year);
    t.Hour = static_cast<int32_t>(rest / 3600);
    t.Minute = static_cast<int32_t>(rest / 60 % 60);
    t.Second = static_cast<int32_t>(rest % 60);
    // Sunday is 0 and day 0 gives 4. Adding 11 keeps the sum positive for negative days; for
    // example, day -1 gives 3, a Wednesday.
    t.Weekday = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Counts from 0 on January 1.
    t.YearDay = static_cast<int32_t>(days - DaysFromCivil(year, 1, 1));
    t.DstFlag = dstFlag;
    return t;
}

}  // namespace

FixedClock::FixedClock()
{
    CalendarTime start;
    start.Year = 2015;
    start.Month = 4;
    start.Day = 21;
    start.Hour = 12;
    // Fields not set here keep CalendarTime's defaults.
    Set(start);
}

bool FixedClock::LocalNow(CalendarTime& out)
{
    if (failLocal)
        return false;
    out = local;
    return true;
}

void FixedClock::Set(const CalendarTime& time)
{
    seconds = DaysFromCivil(time.Year, time.Month, time.Day) * kSecondsPerDay + time.Hour * 3600
              + time.Minute * 60 + time.Second;
    // Weekday and YearDay of the given time are ignored and recomputed; only DstFlag is carried
    // over.
    local = BreakDown(seconds, time.DstFlag);
}

void FixedClock::Advance(int64_t delta)
{
    seconds += delta;
    // The DST flag stays as it was; Advance never changes it, even across a transition.
    local = BreakDown(seconds, local.DstFlag);
}

bool FakeHostInfo::StartSocketLayer()
{
    // Counts every attempt, including the ones failStart makes fail.
    ++starts;
    return !failStart;
}

bool FakeHostInfo::HostName(std::string& out)
{
    if (failName)
        return false;
    out = name;
    return true;
}

bool FakeHostInfo::Ipv4Addresses(const std::string& host, std::vector<uint32_t>& out)
{
    // Each host is recorded before the failure check, so tests can also see lookups that failed.
    lookedUp.push_back(host);
    if (failLookup)
        return false;
    out = addresses;
    return true;
}

bool FakeHostInfo::Ipv4Interfaces(std::vector<NetInterface>& out)
{
    if (failInterfaces)
        return false;
    // Lets a test use the real interface list while the other calls stay fake.
    if (systemInterfaces)
        return ListIpv4Interfaces(out);
    out = interfaces;
    return true;
}

bool FakeZoneRules::ZoneSeconds(int& out)
{
    if (failZone)
        return false;
    out = zoneSeconds;
    return true;
}

bool FakeZoneRules::DstBiasSeconds(int& out)
{
    if (failBias)
        return false;
    out = dstBiasSeconds;
    return true;
}

bool FakeZoneRules::Rules(ZoneTransition& daylightOut, ZoneTransition& standardOut)
{
    // Without rules, both out parameters are left untouched.
    if (!hasRules)
        return false;
    daylightOut = daylight;
    standardOut = standard;
    return true;
}
