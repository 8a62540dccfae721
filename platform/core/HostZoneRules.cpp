#include "platform/core/HostZoneRules.h"

#include "protocol/TextParsers.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerDay = 86400;
constexpr int kMaxOffsetHours = 24;      // a zone offset: hh 0-24
constexpr int kMaxRuleTimeHours = 167;   // a transition time: -167 to 167 hours
constexpr int kDefaultRuleTime = 2 * kSecondsPerHour;
constexpr int kDaysPerWeek = 7;
constexpr int kLastWeek = 5;
constexpr int kDaysPerCommonYear = 365;

// A transition rule as a POSIX TZ string gives it.
struct PosixRule {
    enum class Kind {
        MonthWeekDay,  // Mm.w.d: weekday d (0 = Sunday) of week w (5 = the last) of month m
        JulianDay,     // Jn: day n of the year, 1-365, 29 February never counted
        YearDay,       // n: day n of the year, 0-365, 29 February counted
    };
    Kind kind = Kind::MonthWeekDay;
    int month = 0;
    int week = 0;
    int weekday = 0;
    int day = 0;                       // Jn and n
    int seconds = kDefaultRuleTime;    // local time of the change from the day's start
};

// Reads a POSIX TZ rule string; never looks past its end.
class TzReader {
public:
    explicit TzReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c)
    {
        if (Peek() != c || AtEnd())
            return false;
        ++pos_;
        return true;
    }

    // A zone abbreviation: three or more letters, or "<...>" of letters, digits, '+' and '-'.
    bool Name()
    {
        size_t length = 0;
        if (Take('<')) {
            while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '+' || Peek() == '-')) {
                ++pos_;
                ++length;
            }
            return Take('>') && length >= 3;
        }
        while (!AtEnd() && std::isalpha(static_cast<unsigned char>(Peek()))) {
            ++pos_;
            ++length;
        }
        return length >= 3;
    }

    // [+|-]hh[:mm[:ss]] in seconds, hours at most maxHours.
    bool Time(int maxHours, int& seconds)
    {
        int sign = 1;
        if (Take('-'))
            sign = -1;
        else
            Take('+');
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!Number(3, maxHours, hours))
            return false;
        if (Take(':')) {
            if (!Number(2, 59, minutes))
                return false;
            if (Take(':') && !Number(2, 59, secs))
                return false;
        }
        seconds = sign * (hours * kSecondsPerHour + minutes * 60 + secs);
        return true;
    }

    bool StartsTime() const
    {
        const char c = Peek();
        return c == '+' || c == '-' || std::isdigit(static_cast<unsigned char>(c));
    }

    // Mm.w.d, Jn or n, then an optional /time (hours -167 to 167).
    bool Rule(PosixRule& rule)
    {
        if (Take('M')) {
            rule.kind = PosixRule::Kind::MonthWeekDay;
            if (!Number(2, 12, rule.month) || rule.month < 1 || !Take('.'))
                return false;
            if (!Number(1, kLastWeek, rule.week) || rule.week < 1 || !Take('.'))
                return false;
            if (!Number(1, 6, rule.weekday))
                return false;
        } else if (Take('J')) {
            rule.kind = PosixRule::Kind::JulianDay;
            if (!Number(3, kDaysPerCommonYear, rule.day) || rule.day < 1)
                return false;
        } else {
            rule.kind = PosixRule::Kind::YearDay;
            if (!Number(3, kDaysPerCommonYear, rule.day))
                return false;
        }
        rule.seconds = kDefaultRuleTime;
        return !Take('/') || Time(kMaxRuleTimeHours, rule.seconds);
    }

private:
    // One to maxDigits decimal digits, value at most maxValue.
    bool Number(int maxDigits, int maxValue, int& value)
    {
        int digits = 0;
        value = 0;
        while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (Peek() - '0');
            ++pos_;
            ++digits;
        }
        return digits > 0 && value <= maxValue;
    }

    const std::string& text_;
    size_t pos_ = 0;
};

// ---- Calendar: days are Julian day numbers.

int64_t Jdn(int year, int month, int day)
{
    CalendarTime date;
    date.Year = year;
    date.Month = month;
    date.Day = day;
    return DateToJdn(date);
}

CalendarTime DateOf(int64_t jdn)
{
    CalendarTime date;
    JdnToDate(date, static_cast<uint32_t>(jdn));
    return date;
}

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The day an Mm.w.d rule names in a year.
int64_t RuleDay(const PosixRule& rule, int year)
{
    return Jdn(year, rule.month, 1) + NthWeekdayOfMonth(year, rule.month, rule.week, rule.weekday) - 1;
}

