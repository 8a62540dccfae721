// The value formats of the simulated clock: what it accepts from the utility and the one
// form it writes back (a dump and the next status must agree byte for byte).
#include "protocol/TextParsers.h"
#include "sim/ClockValues.h"
#include "sim/PacketLog.h"
#include "sim/SimClock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace sim;

// One case: roundTrip reads the input and formats the parsed value; written gives the text
// expected back.
struct ValueCase {
    const char* name;
    std::function<std::optional<std::string>(std::string_view)> roundTrip;  // parse, then format
    const char* input;
    const char* written;  // nullptr: refused
};

// The parser's result must test as bool and dereference to the formatter's argument. A refused
// parse becomes nullopt, and the formatter runs only on a parsed value.
template <typename Parse, typename Format>
std::function<std::optional<std::string>(std::string_view)> Via(Parse parse, Format format)
{
    return [parse, format](std::string_view text) -> std::optional<std::string> {
        const auto value = parse(text);
        if (!value)
            return std::nullopt;
        return format(*value);
    };
}

const auto kIntensity = Via(ParseIntensity, FormatIntensity);
const auto kUtc = Via(ParseUtcOffset, FormatUtcOffset);
const auto kDstShift = Via(ParseDstShift, FormatDstShift);
const auto kDstRules = Via(ParseDstRules, FormatDstRules);
const auto kTime = Via(ParseTimeOfDay, FormatTimeOfDay);
const auto kDate = Via(ParseCivilDate, FormatCivilDate);
// The address pair uses the strict reader, so the loose dotted reader's tolerance does not apply
// to stored addresses.
const auto kIp = Via(ParseIpv4, DottedIp);

