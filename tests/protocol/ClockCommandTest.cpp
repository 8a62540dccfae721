/*
 * Checks BuildClockCommand and BuildDateTimeCommand, which write a ClockCommand packet into a
 * caller's char buffer. The returned BuiltCommand reports both the length written and the length
 * needed. NewYork() is the baseline set of values; each table case alters one value, and LineOf()
 * pulls out the single line it affects. Build() wraps the call, expects the packet to fit and
 * copies it into a std::string. Overflow and exact-fit cases call the builders directly so they
 * can inspect a result that does not fit.
 */
#include "protocol/ClockCommand.h"

#include "protocol/ClockStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Day is a day of the month that the packet turns into a week number, for example Day 8 becomes
// week 2 in M3.2.0. Minutes and seconds stay at their defaults, so every rule time goes out as
// HH:00:00.
CalendarTime Rule(int month, int day, int weekday, int hour)
{
    CalendarTime r;
    r.Month = month;
    r.Day = day;
    r.Weekday = weekday;
    r.Hour = hour;
    r.Year = 2015;
    return r;
}

// A clock on New York time with NTP from an address, as a status response leaves the model.
ClockCommandValues NewYork()
{
    // Level 7 goes out zero-padded as "07". The NTP server is a dotted address, so the baseline
    // packet carries an NTPIP line and no NTPURL line.
    ClockCommandValues v;
    v.intensityLevel = 7;
    v.colon = ColonFlash;
    v.format = Format24;
    v.time.Hour = 13;
    v.time.Minute = 5;
    v.time.Second = 9;
    v.time.Month = 4;
    v.time.Day = 21;
    v.time.Year = 2015;
    v.utcSign = UtcMinus;
    v.utcHours = "5";
    v.utcMinutes = "00";
    v.dstHours = "1";
    v.dstMinutes = "00";
    v.dstBegin = Rule(3, 8, 0, 2);
    v.dstEnd = Rule(11, 1, 0, 2);
    v.ntpUpdate = true;
    v.ntpInterval = "24";
    v.ntpServer = "192.168.1.10";
    v.ntpEpoch = "01/01/1990";
    return v;
}

std::string Build(const ClockCommandValues& v)
{
    // Build() expects the packet to fit, so it uses the normal command buffer size and treats any
    // overflow as a test failure.
    char buffer[kCommandBufferSize];
    const BuiltCommand built = BuildClockCommand(v, buffer, sizeof buffer);
    EXPECT_TRUE(built.Fits());
    // When the packet fits, the length written must equal the length needed.
    EXPECT_EQ(built.length, built.needed);
    return std::string(buffer, built.length);
}

// The packet's lines from the one that opens with openTag ("" when there is none).
std::string LineOf(const std::string& packet, const std::string& openTag)
{
    // The search includes the preceding newline, so only tags that open a line match. The length
    // runs from at + 1 through the next newline inclusive. For example, with at = 10 and the
    // newline at 20, positions 11 to 20 are taken.
    const size_t at = packet.find("\n" + openTag);
    if (at == std::string::npos)
        return "";
    return packet.substr(at + 1, packet.find('\n', at + 1) - at);
}

TEST(ClockCommand, buildsEveryLineInOrder)
{
    // Hours, minutes and seconds are two digits each, and the date is MM/DD/YYYY. TZ and DSTOF
    // copy the hour text as typed, while DSTBE joins the start and end rules with a comma.
    EXPECT_EQ(Build(NewYork()),
              "<XML>\n"
              "<PacketType>ClockCommand</PacketType>\n"
              "<Intensity>07</Intensity>\n"
              "<Colon>Flash</Colon>\n"
              "<Format>24</Format>\n"
              "<Time>13:05:09</Time>\n"
              "<TZ>UTC-5:00</TZ>\n"
              "<DSTOF>1:00</DSTOF>\n"
              "<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n"
              "<Date>04/21/2015</Date>\n"
              "<NTPUpdate>True</NTPUpdate>\n"
              "<NTPInterval>24</NTPInterval>\n"
              "<NTPIP>192.168.1.10</NTPIP>\n"
              "<NTPEpoch>01/01/1990</NTPEpoch>\n"
              "</XML>\n");
}

