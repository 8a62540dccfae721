#include "sim/ClockValues.h"

#include "protocol/TextParsers.h"

#include <cstdio>

namespace sim {
namespace {

// Reads 1..maxDigits digits at text[pos], advancing pos; nothing when there are none.
// minDigits 0 lets an empty group read as 0.
std::optional<int> ReadDigits(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits)
{
    int value = 0;
    size_t count = 0;
    while (pos < text.size() && IsDigit(text[pos]) && count < maxDigits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    if (count < minDigits)
        return std::nullopt;
    if (pos < text.size() && IsDigit(text[pos]))
        return std::nullopt;  // more digits than allowed
    return value;
}

bool Expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

std::string Printf2(const char* format, int a, int b)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::optional<DstTransition> ParseTransition(std::string_view text, size_t& pos)
{
    DstTransition t;
    if (!Expect(text, pos, 'M'))
        return std::nullopt;
    auto month = ReadDigits(text, pos, 1, 2);
    if (!month || *month > 12 || !Expect(text, pos, '.'))
        return std::nullopt;
    auto week = ReadDigits(text, pos, 1, 1);
    if (!week || *week > 5 || !Expect(text, pos, '.'))
        return std::nullopt;
    auto weekday = ReadDigits(text, pos, 1, 1);
    if (!weekday || *weekday > 6 || !Expect(text, pos, '/'))
        return std::nullopt;
    auto hour = ReadDigits(text, pos, 1, 2);
    if (!hour || *hour > 23 || !Expect(text, pos, ':'))
        return std::nullopt;
    auto minute = ReadDigits(text, pos, 2, 2);
    if (!minute || *minute > 59)
        return std::nullopt;
    int second = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        auto s = ReadDigits(text, pos, 2, 2);
        if (!s || *s > 59)
            return std::nullopt;
        second = *s;
    }
    t.month = *month;
    t.week = *week;
    t.weekday = *weekday;
    t.hour = *hour;
    t.minute = *minute;
    t.second = second;
    return t;
}

std::string FormatTransition(const DstTransition& t)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "M%d.%d.%d/%02d:%02d:%02d", t.month, t.week, t.weekday, t.hour,
                  t.minute, t.second);
    return buffer;
}

}  // namespace

std::optional<int> ParseIntensity(std::string_view text)
{
    if (text == "Dim" || text == "Off")
        return 0;
    if (text == "Auto")
        return kIntensityAuto;
    size_t pos = 0;
    auto level = ReadDigits(text, pos, 1, 2);
    if (!level || pos != text.size() || *level > kIntensityAuto)
        return std::nullopt;
    return level;
}

std::string FormatIntensity(int level)
{
    if (level <= 0)
        return "Dim";
    if (level >= kIntensityAuto)
        return "Auto";
    return Printf2("%02d", level, 0);
}

std::optional<ColonMode> ParseColon(std::string_view text)
{
    if (text == "Off")
        return ColonMode::Off;
    if (text == "On")
        return ColonMode::On;
    if (text == "Flash")
        return ColonMode::Flash;
    return std::nullopt;
}

std::string FormatColon(ColonMode mode)
{
    switch (mode) {
    case ColonMode::On:
        return "On";
    case ColonMode::Flash:
        return "Flash";
    case ColonMode::Off:
        break;
    }
    return "Off";
}

std::optional<bool> ParseFormat12(std::string_view text)
{
    if (text == "12")
        return true;
    if (text == "24")
        return false;
    return std::nullopt;
}

std::string FormatFormat(bool twelveHour)
{
    return twelveHour ? "12" : "24";
}

std::optional<bool> ParseTrueFalse(std::string_view text)
{
    if (text == "True")
        return true;
    if (text == "False")
        return false;
    return std::nullopt;
}

std::string FormatTrueFalse(bool value)
{
    return value ? "True" : "False";
}