// The moment a day-of-year rule names in a year, in seconds from the start of day 0.
int64_t DayOfYearMoment(const PosixRule& rule, int year)
{
    constexpr int kFirstOfMarch = 60;  // Jn of 1 March
    int64_t day = Jdn(year, 1, 1);
    if (rule.kind == PosixRule::Kind::JulianDay)
        day += rule.day - 1 + (IsLeapYear(year) && rule.day >= kFirstOfMarch ? 1 : 0);
    else
        day += rule.day;
    return day * kSecondsPerDay + rule.seconds;
}

// The clock's rule for a moment (seconds from the start of day 0): its month, the week of
// its day (5 when no later week of the month has that weekday), weekday and time of day.
ZoneTransition TransitionOf(int64_t moment)
{
    const int64_t day = FloorDiv(moment, kSecondsPerDay);
    const int timeOfDay = static_cast<int>(moment - day * kSecondsPerDay);
    const CalendarTime date = DateOf(day);
    ZoneTransition rule;
    rule.month = date.Month;
    rule.week = date.Day + kDaysPerWeek > DaysInMonth(date.Year, date.Month) ? kLastWeek
                                                                             : (date.Day - 1) / kDaysPerWeek + 1;
    rule.weekday = WeekdayOfJdn(day);
    rule.hour = timeOfDay / kSecondsPerHour;
    rule.minute = timeOfDay / 60 % 60;
    rule.second = timeOfDay % 60;
    return rule;
}

// An Mm.w.d rule whose time lies outside the day names a moment on another day. The rule
// of month, week and weekday that names the same moment in every year, if there is one:
// checked over a whole cycle of the Gregorian calendar (400 years).
bool SameMomentEveryYear(const PosixRule& rule, ZoneTransition& out)
{
    constexpr int kFirstYear = 2000;
    constexpr int kCycleYears = 400;
    const int64_t shiftDays = FloorDiv(rule.seconds, kSecondsPerDay);
    const int timeOfDay = static_cast<int>(rule.seconds - shiftDays * kSecondsPerDay);
    int month = 0;
    int sameWeek = 0;      // the week of every day (1-4), or -1 when it changes
    bool alwaysLast = true;  // every day within its month's last seven days
    for (int year = kFirstYear; year < kFirstYear + kCycleYears; ++year) {
        const CalendarTime date = DateOf(RuleDay(rule, year) + shiftDays);
        if (month == 0)
            month = date.Month;
        if (date.Month != month)
            return false;
        const int week = (date.Day - 1) / kDaysPerWeek + 1;
        if (sameWeek == 0)
            sameWeek = week;
        else if (sameWeek != week)
            sameWeek = -1;
        alwaysLast = alwaysLast && date.Day + kDaysPerWeek > DaysInMonth(date.Year, date.Month);
    }
    const int week = sameWeek >= 1 && sameWeek < kLastWeek ? sameWeek : alwaysLast ? kLastWeek : 0;
    if (week == 0)
        return false;
    out = ZoneTransition{month, week, static_cast<int>((rule.weekday + shiftDays % kDaysPerWeek + kDaysPerWeek)
                                                       % kDaysPerWeek),
                         timeOfDay / kSecondsPerHour, timeOfDay / 60 % 60, timeOfDay % 60};
    return true;
}

// The closest rule the clock can hold for a POSIX rule (see ParsePosixTz).
ZoneTransition ClockRule(const PosixRule& rule, const CalendarTime& localNow)
{
    if (rule.kind != PosixRule::Kind::MonthWeekDay) {
        const int64_t now = Jdn(localNow.Year, localNow.Month, localNow.Day) * kSecondsPerDay
                            + localNow.Hour * kSecondsPerHour + localNow.Minute * 60 + localNow.Second;
        int64_t moment = DayOfYearMoment(rule, localNow.Year);
        if (moment < now)
            moment = DayOfYearMoment(rule, localNow.Year + 1);
        return TransitionOf(moment);
    }
    ZoneTransition out{rule.month, rule.week, rule.weekday, 0, 0, 0};
    if (rule.seconds >= 0 && rule.seconds < kSecondsPerDay) {
        out.hour = rule.seconds / kSecondsPerHour;
        out.minute = rule.seconds / 60 % 60;
        out.second = rule.seconds % 60;
        return out;
    }
    if (SameMomentEveryYear(rule, out))
        return out;
    // The rule's own day, at the second nearest to the change.
    if (rule.seconds >= kSecondsPerDay)
        out = ZoneTransition{rule.month, rule.week, rule.weekday, 23, 59, 59};
    return out;
}

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24)
           | (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16)
           | (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8)
           | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

