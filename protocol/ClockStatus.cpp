/*
 * Builds the ClockQuery packet, recognises a complete ClockStatus reply, and turns its tag values
 * into the values and texts the monitor's form shows. CheckStatusComplete decides when the
 * buffered bytes hold a whole packet. ExtractStatusRecord then copies every known tag into a
 * StatusRecord through the kStatusTags table. ComputeStatusUpdate converts that record into
 * display settings, a clock time text, a time zone with DST rules, and NTP and battery texts.
 * FormatClockZone and the name functions turn a zone or setting back into form text. The functions
 * share only the constant tables and keep no state.
 */
#include "protocol/ClockStatus.h"

#include "protocol/FormatText.h"
#include "protocol/Settings.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
// Upper bounds ParseRule accepts for the week and weekday fields of a DST rule; 0 is accepted for
// each.
constexpr int kLastWeekOfMonth = 5;
constexpr int kLastWeekday = 6;
constexpr int kLastMonth = 12;

// BuildClockQuery copies only these opening parts; CloseTag adds the matching close tags.
constexpr const char* kClockQueryHead = "<XML>\n";
constexpr const char* kClockQueryType = "<PacketType>ClockQuery";
constexpr const char* kDefaultEpoch = "1/01/1990";

// Tags of a ClockStatus in the order they are read.
struct StatusTag {
    const char* openTag;
    std::string StatusRecord::*field;
};

// Drives ExtractStatusRecord: each entry pairs an open tag with the StatusRecord member that
// receives its value, and each of the 19 string members appears exactly once.
constexpr std::array<StatusTag, 19> kStatusTags{{
    {"<Intensity>", &StatusRecord::Intensity},
    {"<cIntensity>", &StatusRecord::cIntensity},
    {"<Colon>", &StatusRecord::Colon},
    {"<Format>", &StatusRecord::Format},
    {"<Time>", &StatusRecord::Time},
    {"<TZ>", &StatusRecord::TZ},
    {"<DSTOF>", &StatusRecord::DSTOF},
    {"<DSTBE>", &StatusRecord::DSTBE},
    {"<Date>", &StatusRecord::Date},
    {"<Ambient>", &StatusRecord::Ambient},
    {"<Battery>", &StatusRecord::Battery},
    {"<NTPUpdate>", &StatusRecord::NTPUpdate},
    {"<NTPInterval>", &StatusRecord::NTPInterval},
    {"<NTPIP>", &StatusRecord::NTPIP},
    {"<NTPURL>", &StatusRecord::NTPURL},
    {"<NTPEpoch>", &StatusRecord::NTPEpoch},
    {"<__DATE__>", &StatusRecord::BuildDate},
    {"<__TIME__>", &StatusRecord::BuildTime},
    {"<FirmWareVer>", &StatusRecord::FirmWareVer},
}};

// Index 0 is a placeholder so that a month number indexes the table directly; every name is padded
// to nine characters.
constexpr std::array<const char*, 13> kMonthNames{
    "???      ", "January  ", "February ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December ",
};

constexpr std::array<const char*, 7> kWeekdayNames{
    "Sunday   ", "Monday   ", "Tuesday  ", "Wednesday", "Thursday ", "Friday   ", "Saturday ",
};

constexpr const char* kUnknownName = "???      ";

// ParseDecimal reads a number but does not move the caller's pointer, so ParseRule advances past
// the digits here.
const char* SkipDigits(const char* p)
{
    while (IsDigit(*p))
        ++p;
    return p;
}

// HH * 3600 + MM * 60 from the last four digits of text.
int32_t HoursMinutesSeconds(const std::string& text)
{
    // Only the last four digits count, so a field ending in "0530" gives 5 * 3600 + 30 * 60 =
    // 19800.
    char field[4];
    RightAlignDigits(text.c_str(), static_cast<unsigned>(text.size()), field, sizeof field);
    return TwoDigits(field) * kSecondsPerHour + TwoDigits(field + 2) * kSecondsPerMinute;
}

