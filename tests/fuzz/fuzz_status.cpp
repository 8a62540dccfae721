// Runs the status parsing of the monitor, the jobs' completeness check, and the manufacturing
// test's checks of a status and of a configuration file, over arbitrary received bytes.
#include "protocol/ClockStatus.h"
#include "protocol/ConfigPackets.h"
#include "protocol/ConfigurationCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Receive buffer of the status read: at most 2047 bytes and the terminator.
constexpr size_t kReceiveMax = 2047;

// A configuration file whose twelve items the seed full_status.txt reports.
constexpr const char kConfiguration[] =
    "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<Sequence>1</Sequence>\n<Intensity>Auto</Intensity>\n"
    "<Colon>Flash</Colon>\n<Format>12</Format>\n<TZ>UTC-05:00</TZ>\n<DSTOF>01:00</DSTOF>\n"
    "<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n<NTPUpdate>True</NTPUpdate>\n<NTPInterval>12</NTPInterval>\n"
    "<NTPIP>0.0.0.0</NTPIP>\n<NTPURL>pool.ntp.org</NTPURL>\n<NTPEpoch>1/01/1990</NTPEpoch>\n"
    "<FirmWareVer>2.01</FirmWareVer>\n</XML>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t n = size < kReceiveMax ? size : kReceiveMax;
    // Exactly the bytes read and their terminator, so any read beyond them is caught.
    std::vector<char> text(n + 1);
    if (n > 0)
        std::memcpy(text.data(), data, n);
    text[n] = '\0';

    const unsigned length = static_cast<unsigned>(n);
    const bool isStatus = IsClockStatus(text.data(), length);
    StatusRecord record;
    ExtractStatusRecord(text.data(), length, record);
    const StatusUpdate update = ComputeStatusUpdate(record, 2015);
    const ZoneTexts texts = FormatClockZone(update.clockZone);
    const std::string intensity = IntensityText(update.intensityLevel, record.cIntensity);

    // What the form relies on, whatever the bytes.
    if (update.intensityLevel < 0 || update.intensityLevel > kIntensityAuto)
        __builtin_trap();
    if (update.clockTimeText.size() != 20 || texts.utcMinutes.size() != 2)
        __builtin_trap();
    if (update.clockZone.DstBegin.Month < 0 || update.clockZone.DstBegin.Month > 12 ||
        update.clockZone.DstBegin.Weekday < 0 || update.clockZone.DstBegin.Weekday > 6)
        __builtin_trap();
    if (record.DSTBE.size() > kStatusValueMax || record.FirmWareVer.size() > kStatusValueMax)
        __builtin_trap();
    if (update.ntpServer.empty() || intensity.empty())
        __builtin_trap();

    // The manufacturing check: a verdict either way, the same whichever text is the file.
    const size_t configurationLength = sizeof kConfiguration - 1;
    const unsigned verdict = ValidateConfigurationStatus(kConfiguration, configurationLength, text.data(), n);
    if (verdict != 0 && verdict != 0xFFFF)
        __builtin_trap();
    if (verdict != ValidateConfigurationStatus(text.data(), n, kConfiguration, configurationLength))
        __builtin_trap();
    // The bytes as a configuration file: one the strict check takes has a body to send.
    if (IsLoadableConfiguration(text.data(), n) && !ConfigurationBody(text.data(), n))
        __builtin_trap();
    // The jobs' completeness check reads only the bytes given (no terminator: the copy ends
    // exactly there), and a whole status is a status.
    const std::vector<char> unterminated(text.begin(), text.end() - 1);
    const StatusCompleteness whole = CheckStatusComplete(unterminated.data(), unterminated.size());
    if (whole == StatusCompleteness::Complete && !isStatus)
        __builtin_trap();
    return 0;
}