TEST(ClockCommand, valuesGoOutInTheClocksForms)
{
    const struct {
        const char* name;
        std::function<void(ClockCommandValues&)> set;
        const char* openTag;
        const char* line;  // "" = no such line
    } cases[] = {
        {"level 0 is Dim", [](auto& v) { v.intensityLevel = 0; }, "<Intensity>", "<Intensity>Dim</Intensity>\n"},
        {"level 1", [](auto& v) { v.intensityLevel = 1; }, "<Intensity>", "<Intensity>01</Intensity>\n"},
        {"level 15", [](auto& v) { v.intensityLevel = 15; }, "<Intensity>", "<Intensity>15</Intensity>\n"},
        {"level 16 is Auto", [](auto& v) { v.intensityLevel = 16; }, "<Intensity>", "<Intensity>Auto</Intensity>\n"},
        {"colon Off", [](auto& v) { v.colon = ColonOff; }, "<Colon>", "<Colon>Off</Colon>\n"},
        {"colon On", [](auto& v) { v.colon = ColonOn; }, "<Colon>", "<Colon>On</Colon>\n"},
        {"12-hour", [](auto& v) { v.format = Format12; }, "<Format>", "<Format>12</Format>\n"},
        {"UTC-8:00", [](auto& v) { v.utcHours = "8"; }, "<TZ>", "<TZ>UTC-8:00</TZ>\n"},
        {"empty hours", [](auto& v) { v.utcHours.clear(); }, "<TZ>", "<TZ>UTC-:00</TZ>\n"},
        {"typed hours go as typed", [](auto& v) {
             v.utcSign = UtcPlus;
             v.utcHours = "05";
             v.utcMinutes = "30";
         }, "<TZ>", "<TZ>UTC+05:30</TZ>\n"},
        {"no shift", [](auto& v) {
             v.dstHours = "0";
             v.dstMinutes = "00";
         }, "<DSTOF>", "<DSTOF>0:00</DSTOF>\n"},
        {"rules with Day 0 go out as week 0", [](auto& v) {
             v.dstBegin = CalendarTime{};
             v.dstEnd = Rule(10, 0, 6, 3);
         }, "<DSTBE>", "<DSTBE>M0.0.0/00:00:00,M10.0.6/03:00:00</DSTBE>\n"},
        {"Days 29-35 are the last week", [](auto& v) {
             v.dstBegin = Rule(3, 29, 0, 1);
             v.dstEnd = Rule(10, 35, 6, 1);
         }, "<DSTBE>", "<DSTBE>M3.5.0/01:00:00,M10.5.6/01:00:00</DSTBE>\n"},
        {"date of the last day of a year", [](auto& v) {
             v.time.Month = 12;
             v.time.Day = 31;
             v.time.Year = 999;
         }, "<Date>", "<Date>12/31/0999</Date>\n"},
        {"NTP off", [](auto& v) { v.ntpUpdate = false; }, "<NTPUpdate>", "<NTPUpdate>False</NTPUpdate>\n"},
        {"0.0.0.0 is no address", [](auto& v) { v.ntpServer = "0.0.0.0"; }, "<NTPURL>", "<NTPURL>0.0.0.0</NTPURL>\n"},
        {"empty server", [](auto& v) { v.ntpServer.clear(); }, "<NTPURL>", "<NTPURL></NTPURL>\n"},
        {"host name", [](auto& v) { v.ntpServer = "pool.ntp.org"; }, "<NTPURL>", "<NTPURL>pool.ntp.org</NTPURL>\n"},
        {"host name ending in a number counts as an address", [](auto& v) { v.ntpServer = "ntp.lab.2"; },
         "<NTPIP>", "<NTPIP>ntp.lab.2</NTPIP>\n"},
        {"no NTPURL beside an address", [](auto&) {}, "<NTPURL>", ""},
        {"Now unchecked", [](auto& v) { v.ntpNow = false; }, "<NTPNOW>", ""},
        {"Now checked", [](auto& v) { v.ntpNow = true; }, "<NTPNOW>", "<NTPNOW>True</NTPNOW>\n"},
        {"a value ends at a NUL", [](auto& v) { v.ntpEpoch = std::string("01/01/1990\0</XML>", 17); },
         "<NTPEpoch>", "<NTPEpoch>01/01/1990</NTPEpoch>\n"},
    };
    for (const auto& c : cases) {
        ClockCommandValues v = NewYork();
        c.set(v);
        const std::string packet = Build(v);
        EXPECT_EQ(LineOf(packet, c.openTag), c.line) << c.name;
        // Whatever a case changes, the packet must still end with the closing line.
        EXPECT_EQ(packet.substr(packet.size() - 7), "</XML>\n") << c.name;
    }
}

