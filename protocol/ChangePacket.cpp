#include "protocol/ChangePacket.h"

#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TagCodec.h"

namespace {

constexpr uint32_t kLastUnicastFirstOctet = 223;  // 224 and above: multicast, reserved
constexpr uint32_t kBroadcastOctet = 255;

uint32_t FirstOctet(uint32_t address)
{
    return address >> 24;
}

uint32_t LastOctet(uint32_t address)
{
    return address & 0xFFu;
}

// The rule every address under test obeys.
bool NotZeroNorBroadcast(uint32_t address)
{
    return address != 0 && LastOctet(address) != kBroadcastOctet;
}

}  // namespace

std::string BuildChangePacket(const SelectedDeviceFields& values, bool useDhcp)
{
    std::string packet = "<XML>\n";
    AppendTagLine(packet, "PacketType", "Change");
    AppendTagLine(packet, "VendorName", kVendorName);
    AppendTagLine(packet, "ProductName", values.ProductName);
    AppendTagLine(packet, "ProductType", values.ProductType);
    AppendTagLine(packet, "MacAddr", values.MacAddr);
    AppendTagLine(packet, "SerialNum", values.SerialNum);
    AppendTagLine(packet, "DevName", values.DevName);
    if (useDhcp) {
        if (!values.CMDPort.empty())
            AppendTagLine(packet, "CMDPort", values.CMDPort);
        AppendTagLine(packet, "DHCP", "Enable");
    } else {
        AppendTagLine(packet, "IPAddr", values.IPAddr);
        if (!values.CMDPort.empty())
            AppendTagLine(packet, "CMDPort", values.CMDPort);
        AppendTagLine(packet, "SubnetMask", values.SubnetMask);
        AppendTagLine(packet, "Gateway", values.Gateway);
        AppendTagLine(packet, "DHCP", "Disable");
    }
    AppendTagLine(packet, "DNS1", values.DNS1);
    AppendTagLine(packet, "DNS2", values.DNS2);
    AppendTagLine(packet, "DNSHostName", values.DNSHostName);
    AppendTagLine(packet, "Announce", values.Announce);
    packet += "</XML>\n";
    return packet;
}

bool IsValidHostAddress(uint32_t address)
{
    if (!NotZeroNorBroadcast(address))
        return false;
    return FirstOctet(address) <= kLastUnicastFirstOctet && !IsLoopbackAddress(address) && LastOctet(address) != 0;
}

bool IsLoopbackAddress(uint32_t address)
{
    return FirstOctet(address) == kLoopbackFirstOctet;
}

bool IsValidSubnetMask(uint32_t address)
{
    return NotZeroNorBroadcast(address);
}

uint32_t CommandPortValue(const std::string& text)
{
    constexpr uint32_t kRadix = 10;
    constexpr uint32_t kLowBits = 16;
    uint32_t value = 0;
    for (const char c : text) {
        if (value > kMaxCommandPort)
            break;
        value = value * kRadix + static_cast<unsigned char>(c) % kLowBits;
    }
    return value;
}

uint16_t CommandPortNumber(const std::string& text)
{
    if (text.empty())
        return kDefaultCommandPort;
    return static_cast<uint16_t>(CommandPortValue(text) & 0xFFFFu);
}
