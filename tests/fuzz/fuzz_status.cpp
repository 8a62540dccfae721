// Runs the status parsing of the monitor over arbitrary received bytes.
#include "protocol/ClockStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Receive buffer of the status read: at most 2047 bytes and the terminator.
constexpr size_t kReceiveMax = 2047;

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
    (void)isStatus;
    return 0;
}
