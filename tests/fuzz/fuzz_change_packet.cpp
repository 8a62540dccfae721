// The network configuration dialog's text into the Change packet: unless a value holds what
// the packet cannot carry (which the dialog refuses), every element a device reads from the
// packet is exactly what was typed, and only the elements the settings call for are there.
#include "protocol/ChangePacket.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"
#include "tests/fuzz/FuzzCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The most a field can hold: a typed value within its edit's limit, or a device's value
// (at most 511 bytes) in an edit the user cannot change.
constexpr size_t kMaxValue = 511;

// An address field's text for whatever was put into it.
std::string AddressText(const std::string& typed)
{
    uint32_t value = 0;
    for (int octet : DottedOctets(typed))
        value = (value << 8) | static_cast<uint32_t>(octet < 0 ? 0 : octet);
    return DottedIp(value);
}

// The value a device reads for a tag, or "(absent)".
std::string Read(const std::string& packet, const std::string& tag)
{
    char value[kTagValueSize];
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">\n";
    const char* found = TagValue(open.c_str(), close.c_str(), packet.c_str(), static_cast<unsigned>(packet.size()), value);
    return found != nullptr ? std::string(found) : "(absent)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool dhcp = (data[0] & 1) != 0;
    const std::vector<std::string> v = SplitValues(data + 1, size - 1, 11, kMaxValue);
    DeviceRecord f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = v[0];
    f.SerialNum = v[1];
    f.DevName = v[2];
    f.CMDPort = v[3];
    f.DNSHostName = v[4];
    f.Announce = v[5];
    f.IPAddr = AddressText(v[6]);
    f.SubnetMask = AddressText(v[7]);
    f.Gateway = AddressText(v[8]);
    f.DNS1 = AddressText(v[9]);
    f.DNS2 = AddressText(v[10]);

    const std::string_view refused = UnsendableChangeTag(f, dhcp);
    if (!refused.empty()) {
        const std::array<std::pair<std::string_view, const std::string*>, 6> typed{
            {{"MacAddr", &f.MacAddr}, {"SerialNum", &f.SerialNum}, {"DevName", &f.DevName},
             {"CMDPort", &f.CMDPort}, {"DNSHostName", &f.DNSHostName}, {"Announce", &f.Announce}}};
        bool named = false;
        for (const auto& [tag, value] : typed)
            named = named || (tag == refused && value->find_first_of(std::string_view("<\0", 2)) != std::string::npos);
        Check(named, "a refusal names a value the packet can carry");
        return 0;
    }

    const std::string packet = BuildChangePacket(f, dhcp);
    Check(packet.find('\0') == std::string::npos, "the packet holds a NUL");
    Check(packet.rfind("<XML>\n", 0) == 0 && packet.size() >= 7 && packet.compare(packet.size() - 7, 7, "</XML>\n") == 0,
          "the envelope is broken");
    Check(Read(packet, "PacketType") == "Change", "PacketType");
    Check(Read(packet, "ProductType") == f.ProductType, "ProductType");
    Check(Read(packet, "MacAddr") == f.MacAddr, "MacAddr does not read back");
    Check(Read(packet, "SerialNum") == f.SerialNum, "SerialNum does not read back");
    Check(Read(packet, "DevName") == f.DevName, "DevName does not read back");
    Check(Read(packet, "CMDPort") == (f.CMDPort.empty() ? "(absent)" : f.CMDPort), "CMDPort does not read back");
    Check(Read(packet, "DHCP") == (dhcp ? "Enable" : "Disable"), "DHCP");
    Check(Read(packet, "IPAddr") == (dhcp ? "(absent)" : f.IPAddr), "IPAddr does not read back");
    Check(Read(packet, "SubnetMask") == (dhcp ? "(absent)" : f.SubnetMask), "SubnetMask does not read back");
    Check(Read(packet, "Gateway") == (dhcp ? "(absent)" : f.Gateway), "Gateway does not read back");
    Check(Read(packet, "DNS1") == f.DNS1, "DNS1 does not read back");
    Check(Read(packet, "DNS2") == f.DNS2, "DNS2 does not read back");
    Check(Read(packet, "DNSHostName") == f.DNSHostName, "DNSHostName does not read back");
    Check(Read(packet, "Announce") == f.Announce, "Announce does not read back");
    return 0;
}