constexpr size_t kTzifHeaderSize = 44;

// The size of the TZif data block after the header at offset at (4- or 8-byte times);
// false when no header stands there.
bool TzifBlockSize(const std::string& contents, uint64_t at, uint64_t timeSize, uint64_t& size)
{
    if (contents.size() < at + kTzifHeaderSize || contents.compare(static_cast<size_t>(at), 4, "TZif") != 0)
        return false;
    const size_t counts = static_cast<size_t>(at) + 20;
    const uint64_t utCount = BigEndian32(contents, counts);
    const uint64_t stdCount = BigEndian32(contents, counts + 4);
    const uint64_t leapCount = BigEndian32(contents, counts + 8);
    const uint64_t timeCount = BigEndian32(contents, counts + 12);
    const uint64_t typeCount = BigEndian32(contents, counts + 16);
    const uint64_t charCount = BigEndian32(contents, counts + 20);
    size = timeCount * timeSize + timeCount + typeCount * 6 + charCount + leapCount * (timeSize + 4) + stdCount
           + utCount;
    return true;
}

std::string ReadSmallFile(const std::string& path)
{
    constexpr std::streamsize kMaxZoneFileBytes = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string contents(static_cast<size_t>(kMaxZoneFileBytes), '\0');
    in.read(contents.data(), kMaxZoneFileBytes);
    contents.resize(static_cast<size_t>(in.gcount()));
    return contents;
}

// The rule in the footer of a zone file; false when the file or its footer cannot be read.
bool ZoneFromFile(const std::string& path, const CalendarTime& localNow, PosixZone& zone)
{
    const std::string rule = TzifFooterRule(ReadSmallFile(path));
    return !rule.empty() && ParsePosixTz(rule, zone, localNow);
}

std::string ZoneFilePath(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
}

// The rule of a transition at a UTC moment, in the local time in force before it.
ZoneTransition TransitionAt(const QTimeZone& zone, const QDateTime& atUtc)
{
    const QDateTime local = atUtc.addSecs(zone.offsetFromUtc(atUtc.addSecs(-1)));
    const QDate date = local.date();
    const QTime time = local.time();
    return TransitionOf(Jdn(date.year(), date.month(), date.day()) * kSecondsPerDay
                        + time.msecsSinceStartOfDay() / 1000);
}

// Offsets now and the rules of the next two transitions, from Qt's zone database.
bool ZoneFromQt(const QTimeZone& qtZone, PosixZone& zone)
{
    return ZoneFromTransitions(qtZone, QDateTime::currentDateTimeUtc(), zone);
}

// A zone read once, its daylight time running ahead of its standard time.
class FixedZoneRules final : public HostZoneRules {
public:
    explicit FixedZoneRules(PosixZone zone) : zone_(zone)
    {
        // A rule with "negative daylight saving" (winter time behind the standard name, as
        // Dublin's "IST-1GMT0,M10.5.0,M3.5.0/1") is the same zone told the other way round.
        if (zone_.hasDst && zone_.dstOffsetWest > zone_.standardOffsetWest) {
            std::swap(zone_.standardOffsetWest, zone_.dstOffsetWest);
            std::swap(zone_.start, zone_.end);
        }
    }

    bool ZoneSeconds(int& seconds) override
    {
        seconds = zone_.standardOffsetWest;
        return true;
    }

    bool DstBiasSeconds(int& seconds) override
    {
        seconds = zone_.hasDst ? zone_.dstOffsetWest - zone_.standardOffsetWest : 0;
        return true;
    }

    bool Rules(ZoneTransition& daylight, ZoneTransition& standard) override
    {
        if (!zone_.hasDst)
            return false;
        daylight = zone_.start;
        standard = zone_.end;
        return true;
    }

private:
    PosixZone zone_;
};

CalendarTime LocalNow()
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    CalendarTime out;
    out.Year = local.tm_year + 1900;
    out.Month = local.tm_mon + 1;
    out.Day = local.tm_mday;
    out.Hour = local.tm_hour;
    out.Minute = local.tm_min;
    out.Second = local.tm_sec;
    return out;
}