std::optional<UtcOffset> ParseUtcOffset(std::string_view text)
{
    if (text.substr(0, 3) != "UTC" || text.size() < 4)
        return std::nullopt;
    UtcOffset offset;
    if (text[3] == '+')
        offset.plus = true;
    else if (text[3] != '-')
        return std::nullopt;
    size_t pos = 4;
    auto hours = ReadDigits(text, pos, 0, 2);
    if (!hours || *hours > 23 || !Expect(text, pos, ':'))
        return std::nullopt;
    auto minutes = ReadDigits(text, pos, 2, 2);
    if (!minutes || *minutes > 59 || pos != text.size())
        return std::nullopt;
    offset.minutes = *hours * 60 + *minutes;
    return offset;
}

std::string FormatUtcOffset(const UtcOffset& offset)
{
    return std::string("UTC") + (offset.plus ? "+" : "-") + Printf2("%02d:%02d", offset.minutes / 60, offset.minutes % 60);
}

std::optional<int> ParseDstShift(std::string_view text)
{
    size_t pos = 0;
    auto hours = ReadDigits(text, pos, 0, 2);
    if (!hours || *hours > 23 || !Expect(text, pos, ':'))
        return std::nullopt;
    auto minutes = ReadDigits(text, pos, 2, 2);
    if (!minutes || *minutes > 59 || pos != text.size())
        return std::nullopt;
    return *hours * 60 + *minutes;
}

std::string FormatDstShift(int minutes)
{
    return Printf2("%02d:%02d", minutes / 60, minutes % 60);
}

std::optional<DstRules> ParseDstRules(std::string_view text)
{
    size_t pos = 0;
    auto begin = ParseTransition(text, pos);
    if (!begin || !Expect(text, pos, ','))
        return std::nullopt;
    auto end = ParseTransition(text, pos);
    if (!end || pos != text.size())
        return std::nullopt;
    return DstRules{*begin, *end};
}

std::string FormatDstRules(const DstRules& rules)
{
    return FormatTransition(rules.begin) + "," + FormatTransition(rules.end);
}

std::optional<int> ParseTimeOfDay(std::string_view text)
{
    size_t pos = 0;
    auto hour = ReadDigits(text, pos, 1, 2);
    if (!hour || *hour > 23 || !Expect(text, pos, ':'))
        return std::nullopt;
    auto minute = ReadDigits(text, pos, 1, 2);
    if (!minute || *minute > 59 || !Expect(text, pos, ':'))
        return std::nullopt;
    auto second = ReadDigits(text, pos, 1, 2);
    if (!second || *second > 59 || pos != text.size())
        return std::nullopt;
    return *hour * 3600 + *minute * 60 + *second;
}

std::string FormatTimeOfDay(int seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

std::optional<CivilDate> ParseCivilDate(std::string_view text)
{
    size_t pos = 0;
    auto month = ReadDigits(text, pos, 1, 2);
    if (!month || !Expect(text, pos, '/'))
        return std::nullopt;
    auto day = ReadDigits(text, pos, 1, 2);
    if (!day || !Expect(text, pos, '/'))
        return std::nullopt;
    auto year = ReadDigits(text, pos, 4, 4);
    if (!year || pos != text.size())
        return std::nullopt;
    if (*month < 1 || *month > 12 || *year < 1 || *day < 1 || *day > DaysInMonth(*year, *month))
        return std::nullopt;
    return CivilDate{*year, *month, *day};
}

std::string FormatCivilDate(const CivilDate& date)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", date.month, date.day, date.year);
    return buffer;
}

std::optional<unsigned> ParseBoundedDecimal(std::string_view text, unsigned max)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

bool IsHostNameText(std::string_view text, size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    for (char c : text) {
        const bool ok = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'
                        || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsPrintableText(std::string_view text, size_t maxLength, bool allowEmpty)
{
    if (text.size() > maxLength || (text.empty() && !allowEmpty))
        return false;
    for (char c : text) {
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

bool IsMacAddressText(std::string_view text)
{
    static constexpr size_t kMacTextLength = 17;
    if (text.size() != kMacTextLength)
        return false;
    const char separator = text[2];
    if (separator != ':' && separator != '-')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != separator)
                return false;
        } else if (!(IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace sim