// One rule "Mm.w.d/hh:mm:ss" at p (just past its "M"); p ends behind the time's run.
bool ParseRule(const char*& p, CalendarTime& rule)
{
    const int32_t month = ParseDecimal(p);
    p = SkipDigits(p);
    if (month < 0 || month > kLastMonth)
        return false;
    rule.Month = month;

    if (*p != '.')
        return false;
    ++p;
    const int32_t week = ParseDecimal(p);
    p = SkipDigits(p);
    if (week < 0 || week > kLastWeekOfMonth)
        return false;
    rule.Day = week;

    if (*p != '.')
        return false;
    ++p;
    const int32_t weekday = ParseDecimal(p);
    p = SkipDigits(p);
    if (weekday < 0 || weekday > kLastWeekday)
        return false;
    rule.Weekday = weekday;
    // A week of 0 leaves Day at 0; otherwise week 2 with weekday 0 gives 7 * 2 + 0 - 6 = 8, and
    // FormatClockZone inverts this formula.
    if (week != 0)
        rule.Day = 7 * week + weekday - 6;

    if (*p != '/')
        return false;
    ++p;
    // Takes the digits and colons of the time, then right-aligns their last six digits into a
    // terminated HHMMSS field for ParseTime.
    const char* run = p;
    while (IsDigit(*p) || *p == ':')
        ++p;
    char field[7];
    RightAlignDigits(run, static_cast<unsigned>(p - run), field, 6);
    field[6] = '\0';
    ParseTime(field, 6, rule);
    return true;
}

}  // namespace

size_t BuildClockQuery(char* buffer, size_t capacity)
{
    const size_t headLength = std::strlen(kClockQueryHead);
    const size_t typeLength = std::strlen(kClockQueryType);
    // This check covers only the opening text and its NUL; CloseTag must then fit the close tags
    // into the remaining capacity.
    if (capacity < headLength + typeLength + 1)
        return 0;
    std::memcpy(buffer, kClockQueryHead, headLength);
    char* typeStart = buffer + headLength;
    std::memcpy(typeStart, kClockQueryType, typeLength + 1);
    char* end = CloseTag(buffer, capacity, typeStart, "\n");
    // Returns 0 unless the text CloseTag wrote ends in the requested line feed.
    if (*(end - 1) != '\n')
        return 0;
    end = CloseTag(buffer, capacity, buffer, "\n");
    if (std::strcmp(end - 7, "</XML>\n") != 0)
        return 0;
    // The length excludes the NUL; for the full query it is 6 + 22 + 14 + 7 = 49.
    return static_cast<size_t>(end - buffer);
}

bool IsClockStatus(const char* text, unsigned length)
{
    char value[kStatusValueMax + 1];
    if (GetTag("<PacketType>", text, length, value, sizeof value) == nullptr)
        return false;
    // A containment test, so any PacketType value holding "ClockStatus" inside a longer word also
    // passes.
    return FindText(value, sizeof value, "ClockStatus") != nullptr;
}

void ExtractStatusRecord(const char* text, unsigned length, StatusRecord& record)
{
    // The reset ensures that a tag missing from this packet leaves its field empty instead of
    // keeping the previous status.
    record = StatusRecord{};
    char value[kStatusValueMax + 1];
    for (const StatusTag& tag : kStatusTags) {
        if (GetTag(tag.openTag, text, length, value, sizeof value) != nullptr)
            record.*tag.field = value;
    }
}

StatusCompleteness CheckStatusComplete(const char* text, size_t length)
{
    const std::string_view bytes(text, length);
    constexpr std::string_view kClose = "</XML>";
    // Each "</XML>" occurrence is tried in turn; the first one standing at a line start and
    // followed by LF or CR LF decides the result, and bytes after it are ignored.
    for (size_t at = bytes.find(kClose); at != std::string_view::npos; at = bytes.find(kClose, at + 1)) {
        if (at != 0 && bytes[at - 1] != '\n')
            continue;
        const std::string_view rest = bytes.substr(at + kClose.size());
        // A close tag with no line end after it yet, such as at the very end of the bytes, is
        // skipped, so the result stays Incomplete until more bytes arrive.
        if (rest.substr(0, 1) != "\n" && rest.substr(0, 2) != "\r\n")
            continue;
        // The tag reader wants a terminated text: a copy of the packet up to its closing line.
        const std::string packet(bytes.substr(0, at + kClose.size()));
        return IsClockStatus(packet.c_str(), static_cast<unsigned>(packet.size())) ? StatusCompleteness::Complete
                                                                                    : StatusCompleteness::NotStatus;
    }
    return StatusCompleteness::Incomplete;
}

int IntensityLevelOf(const std::string& intensity)
{
    if (intensity == "Dim" || intensity == "Off")
        return kIntensityDim;
    if (intensity == "Auto")
        return kIntensityAuto;
    // For example, "20" gives 20, which is above 16 and becomes 20 & 0x0F = 4, and "300" gives 300
    // & 0xFF = 44, which becomes 12.
    int level = static_cast<int>(static_cast<uint32_t>(ParseDecimal(intensity.c_str())) & 0xFFu);
    if (level > kIntensityAuto)
        level &= 0x0F;
    return level;
}