TEST(ClockCommand, nowIsTheLastLineBeforeTheEnd)
{
    ClockCommandValues v = NewYork();
    v.ntpNow = true;
    const std::string packet = Build(v);
    // NTPNOW comes after NTPEpoch, as the last line before </XML>.
    const std::string tail = "<NTPEpoch>01/01/1990</NTPEpoch>\n<NTPNOW>True</NTPNOW>\n</XML>\n";
    ASSERT_GT(packet.size(), tail.size());
    EXPECT_EQ(packet.substr(packet.size() - tail.size()), tail);
}

TEST(ClockCommand, aCommandOverItsBufferIsNeverBuiltCut)
{
    // Status values of up to 511 characters each, kept where the form cannot shorten them.
    ClockCommandValues v = NewYork();
    v.ntpInterval = std::string(511, '7');
    v.ntpServer = std::string(511, 'n');
    v.ntpEpoch = std::string(511, '1');
    char buffer[kCommandBufferSize];
    BuiltCommand built = BuildClockCommand(v, buffer, sizeof buffer);
    EXPECT_FALSE(built.Fits());
    // An overflowing build writes nothing (length 0) but still reports the full size it would
    // need.
    EXPECT_EQ(built.length, 0u);
    const size_t shortLength = Build(NewYork()).size();
    EXPECT_EQ(built.needed, shortLength + 3 * 511 - 2 - 12 - 10 + std::string("<NTPURL></NTPURL>").size()
                                - std::string("<NTPIP></NTPIP>").size());

    // At the edge: 1023 characters and the NUL fit, one more does not.
    v = NewYork();
    v.ntpServer = "n";
    const size_t base = Build(v).size();
    // base already holds one 'n', so this server length brings the packet to exactly
    // kCommandBufferSize - 1 characters, which leaves one byte for the NUL.
    v.ntpServer = std::string(kCommandBufferSize - 1 - base + 1, 'n');
    built = BuildClockCommand(v, buffer, sizeof buffer);
    ASSERT_TRUE(built.Fits());
    EXPECT_EQ(built.length, kCommandBufferSize - 1);
    // Building a std::string from the pointer alone reads up to a NUL, so this also checks that
    // the buffer is terminated right after </XML>.
    EXPECT_EQ(std::string(buffer + built.length - 7), "</XML>\n");
    v.ntpServer += 'n';
    built = BuildClockCommand(v, buffer, sizeof buffer);
    EXPECT_FALSE(built.Fits());
    // One more character makes needed equal the buffer size, so Fits() is false because the
    // terminator no longer has room.
    EXPECT_EQ(built.needed, kCommandBufferSize);
}

// BuildDateTimeCommand sends only the Time and Date lines.
TEST(ClockCommand, dateAndTimeOnlyCommandCarriesTimeAndDate)
{
    CalendarTime t;
    t.Hour = 12;
    t.Minute = 34;
    t.Second = 56;
    t.Month = 4;
    t.Day = 21;
    t.Year = 2015;
    char buffer[kCommandBufferSize];
    const BuiltCommand built = BuildDateTimeCommand(t, buffer, sizeof buffer);
    ASSERT_EQ(built.length, 97u);
    EXPECT_EQ(std::string(buffer, built.length),
              "<XML>\n<PacketType>ClockCommand</PacketType>\n<Time>12:34:56</Time>\n<Date>04/21/2015</Date>\n"
              "</XML>\n");
    // The 97-character packet needs 98 bytes, one of them for the NUL, so a 97-byte buffer fails.
    EXPECT_FALSE(BuildDateTimeCommand(t, buffer, 97).Fits());
    EXPECT_TRUE(BuildDateTimeCommand(t, buffer, 98).Fits());
}

}  // namespace
