#include "protocol/ChangePacket.h"

namespace {

constexpr const char* kChangeVendor = "Velorand";
constexpr uint32_t kLoopbackFirstOctet = 127;
constexpr uint32_t kLastUnicastFirstOctet = 223;  // 224 and above: multicast, reserved
constexpr uint32_t kBroadcastOctet = 255;

void AppendElement(std::string& packet, const char* tag, const std::string& value)
{
    packet += '<';
    packet += tag;
    packet += '>';
    packet += value;
    packet += "</";
    packet += tag;
    packet += ">\n";
}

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
    AppendElement(packet, "PacketType", "Change");
    AppendElement(packet, "VendorName", kChangeVendor);
    AppendElement(packet, "ProductName", values.ProductName);
    AppendElement(packet, "ProductType", values.ProductType);
    AppendElement(packet, "MacAddr", values.MacAddr);
    AppendElement(packet, "SerialNum", values.SerialNum);
    AppendElement(packet, "DevName", values.DevName);
    if (useDhcp) {
        if (!values.CMDPort.empty())
            AppendElement(packet, "CMDPort", values.CMDPort);
        AppendElement(packet, "DHCP", "Enable");
    } else {
        AppendElement(packet, "IPAddr", values.IPAddr);
        if (!values.CMDPort.empty())
            AppendElement(packet, "CMDPort", values.CMDPort);
        AppendElement(packet, "SubnetMask", values.SubnetMask);
        AppendElement(packet, "Gateway", values.Gateway);
        AppendElement(packet, "DHCP", "Disable");
    }
    AppendElement(packet, "DNS1", values.DNS1);
    AppendElement(packet, "DNS2", values.DNS2);
    AppendElement(packet, "DNSHostName", values.DNSHostName);
    AppendElement(packet, "Announce", values.Announce);
    packet += "</XML>\n";
    return packet;
}

bool IsValidHostAddress(uint32_t address)
{
    if (!NotZeroNorBroadcast(address))
        return false;
    const uint32_t first = FirstOctet(address);
    return first <= kLastUnicastFirstOctet && first != kLoopbackFirstOctet && LastOctet(address) != 0;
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
