#include "protocol/ClockCommand.h"

#include "protocol/ClockStatus.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kDaysPerWeek = 7;

// Writes a tagged packet line by line into a fixed buffer. Once something does not fit it
// writes nothing more but goes on counting, so that the caller learns the whole length.
class PacketWriter {
public:
    PacketWriter(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity)
    {
        if (capacity_ > 0)
            buffer_[0] = '\0';
    }

    // "<XML>\n"
    void Open() { Append("<XML>\n"); }

    // openTag, value (up to its first NUL), the closing tag and a line feed.
    void Line(const char* openTag, const std::string& value)
    {
        const size_t tagStart = used_;
        Append(openTag);
        Append(value.c_str());
        Close(tagStart, std::strlen(openTag));
    }

    // The closing tag of "<XML>" and a line feed.
    void Finish() { Close(0, std::strlen("<XML>")); }

    BuiltCommand Result() const
    {
        BuiltCommand result;
        result.needed = used_;
        if (!overflow_)
            result.length = used_;
        return result;
    }

private:
    void Append(const char* text)
    {
        const size_t n = std::strlen(text);
        if (!overflow_ && used_ + n < capacity_) {
            std::memcpy(buffer_ + used_, text, n);
            buffer_[used_ + n] = '\0';
        } else {
            overflow_ = true;
        }
        used_ += n;
    }

    // "</" + the tag's name + ">" + "\n", made from the open tag at tagStart.
    void Close(size_t tagStart, size_t openTagLength)
    {
        const size_t closeLength = openTagLength + 2;  // "/" and the line feed
        if (!overflow_) {
            char* end = CloseTag(buffer_, capacity_, buffer_ + tagStart, "\n");
            if (static_cast<size_t>(end - buffer_) != used_ + closeLength)
                overflow_ = true;
        }
        used_ += closeLength;
    }

    char* buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool overflow_ = false;
};

std::string Printf3(const char* format, int a, int b, int c)
{
    char text[48];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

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
    return "Off";
}

}  // namespace

std::string DstRuleText(const CalendarTime& rule)
{
    const int64_t week = rule.Day == 0 ? 0 : (static_cast<int64_t>(rule.Day) - 1) / kDaysPerWeek + 1;
    char text[96];
    std::snprintf(text, sizeof text, "M%d.%lld.%d/%02d:%02d:%02d", rule.Month, static_cast<long long>(week),
                  rule.Weekday, rule.Hour, rule.Minute, rule.Second);
    return text;
}

BuiltCommand BuildClockCommand(const ClockCommandValues& values, char* buffer, size_t capacity)
{
    PacketWriter packet(buffer, capacity);
    packet.Open();
    packet.Line("<PacketType>", "ClockCommand");
    packet.Line("<Intensity>", IntensityValue(values.intensityLevel));
    packet.Line("<Colon>", ColonValue(values.colon));
    packet.Line("<Format>", values.format == Format12 ? "12" : "24");
    const CalendarTime& t = values.time;
    packet.Line("<Time>", Printf3("%02d:%02d:%02d", t.Hour, t.Minute, t.Second));
    packet.Line("<TZ>", std::string("UTC") + (values.utcSign == UtcPlus ? "+" : "-") + values.utcHours.c_str() + ":"
                            + values.utcMinutes.c_str());
    packet.Line("<DSTOF>", std::string(values.dstHours.c_str()) + ":" + values.dstMinutes.c_str());
    packet.Line("<DSTBE>", DstRuleText(values.dstBegin) + "," + DstRuleText(values.dstEnd));
    packet.Line("<Date>", Printf3("%02d/%02d/%04d", t.Month, t.Day, t.Year));
    packet.Line("<NTPUpdate>", values.ntpUpdate ? "True" : "False");
    packet.Line("<NTPInterval>", values.ntpInterval);
    const std::string& server = values.ntpServer;
    const bool isAddress = ParseDottedIp(server.c_str(), static_cast<unsigned>(std::strlen(server.c_str()))) != 0;
    packet.Line(isAddress ? "<NTPIP>" : "<NTPURL>", server);
    packet.Line("<NTPEpoch>", values.ntpEpoch);
    if (values.ntpNow)
        packet.Line("<NTPNOW>", "True");
    packet.Finish();
    return packet.Result();
}

BuiltCommand BuildDateTimeCommand(const CalendarTime& time, char* buffer, size_t capacity)
{
    PacketWriter packet(buffer, capacity);
    packet.Open();
    packet.Line("<PacketType>", "ClockCommand");
    packet.Line("<Time>", Printf3("%02d:%02d:%02d", time.Hour, time.Minute, time.Second));
    packet.Line("<Date>", Printf3("%02d/%02d/%04d", time.Month, time.Day, time.Year));
    packet.Finish();
    return packet.Result();
}