int ColonOf(const std::string& colon)
{
    if (colon == "On")
        return ColonOn;
    if (colon == "Flash")
        return ColonFlash;
    return ColonOff;
}

int FormatOf(const std::string& format)
{
    return format == "12" ? Format12 : Format24;
}

std::string IntensityText(int level, const std::string& cIntensity)
{
    if (level >= kIntensityAuto)
        return cIntensity.empty() ? std::string("Auto") : "Auto=" + cIntensity;
    if (level == kIntensityDim)
        return "Dim";
    return Format("%d", level);
}

int LessIntensity(int level)
{
    // The mask turns 0 - 1 into 31, which clamps to Auto; from Auto the step goes to 15.
    level = (level - 1) & 31;
    return level > kIntensityAuto ? kIntensityAuto : level;
}

int MoreIntensity(int level)
{
    // Auto + 1 = 17 wraps round to Dim, which closes the ring.
    level = (level + 1) & 31;
    return level > kIntensityAuto ? kIntensityDim : level;
}

std::string ClockTimeText(const std::string& date, const std::string& time)
{
    char d[8];
    RightAlignDigits(date.c_str(), static_cast<unsigned>(date.size()), d, sizeof d);
    char t[6];
    RightAlignDigits(time.c_str(), static_cast<unsigned>(time.size()), t, sizeof t);
    std::string text;
    // d holds MMDDYYYY and t holds HHMMSS, each right-aligned from the ends of the record's
    // strings.
    text.append(d, 2).append("/").append(d + 2, 2).append("/").append(d + 4, 4);
    text.append("  ");
    text.append(t, 2).append(":").append(t + 2, 2).append(":").append(t + 4, 2);
    return text;
}

bool ParseDstRules(const char* text, CalendarTime& begin, CalendarTime& end)
{
    const char* p = text;
    if (*p != 'M')
        return false;
    ++p;
    if (!ParseRule(p, begin))
        return false;
    if (*p != ',')
        return false;
    ++p;
    if (*p != 'M')
        return false;
    ++p;
    return ParseRule(p, end);
}

void ParseClockZone(const StatusRecord& record, int32_t currentYear, TimeZoneRecord& zone, int& utcSign)
{
    zone = TimeZoneRecord{};
    // Defaults: the sign is minus and the offset is 0 unless TZ contains "UTC"; only a '+'
    // directly after "UTC" makes the sign plus.
    utcSign = UtcMinus;
    const char* utc = FindText(record.TZ.c_str(), static_cast<unsigned>(record.TZ.size()), "UTC");
    if (utc != nullptr) {
        if (utc[3] == '+')
            utcSign = UtcPlus;
        zone.ZoneSeconds = HoursMinutesSeconds(record.TZ);
    }
    zone.DstBiasSeconds = HoursMinutesSeconds(record.DSTOF);
    zone.DstBegin.Year = currentYear;
    zone.DstEnd.Year = currentYear;
    // DST rules are read only when there is a DST offset and DSTBE starts with 'M'. The result of
    // ParseDstRules is not checked, so fields read before a fault are kept.
    if (zone.DstBiasSeconds != 0 && !record.DSTBE.empty() && record.DSTBE[0] == 'M')
        ParseDstRules(record.DSTBE.c_str(), zone.DstBegin, zone.DstEnd);
}

std::string NtpServerOf(const std::string& ntpIp, const std::string& ntpUrl)
{
    std::string server = ntpUrl;
    if (!ntpIp.empty() && ParseDottedIp(ntpIp.c_str(), static_cast<unsigned>(ntpIp.size())) != 0)
        server = ntpIp;
    if (server.empty())
        server = kDefaultNtpServer;
    return server;
}

std::string NtpEpochOf(const std::string& epoch)
{
    return epoch.empty() ? std::string(kDefaultEpoch) : epoch;
}

std::string BatteryText(const std::string& battery)
{
    const int32_t v = ParseDecimal(battery.c_str());
    // Hundredths of a volt split into volts and two digits, so 1234 gives "12.34".
    return Format("%d.%02d", v / 100, v % 100);
}

