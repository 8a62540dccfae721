/*
 * Formats the ClockCommand packets into a caller's buffer and writes and reads the DSTBE rule
 * text. PacketLines gathers the lines in a string, and Deliver closes and copies that string whole
 * or not at all, so both builders share one all-or-nothing path. ReadDstRules accepts only text
 * that DstRuleText writes back exactly. CommandValuesOf copies a status read into command values,
 * leaving time and ntpNow at their defaults.
 */
#include "protocol/ClockCommand.h"

#include "protocol/ClockStatus.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kDaysPerWeek = 7;

// A tagged packet built line by line: "<XML>\n", one tag line per value (each value up to
// its first NUL), then "</XML>\n" by Deliver.
class PacketLines {
public:
    // c_str makes AppendTagLine stop each value at its first NUL.
    void Line(std::string_view tag, const std::string& value) { AppendTagLine(text_, tag, value.c_str()); }

    // The closed packet into buffer when it and its NUL fit; else an empty buffer and length 0.
    BuiltCommand Deliver(char* buffer, size_t capacity)
    {
        // Appends to text_, so Deliver is called once, as the last step.
        text_ += "</XML>\n";
        BuiltCommand result;
        result.needed = text_.size();
        // Strictly less than capacity leaves room for the NUL that the size() + 1 copy writes; a
        // 97-character packet needs a capacity of 98.
        if (text_.size() < capacity) {
            std::memcpy(buffer, text_.c_str(), text_.size() + 1);
            result.length = text_.size();
        } else if (capacity > 0) {
            // A buffer that is too small but not empty still gets an empty string; a capacity of 0
            // leaves it untouched.
            buffer[0] = '\0';
        }
        return result;
    }

private:
    std::string text_ = "<XML>\n";
};

// Dim and Auto have names; every other level is zero-padded to two digits, so 5 gives "05".
std::string IntensityValue(int level)
{
    if (level == kIntensityDim)
        return "Dim";
    if (level == kIntensityAuto)
        return "Auto";
    char text[16];
    std::snprintf(text, sizeof text, "%02d", level);
    return text;
}

const char* ColonValue(int colon)
{
    if (colon == ColonOn)
        return "On";
    if (colon == ColonFlash)
        return "Flash";
    // Any value other than On or Flash is sent as Off.
    return "Off";
}

}  // namespace

std::string DstRuleText(const CalendarTime& rule)
{
    // Day becomes a week of the month: days 1-7 give week 1, Day 15 gives week 3, and 0 stays 0;
    // int64_t keeps Day - 1 from overflowing.
    const int64_t week = rule.Day == 0 ? 0 : (static_cast<int64_t>(rule.Day) - 1) / kDaysPerWeek + 1;
    // Six fields at their widest print at most 81 characters, so the text is never cut.
    char text[96];
    std::snprintf(text, sizeof text, "M%d.%lld.%d/%02d:%02d:%02d", rule.Month, static_cast<long long>(week),
                  rule.Weekday, rule.Hour, rule.Minute, rule.Second);
    return text;
}

BuiltCommand BuildClockCommand(const ClockCommandValues& values, char* buffer, size_t capacity)
{
    PacketLines packet;
    packet.Line("PacketType", "ClockCommand");
    packet.Line("Intensity", IntensityValue(values.intensityLevel));
    packet.Line("Colon", ColonValue(values.colon));
    packet.Line("Format", values.format == Format12 ? "12" : "24");
    const CalendarTime& t = values.time;
    packet.Line("Time", TimeText(t));
    // The UTC and DST texts go in unchecked; c_str stops each one at a NUL.
    packet.Line("TZ", std::string("UTC") + (values.utcSign == UtcPlus ? "+" : "-") + values.utcHours.c_str() + ":"
                          + values.utcMinutes.c_str());
    packet.Line("DSTOF", std::string(values.dstHours.c_str()) + ":" + values.dstMinutes.c_str());
    packet.Line("DSTBE", DstRuleText(values.dstBegin) + "," + DstRuleText(values.dstEnd));
    packet.Line("Date", DateText(t));
    packet.Line("NTPUpdate", values.ntpUpdate ? "True" : "False");
    packet.Line("NTPInterval", values.ntpInterval);
    const std::string& server = values.ntpServer;
    // strlen instead of size(), so a NUL inside server ends both the test and the sent value.
    const bool isAddress = ParseDottedIp(server.c_str(), static_cast<unsigned>(std::strlen(server.c_str()))) != 0;
    packet.Line(isAddress ? "NTPIP" : "NTPURL", server);
    packet.Line("NTPEpoch", values.ntpEpoch);
    // Left out entirely when false.
    if (values.ntpNow)
        packet.Line("NTPNOW", "True");
    return packet.Deliver(buffer, capacity);
}

BuiltCommand BuildDateTimeCommand(const CalendarTime& time, char* buffer, size_t capacity)
{
    PacketLines packet;
    packet.Line("PacketType", "ClockCommand");
    packet.Line("Time", TimeText(time));
    packet.Line("Date", DateText(time));
    return packet.Deliver(buffer, capacity);
}

std::optional<std::pair<CalendarTime, CalendarTime>> ReadDstRules(const std::string& text)
{
    CalendarTime begin;
    CalendarTime end;
    if (!ParseDstRules(text.c_str(), begin, end))
        return std::nullopt;
    const auto valid = [](const CalendarTime& r) {
        // A Day of 0 would give week 1 through truncating division, but the Day >= 1 check refuses
        // it; Day 36 gives week 6 and is refused.
        const int week = (r.Day - 1) / 7 + 1;
        return r.Month >= 1 && r.Month <= 12 && r.Day >= 1 && week >= 1 && week <= 5 && r.Weekday >= 0
               && r.Weekday <= 6 && r.Hour >= 0 && r.Hour <= 23 && r.Minute >= 0 && r.Minute <= 59 && r.Second >= 0
               && r.Second <= 59;
    };
    // The text must be exactly what was read: a rule with anything after it is no rule.
    if (!valid(begin) || !valid(end) || DstRuleText(begin) + "," + DstRuleText(end) != text)
        return std::nullopt;
    return std::make_pair(begin, end);
}

bool IsNtpServerText(std::string_view text)
{
    // The blank, tab and line-end characters in the search set would break the packet's line.
    return !text.empty() && text.size() <= static_cast<size_t>(kCommandNtpServerChars)
           && text.find_first_of("<\n\r\t ") == std::string_view::npos;
}

ClockCommandValues CommandValuesOf(const StatusUpdate& status)
{
    ClockCommandValues v;
    v.intensityLevel = status.intensityLevel;
    v.colon = status.colon;
    v.format = status.format;
    // The four UTC and DST texts come from one FormatClockZone call, while the sign is taken from
    // status directly.
    const ZoneTexts zone = FormatClockZone(status.clockZone);
    v.utcSign = status.utcSign;
    v.utcHours = zone.utcHours;
    v.utcMinutes = zone.utcMinutes;
    v.dstHours = zone.dstHours;
    v.dstMinutes = zone.dstMinutes;
    v.dstBegin = status.clockZone.DstBegin;
    v.dstEnd = status.clockZone.DstEnd;
    v.ntpUpdate = status.ntpUpdate;
    v.ntpInterval = status.ntpInterval;
    v.ntpServer = status.ntpServer;
    v.ntpEpoch = status.ntpEpoch;
    return v;
}
