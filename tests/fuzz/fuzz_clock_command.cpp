// Builds the ClockCommand from what arbitrary received status bytes leave in the monitor's
// model: the command is whole or not built at all.
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Receive buffer of the status read: at most 2047 bytes and the terminator.
constexpr size_t kReceiveMax = 2047;

// Compares the last strlen(end) bytes of text; false when text is shorter than end.
bool EndsWith(const char* text, size_t length, const char* end)
{
    const size_t n = std::strlen(end);
    return length >= n && std::memcmp(text + length - n, end, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Input is capped at the receive buffer's 2047 bytes, and the extra element holds the
    // terminator, as in a real status read.
    const size_t n = size < kReceiveMax ? size : kReceiveMax;
    std::vector<char> text(n + 1);
    if (n > 0)
        std::memcpy(text.data(), data, n);
    text[n] = '\0';

    StatusRecord record;
    ExtractStatusRecord(text.data(), static_cast<unsigned>(n), record);
    const StatusUpdate update = ComputeStatusUpdate(record, 2015);
    const ZoneTexts zone = FormatClockZone(update.clockZone);

    ClockCommandValues values;
    values.intensityLevel = update.intensityLevel;
    values.colon = update.colon;
    values.format = update.format;
    values.utcSign = update.utcSign;
    values.utcHours = zone.utcHours;
    values.utcMinutes = zone.utcMinutes;
    values.dstHours = zone.dstHours;
    values.dstMinutes = zone.dstMinutes;
    values.dstBegin = update.clockZone.DstBegin;
    values.dstEnd = update.clockZone.DstEnd;
    values.ntpUpdate = update.ntpUpdate;
    values.ntpInterval = update.ntpInterval;
    values.ntpServer = update.ntpServer;
    values.ntpEpoch = update.ntpEpoch;
    // Input length parity sets ntpNow, so both settings get exercised.
    values.ntpNow = size % 2 == 1;

    // Exactly the command buffer, so any write beyond it is caught.
    std::vector<char> buffer(kCommandBufferSize);
    // Built twice from the same values: into the exact buffer and into one four times larger. The
    // large one must always fit with length equal to needed, and both must report the same needed
    // size.
    const BuiltCommand built = BuildClockCommand(values, buffer.data(), buffer.size());
    std::vector<char> roomy(4 * kCommandBufferSize);
    const BuiltCommand whole = BuildClockCommand(values, roomy.data(), roomy.size());
    if (!whole.Fits() || whole.length != whole.needed || built.needed != whole.needed)
        __builtin_trap();
    if (built.Fits()) {
        // A command that fits must leave its terminator inside the buffer.
        if (built.length >= kCommandBufferSize || buffer[built.length] != '\0')
            __builtin_trap();
        if (std::memcmp(buffer.data(), roomy.data(), built.length) != 0)
            __builtin_trap();
        // 44 is the length of "<XML>\n" (6) plus the PacketType line (38).
        if (std::strncmp(buffer.data(), "<XML>\n<PacketType>ClockCommand</PacketType>\n", 44) != 0
            || !EndsWith(buffer.data(), built.length, "</XML>\n"))
            __builtin_trap();
    } else if (built.length != 0 || built.needed < kCommandBufferSize) {
        // A command that does not fit must report length 0 and a needed size of at least the
        // buffer's, since the terminator needs room too.
        __builtin_trap();
    }
    return 0;
}