// Several rows normalize instead of echoing: "Off" reads as Dim, "16" as Auto, a single intensity
// or hour digit gets a leading zero, "UTC-:00" reads as minus zero, and DST rules without seconds
// gain ":00".
const ValueCase kCases[] = {
    {"IntensityDim", kIntensity, "Dim", "Dim"},
    {"IntensityOffIsDim", kIntensity, "Off", "Dim"},
    {"IntensityAuto", kIntensity, "Auto", "Auto"},
    {"IntensityLevel", kIntensity, "07", "07"},
    {"IntensityOneDigit", kIntensity, "7", "07"},
    {"IntensitySixteenIsAuto", kIntensity, "16", "Auto"},
    {"IntensityTooHigh", kIntensity, "17", nullptr},
    {"IntensityWord", kIntensity, "bright", nullptr},
    {"UtcPlus", kUtc, "UTC+05:30", "UTC+05:30"},
    {"UtcAsTheMonitorWritesIt", kUtc, "UTC-8:00", "UTC-08:00"},
    {"UtcEmptyHours", kUtc, "UTC-:00", "UTC-00:00"},
    {"UtcWithoutSign", kUtc, "UTC05:00", nullptr},
    {"UtcOtherName", kUtc, "GMT+01:00", nullptr},
    {"UtcMinutes60", kUtc, "UTC+01:60", nullptr},
    {"DstShift", kDstShift, "1:00", "01:00"},
    {"DstShiftNone", kDstShift, "00:00", "00:00"},
    {"DstShiftNoColon", kDstShift, "0100", nullptr},
    {"DstRules", kDstRules, "M3.2.0/02:00:00,M11.1.0/02:00:00", "M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"DstRulesWithoutSeconds", kDstRules, "M3.5.0/2:00,M10.5.0/3:00", "M3.5.0/02:00:00,M10.5.0/03:00:00"},
    {"DstRulesAllZero", kDstRules, "M0.0.0/00:00:00,M0.0.0/00:00:00", "M0.0.0/00:00:00,M0.0.0/00:00:00"},
    {"DstRulesMonth13", kDstRules, "M13.2.0/02:00:00,M11.1.0/02:00:00", nullptr},
    {"DstRulesWeek6", kDstRules, "M3.6.0/02:00:00,M11.1.0/02:00:00", nullptr},
    {"DstRulesOneRule", kDstRules, "M3.2.0/02:00:00", nullptr},
    {"Time", kTime, "23:59:59", "23:59:59"},
    {"TimeHour24", kTime, "24:00:00", nullptr},
    {"Date", kDate, "04/21/2015", "04/21/2015"},
    {"DateAsTheMonitorDefaultsIt", kDate, "1/01/1990", "01/01/1990"},
    {"DateLeapDay", kDate, "02/29/2016", "02/29/2016"},
    {"DateNoLeapDay", kDate, "02/29/2015", nullptr},
    {"DateMonth13", kDate, "13/01/2015", nullptr},
    {"DateTwoDigitYear", kDate, "01/01/15", nullptr},
    {"Address", kIp, "192.168.1.10", "192.168.1.10"},
    {"AddressOctet256", kIp, "192.168.1.256", nullptr},
    {"AddressThreeOctets", kIp, "192.168.1", nullptr},
    {"AddressEmptyOctet", kIp, "192..1.1", nullptr},
};

class ClockValueFormats : public testing::TestWithParam<ValueCase> {};

TEST_P(ClockValueFormats, acceptsWhatTheUtilitySendsAndWritesOneForm)
{
    const ValueCase& c = GetParam();
    const auto written = c.roundTrip(c.input);
    if (c.written) {
        ASSERT_TRUE(written) << c.input;
        EXPECT_EQ(*written, c.written);
        // Re-reading the written text must give the same text, so every written form is one the
        // clock accepts again.
        EXPECT_EQ(c.roundTrip(*written), written) << "the written form reads back unchanged";
    } else {
        // gtest evaluates the streamed message only on failure, which here means a value was
        // produced, so dereferencing is sound there.
        EXPECT_FALSE(written) << *written;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ClockValueFormats, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimClockPackets, dumpItemsEqualTheStatusItemsTheManufacturingCheckCompares)
{
    SimClock clock = MakeClock(5, 0x0A4D000F, 1);
    clock.settings.intensity = kIntensityAuto;
    // The zone pairs a flag with 5 * 60 + 30 = 330, which matches UTC+05:30 only if the second
    // field counts minutes.
    clock.settings.zone = {true, 5 * 60 + 30};
    const std::string dump = DumpPacket(clock);
    const std::string status = StatusPacket(clock, 0);
    for (const char* name : {"Intensity", "Colon", "Format", "TZ", "DSTOF", "DSTBE", "NTPUpdate", "NTPInterval", "NTPIP",
                             "NTPURL", "NTPEpoch", "FirmWareVer"}) {
        const std::string open = std::string("<") + name + ">";
        const std::string close = std::string("</") + name + ">\n";
        // Takes the text between the first opening tag and the first closing tag, and returns a
        // marker string when either tag is missing, so an element absent from both packets still
        // fails the first expectation.
        const auto value = [&](const std::string& packet) {
            const size_t begin = packet.find(open);
            const size_t end = packet.find(close);
            return begin == std::string::npos || end == std::string::npos ? std::string("<absent>")
                                                                             : packet.substr(begin + open.size(), end - begin - open.size());
        };
        EXPECT_NE(value(dump), "<absent>") << name;
        EXPECT_EQ(value(dump), value(status)) << name;
    }
    EXPECT_EQ(dump.find("<XML>\n<PacketType>ConfigurationDump</PacketType>\n"), 0u);
    EXPECT_NE(dump.find("<Sequence>1</Sequence>\n"), std::string::npos);
    // "</XML>\n" is 7 bytes, so the dump must end exactly with it.
    EXPECT_EQ(dump.rfind("</XML>\n"), dump.size() - 7);
}

TEST(SimClockPackets, loadingADumpIntoAnotherClockCopiesItsSettings)
{
    SimClock source = MakeClock(1, 0x0A4D000B, 1);
    source.settings.intensity = 3;
    source.settings.colon = ColonMode::Flash;
    source.settings.ntpUrl = "time.lab";
    source.settings.dst = {{4, 1, 0, 2, 0, 0}, {10, 5, 0, 3, 0, 0}};
    SimClock target = MakeClock(2, 0x0A4D000C, 1);
    std::string why;
    // The dump is passed through PacketText before it is applied; on failure, why carries the
    // reason into the assertion message.
    ASSERT_TRUE(ApplyConfiguration(target, PacketText(DumpPacket(source)), why)) << why;
    EXPECT_EQ(target.settings.intensity, 3);
    EXPECT_EQ(target.settings.colon, ColonMode::Flash);
    EXPECT_EQ(target.settings.ntpUrl, "time.lab");
    EXPECT_EQ(target.settings.dst, source.settings.dst);
    // The target's MAC must equal that of a freshly made clock with the same arguments, so loading
    // a dump leaves identity alone.
    EXPECT_EQ(target.identity.macAddr, MakeClock(2, 0x0A4D000C, 1).identity.macAddr) << "identity is not configuration";
}

TEST(SimPacketLog, escapesEveryByteSoItReadsBackExactly)
{
    // The length 13 keeps the embedded NUL and the bytes after it.
    const std::string bytes("<XML>\n\"\\\x00\x1f\x7f\x80\xff", 13);
    EXPECT_EQ(JsonEscapeBytes(bytes), "<XML>\\u000a\\\"\\\\\\u0000\\u001f\\u007f\\u0080\\u00ff");
}

}  // namespace