// Every field is filled from the record; which of them a caller applies is its own choice.
StatusUpdate ComputeStatusUpdate(const StatusRecord& record, int32_t currentYear)
{
    StatusUpdate u;
    u.buildText = record.BuildDate + "  " + record.BuildTime;
    u.intensityLevel = IntensityLevelOf(record.Intensity);
    u.colon = ColonOf(record.Colon);
    u.format = FormatOf(record.Format);
    u.clockTimeText = ClockTimeText(record.Date, record.Time);
    ParseClockZone(record, currentYear, u.clockZone, u.utcSign);
    u.ntpUpdate = record.NTPUpdate == "True";
    u.ntpInterval = record.NTPInterval;
    u.ntpServer = NtpServerOf(record.NTPIP, record.NTPURL);
    u.ntpEpoch = NtpEpochOf(record.NTPEpoch);
    u.firmwareText = record.FirmWareVer;
    u.batteryText = BatteryText(record.Battery);
    return u;
}

ZoneTexts FormatClockZone(const TimeZoneRecord& zone)
{
    ZoneTexts t;
    t.utcHours = Format("%d", zone.ZoneSeconds / kSecondsPerHour);
    // The remainder keeps the minutes, so 19800 seconds gives "5" and "30".
    t.utcMinutes = Format("%02d", (zone.ZoneSeconds % kSecondsPerHour) / kSecondsPerMinute);
    t.dstHours = Format("%d", zone.DstBiasSeconds / kSecondsPerHour);
    t.dstMinutes = Format("%02d", (zone.DstBiasSeconds % kSecondsPerHour) / kSecondsPerMinute);
    if (zone.DstBiasSeconds != 0) {
        const auto rule = [](const CalendarTime& r, std::string& month, std::string& week, std::string& day,
                             std::string& time) {
            month = MonthName(r.Month);
            // Widened, so that no Day value can overflow.
            week = std::to_string((static_cast<int64_t>(r.Day) - 1) / 7 + 1);
            day = WeekdayName(r.Weekday);
            time = TimeText(r);
        };
        rule(zone.DstBegin, t.beginMonth, t.beginWeek, t.beginDay, t.beginTime);
        rule(zone.DstEnd, t.endMonth, t.endWeek, t.endDay, t.endTime);
    }
    return t;
}

const char* MonthName(int month)
{
    if (month < 0 || month > kLastMonth)
        return kUnknownName;
    return kMonthNames[static_cast<size_t>(month)];
}

const char* WeekdayName(int weekday)
{
    if (weekday < 0 || weekday > kLastWeekday)
        return kUnknownName;
    return kWeekdayNames[static_cast<size_t>(weekday)];
}

const char* ColonName(int colon)
{
    switch (colon) {
    case ColonOn:
        return "on";
    case ColonFlash:
        return "flash";
    default:
        return "off";
    }
}

std::string IntensityName(int level)
{
    if (level >= kIntensityAuto)
        return "auto";
    // Levels below Dim also count as dim.
    if (level <= kIntensityDim)
        return "dim";
    return std::to_string(level);
}

void ClockOffsetFromHost(int32_t secondsWest, int32_t& magnitude, int& utcSign)
{
    magnitude = secondsWest;
    utcSign = UtcMinus;
    if (secondsWest < 0) {
        // Negating in unsigned arithmetic avoids signed overflow. For example, -3600 gives 3600
        // with UtcPlus, and INT32_MIN wraps back to itself.
        magnitude = static_cast<int32_t>(0u - static_cast<uint32_t>(secondsWest));
        utcSign = UtcPlus;
    }
}

std::optional<CalendarTime> ClockTimeOf(const StatusRecord& record)
{
    char d[8];
    RightAlignDigits(record.Date.c_str(), static_cast<unsigned>(record.Date.size()), d, sizeof d);
    char t[6];
    RightAlignDigits(record.Time.c_str(), static_cast<unsigned>(record.Time.size()), t, sizeof t);
    CalendarTime time;
    time.Month = TwoDigits(d);
    time.Day = TwoDigits(d + 2);
    time.Year = FourDigits(d + 4);
    time.Hour = TwoDigits(t);
    time.Minute = TwoDigits(t + 2);
    time.Second = TwoDigits(t + 4);
    // All fields are parsed before validation. Empty Date or Time, a date CheckDate rejects, or a
    // time out of range all give nothing.
    if (record.Date.empty() || record.Time.empty() || CheckDate(time) != kResultOk || time.Hour > 23
        || time.Minute > 59 || time.Second > 59)
        return std::nullopt;
    return time;
}