PosixZone SystemZone()
{
    PosixZone zone;
    const CalendarTime now = LocalNow();
    const char* tz = std::getenv("TZ");
    if (tz) {
        const std::string value(tz);
        if (value.empty())
            return zone;  // an empty TZ means UTC
        const bool fileOnly = value.front() == ':';
        const std::string name = fileOnly ? value.substr(1) : value;
        if (ZoneFromFile(ZoneFilePath(name), now, zone))
            return zone;
        if (!fileOnly && ParsePosixTz(name, zone, now))
            return zone;
        if (ZoneFromQt(QTimeZone(QByteArray::fromStdString(name)), zone))
            return zone;
        if (ZoneFromQt(QTimeZone::systemTimeZone(), zone))
            return zone;
        return PosixZone{};  // the C library treats an unknown zone as UTC
    }
    if (ZoneFromFile("/etc/localtime", now, zone))
        return zone;
    if (ZoneFromQt(QTimeZone::systemTimeZone(), zone))
        return zone;
    return PosixZone{};
}

}  // namespace

bool ParsePosixTz(const std::string& rule, PosixZone& zone, const CalendarTime& localNow)
{
    TzReader reader(rule);
    PosixZone parsed;
    int standardOffset = 0;
    if (!reader.Name() || !reader.Time(kMaxOffsetHours, standardOffset))
        return false;
    parsed.standardOffsetWest = standardOffset;
    if (reader.AtEnd()) {
        zone = parsed;
        return true;
    }
    if (!reader.Name())
        return false;
    parsed.hasDst = true;
    parsed.dstOffsetWest = standardOffset - kSecondsPerHour;  // one hour ahead unless given
    if (reader.StartsTime() && !reader.Time(kMaxOffsetHours, parsed.dstOffsetWest))
        return false;
    if (reader.AtEnd()) {
        // No rule given: the C library's default, the United States rule.
        parsed.start = ZoneTransition{3, 2, 0, 2, 0, 0};
        parsed.end = ZoneTransition{11, 1, 0, 2, 0, 0};
    } else {
        PosixRule start;
        PosixRule end;
        if (!reader.Take(',') || !reader.Rule(start) || !reader.Take(',') || !reader.Rule(end) || !reader.AtEnd())
            return false;
        parsed.start = ClockRule(start, localNow);
        parsed.end = ClockRule(end, localNow);
    }
    zone = parsed;
    return true;
}

bool ZoneFromTransitions(const QTimeZone& qtZone, const QDateTime& nowUtc, PosixZone& zone)
{
    if (!qtZone.isValid())
        return false;
    zone = PosixZone{};
    zone.standardOffsetWest = -qtZone.standardTimeOffset(nowUtc);
    if (!qtZone.hasDaylightTime() || !qtZone.hasTransitions())
        return true;
    // A zone with daylight saving changes twice within any year from now.
    const QDateTime until = nowUtc.addYears(2);
    QDateTime from = nowUtc;
    bool haveStart = false;
    bool haveEnd = false;
    for (int i = 0; i < 8 && !(haveStart && haveEnd); ++i) {
        const QTimeZone::OffsetData next = qtZone.nextTransition(from);
        if (!next.atUtc.isValid() || next.atUtc >= until)
            break;
        if (next.daylightTimeOffset != 0 && !haveStart) {
            zone.start = TransitionAt(qtZone, next.atUtc);
            zone.dstOffsetWest = -next.offsetFromUtc;
            haveStart = true;
        } else if (next.daylightTimeOffset == 0 && !haveEnd) {
            zone.end = TransitionAt(qtZone, next.atUtc);
            haveEnd = true;
        }
        from = next.atUtc;
    }
    zone.hasDst = haveStart && haveEnd;
    if (!zone.hasDst)
        zone.dstOffsetWest = 0;
    return true;
}

std::string TzifFooterRule(const std::string& contents)
{
    constexpr size_t kVersionAt = 4;
    uint64_t v1Size = 0;
    uint64_t v2Size = 0;
    if (!TzifBlockSize(contents, 0, 4, v1Size) || contents[kVersionAt] < '2')
        return {};
    const uint64_t v2HeaderAt = kTzifHeaderSize + v1Size;
    if (!TzifBlockSize(contents, v2HeaderAt, 8, v2Size))
        return {};
    const uint64_t footerAt = v2HeaderAt + kTzifHeaderSize + v2Size;
    if (footerAt >= contents.size() || contents[static_cast<size_t>(footerAt)] != '\n')
        return {};
    const size_t ruleAt = static_cast<size_t>(footerAt) + 1;
    const size_t newline = contents.find('\n', ruleAt);
    if (newline == std::string::npos)
        return {};
    return contents.substr(ruleAt, newline - ruleAt);
}

std::unique_ptr<HostZoneRules> CreateSystemZoneRules()
{
    return std::make_unique<FixedZoneRules>(SystemZone());
}
