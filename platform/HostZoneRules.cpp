#include "platform/HostZoneRules.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerDay = 86400;
constexpr int kMaxOffsetHours = 24;      // a zone offset: hh 0-24
constexpr int kMaxRuleTimeHours = 167;   // a transition time: -167 to 167 hours
constexpr int kDefaultRuleTime = 2 * kSecondsPerHour;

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

    // Mm.w.d[/time]; Julian-day forms cannot be held by a ZoneTransition.
    bool Rule(ZoneTransition& rule)
    {
        if (!Take('M'))
            return false;
        if (!Number(2, 12, rule.month) || rule.month < 1 || !Take('.'))
            return false;
        if (!Number(1, 5, rule.week) || rule.week < 1 || !Take('.'))
            return false;
        if (!Number(1, 6, rule.weekday))
            return false;
        int time = kDefaultRuleTime;
        if (Take('/') && !Time(kMaxRuleTimeHours, time))
            return false;
        // A time outside the day (e.g. "/-1" or "/25") moves the change to another weekday,
        // which month, week and weekday cannot express.
        if (time < 0 || time >= kSecondsPerDay)
            return false;
        rule.hour = time / kSecondsPerHour;
        rule.minute = time / 60 % 60;
        rule.second = time % 60;
        return true;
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
bool ZoneFromFile(const std::string& path, PosixZone& zone)
{
    const std::string rule = TzifFooterRule(ReadSmallFile(path));
    return !rule.empty() && ParsePosixTz(rule, zone);
}

std::string ZoneFilePath(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
}

// A transition as month, week (5 = last), weekday and time of the local date-time given.
ZoneTransition TransitionAt(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    ZoneTransition rule;
    rule.month = date.month();
    rule.week = date.day() + 7 > date.daysInMonth() ? 5 : (date.day() - 1) / 7 + 1;
    rule.weekday = date.dayOfWeek() % 7;
    rule.hour = time.hour();
    rule.minute = time.minute();
    rule.second = time.second();
    return rule;
}

// Offsets now and this year's two transitions, from Qt's zone database.
bool ZoneFromQt(const QTimeZone& qtZone, PosixZone& zone)
{
    if (!qtZone.isValid())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    zone = PosixZone{};
    zone.standardOffsetWest = -qtZone.standardTimeOffset(now);
    if (!qtZone.hasDaylightTime() || !qtZone.hasTransitions())
        return true;
    const int year = now.date().year();
    QDateTime from(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime yearEnd(QDate(year + 1, 1, 1), QTime(0, 0), QTimeZone::utc());
    bool haveStart = false;
    bool haveEnd = false;
    for (int i = 0; i < 8 && !(haveStart && haveEnd); ++i) {
        const QTimeZone::OffsetData next = qtZone.nextTransition(from);
        if (!next.atUtc.isValid() || next.atUtc >= yearEnd)
            break;
        const QDateTime before = next.atUtc.addSecs(-1);
        if (next.daylightTimeOffset != 0 && !haveStart) {
            zone.start = TransitionAt(next.atUtc.addSecs(qtZone.offsetFromUtc(before)));
            zone.dstOffsetWest = -next.offsetFromUtc;
            haveStart = true;
        } else if (next.daylightTimeOffset == 0 && !haveEnd) {
            zone.end = TransitionAt(next.atUtc.addSecs(qtZone.offsetFromUtc(before)));
            haveEnd = true;
        }
        from = next.atUtc;
    }
    zone.hasDst = haveStart && haveEnd;
    if (!zone.hasDst)
        zone.dstOffsetWest = 0;
    return true;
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

PosixZone SystemZone()
{
    PosixZone zone;
    const char* tz = std::getenv("TZ");
    if (tz) {
        const std::string value(tz);
        if (value.empty())
            return zone;  // an empty TZ means UTC
        const bool fileOnly = value.front() == ':';
        const std::string name = fileOnly ? value.substr(1) : value;
        if (ZoneFromFile(ZoneFilePath(name), zone))
            return zone;
        if (!fileOnly && ParsePosixTz(name, zone))
            return zone;
        if (ZoneFromQt(QTimeZone(QByteArray::fromStdString(name)), zone))
            return zone;
        if (ZoneFromQt(QTimeZone::systemTimeZone(), zone))
            return zone;
        return PosixZone{};  // the C library treats an unknown zone as UTC
    }
    if (ZoneFromFile("/etc/localtime", zone))
        return zone;
    if (ZoneFromQt(QTimeZone::systemTimeZone(), zone))
        return zone;
    return PosixZone{};
}

}  // namespace

bool ParsePosixTz(const std::string& rule, PosixZone& zone)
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
    } else if (!reader.Take(',') || !reader.Rule(parsed.start) || !reader.Take(',') || !reader.Rule(parsed.end)
               || !reader.AtEnd()) {
        return false;
    }
    zone = parsed;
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
