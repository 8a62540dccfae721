/*
 * Builds the DumpConfiguration and LoadConfiguration requests for one device, extracts the
 * configuration items that follow a file's Sequence line, and sorts a clock's answer to a load.
 * Both requests share the same header lines, taken from the DeviceRecord, and a fixed Sequence of
 * "1". The view that ConfigurationBody returns points into the file text and has the form of the
 * body BuildLoadConfiguration appends byte for byte.
 */
#include "protocol/ConfigPackets.h"

#include "protocol/Discovery.h"
#include "protocol/TagCodec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kXmlOpen = "<XML>\n";
constexpr const char* kXmlClose = "</XML>\n";
constexpr const char* kSequenceOpen = "<Sequence>";
constexpr const char* kSequenceClose = "</Sequence>\n";
// The whole configuration travels in one datagram, so the sequence number is always 1.
constexpr const char* kSequenceValue = "1";

}  // namespace

std::string BuildDumpConfiguration(const DeviceRecord& device)
{
    std::string packet = kXmlOpen;
    AppendTagLine(packet, "PacketType", "DumpConfiguration");
    AppendTagLine(packet, "VendorName", kVendorName);
    AppendTagLine(packet, "ProductName", device.ProductName);
    AppendTagLine(packet, "ProductType", device.ProductType);
    AppendTagLine(packet, "DevName", device.DevName);
    AppendTagLine(packet, "MacAddr", device.MacAddr);
    AppendTagLine(packet, "SerialNum", device.SerialNum);
    AppendTagLine(packet, "Sequence", kSequenceValue);
    packet += kXmlClose;
    return packet;
}

std::string BuildLoadConfiguration(const DeviceRecord& device, std::string_view body, LoadClosing closing)
{
    std::string packet = kXmlOpen;
    AppendTagLine(packet, "PacketType", "LoadConfiguration");
    AppendTagLine(packet, "VendorName", kVendorName);
    AppendTagLine(packet, "ProductName", device.ProductName);
    AppendTagLine(packet, "ProductType", device.ProductType);
    AppendTagLine(packet, "MacAddr", device.MacAddr);
    AppendTagLine(packet, "SerialNum", device.SerialNum);
    AppendTagLine(packet, "Sequence", kSequenceValue);
    packet += body;
    // The search covers the whole packet, body included, so a body containing "</XML>\n" anywhere
    // gets no closing line added.
    if (closing == LoadClosing::AddIfMissing && packet.find(kXmlClose) == std::string::npos)
        packet += kXmlClose;
    return packet;
}

std::optional<std::string_view> ConfigurationBody(const char* text, size_t length)
{
    // FindBetween windows are 16-bit; a configuration text is far shorter.
    const unsigned window = static_cast<unsigned>(std::min<size_t>(length, 0xFFFF));
    // valueLength is both input and output: it enters as the search window and leaves as the
    // length of the Sequence value.
    unsigned valueLength = window;
    const char* value = FindBetween(kSequenceOpen, kSequenceClose, text, valueLength);
    if (value == nullptr)
        return std::nullopt;
    // The body begins right after the first "</Sequence>\n" that follows the open tag, and ends at
    // the first NUL within the window.
    const char* begin = value + valueLength + std::strlen(kSequenceClose);
    const char* end = text + strnlen(text, window);
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

LoadVerdict JudgeLoadReply(const char* reply, size_t length)
{
    const unsigned window = static_cast<unsigned>(std::min(length, kConfigurationReceiveSize));
    // Confirmation is tested first, so a reply that contains both packet types counts as
    // Confirmation.
    if (FindText(reply, window, "<PacketType>Confirmation") != nullptr)
        return LoadVerdict::Confirmation;
    if (FindText(reply, window, "<PacketType>Rejection") != nullptr)
        return LoadVerdict::Rejection;
    return LoadVerdict::Unknown;
}
