/*
 * Builds the broadcast discovery Request, formats one device as a tab-separated row, and parses a
 * Response datagram into a DeviceRecord. ParseDiscoveryResponse copies the datagram into a
 * terminated buffer and reads each tag through a ResponseReader. The tags fall into three kinds:
 * required, required with an exact value, and optional with a default. Any failed check clears the
 * acceptance flag, but parsing continues, so the record is still filled as far as its tags allow.
 */
#include "protocol/Discovery.h"

#include "protocol/Settings.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

std::string BuildDiscoveryRequest(const std::string& productName)
{
    std::string packet;
    packet += "<XML>\n";
    AppendTagLine(packet, "PacketType", "Request");
    AppendTagLine(packet, "VendorName", kVendorName);
    AppendTagLine(packet, "ProductName", productName);
    packet += "</XML>\n";
    return packet;
}

std::string DeviceRowText(const DeviceRecord& r)
{
    // Control characters in each value are blanked so they cannot break the row. The port shown is
    // always kDiscoveryPort, not CMDPort, and the row ends with a tab.
    return BlankedControlChars(r.ProductType) + '\t' + BlankedControlChars(r.IPAddr) + ':'
           + std::to_string(kDiscoveryPort) + '\t' + BlankedControlChars(r.MacAddr) + '\t'
           + BlankedControlChars(r.SerialNum) + '\t' + BlankedControlChars(r.DevName) + '\t'
           + BlankedControlChars(r.FirmWareVer) + '\t';
}

namespace {

// Reads one tag of a Response: open tag and close tag written with its line feed.
class ResponseReader {
public:
    ResponseReader(const char* text, unsigned length) : text_(text), length_(length) {}

    // The value, or nullptr when the tag is absent.
    const char* Read(std::string_view tag)
    {
        const std::string open = "<" + std::string(tag) + ">";
        const std::string close = "</" + std::string(tag) + ">\n";
        return TagValue(open.c_str(), close.c_str(), text_, length_, value_);
    }

private:
    const char* text_;
    unsigned length_;
    // value_ is the one buffer every Read hands to TagValue; the lambdas below copy each result
    // into its field before the next Read.
    char value_[kTagValueSize] = {};
};

}  // namespace

bool ParseDiscoveryResponse(const char* data, size_t length, const KnownMac& knownMac, DeviceRecord& record)
{
    // The codec works on terminated texts; a datagram may end without a NUL or hold one inside.
    const size_t examined = std::min(length, kDiscoveryReceiveSize);
    char text[kDiscoveryReceiveSize + 1];
    std::memcpy(text, data, examined);
    // An embedded NUL ends the text for the codec, so tags after it are treated as absent.
    text[examined] = '\0';

    ResponseReader reader(text, static_cast<unsigned>(examined));
    bool accepted = true;

    auto required = [&](std::string_view tag, std::string& field) {
        const char* value = reader.Read(tag);
        // An absent required tag leaves its field as the caller passed it in and only marks the
        // record as rejected.
        if (value == nullptr) {
            accepted = false;
            return false;
        }
        field = value;
        return true;
    };
    auto exactly = [&](std::string_view tag, std::string& field, std::string_view expected) {
        if (required(tag, field) && field != expected)
            accepted = false;
    };
    auto optional = [&](std::string_view tag, std::string& field, const char* absent) {
        const char* value = reader.Read(tag);
        field = value != nullptr ? value : absent;
    };

    exactly("PacketType", record.PacketType, "Response");
    exactly("ProductName", record.ProductName, kDiscoveryProductName);
    exactly("ProductType", record.ProductType, kClockProductType);
    // The knownMac check runs only when MacAddr is present and a callback is given; a MAC the
    // callback reports as known rejects the record, and the record is still filled.
    if (required("MacAddr", record.MacAddr) && knownMac && knownMac(record.MacAddr))
        accepted = false;
    required("SerialNum", record.SerialNum);
    required("FirmWareVer", record.FirmWareVer);
    required("IPAddr", record.IPAddr);
    required("DevName", record.DevName);
    required("DHCP", record.DHCP);
    required("SubnetMask", record.SubnetMask);
    required("Gateway", record.Gateway);
    optional("DNS1", record.DNS1, "");
    optional("DNS2", record.DNS2, "");
    // The optional tags never reject; absent ones take the given default text.
    optional("CMDPort", record.CMDPort, kDefaultCommandPortText);
    optional("DNSHostName", record.DNSHostName, "");
    optional("Announce", record.Announce, kDefaultAnnounceText);
    return accepted;
}
