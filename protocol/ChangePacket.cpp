/*
 * Builds the text of a Change packet and holds the checks that a Change and a clock's address must
 * pass. ChangeElements lists the packet's tag/value pairs once, so BuildChangePacket, which writes
 * them, and UnsendableChangeTag, which scans them, see the same elements in the same order.
 * CheckChange runs the address rules, the MAC/serial rule, the command-port fold and the
 * unsendable scan in that order and returns the first problem found. The two command-port
 * functions share one fold step and differ in width and in whether they stop.
 */
#include "protocol/ChangePacket.h"

#include "protocol/TextParsers.h"

#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TagCodec.h"

#include <vector>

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

namespace {

// Views into the strings of the DeviceRecord and into literals; an Element is valid only while
// that record lives.
struct Element {
    std::string_view tag;
    std::string_view value;
};

// The elements between the envelope's first and last line, in their order.
std::vector<Element> ChangeElements(const DeviceRecord& values, bool useDhcp)
{
    // Every packet starts with this fixed head; the views point into values, so the vector must
    // not outlive it.
    std::vector<Element> elements{{"PacketType", "Change"},          {"VendorName", kVendorName},
                                  {"ProductName", values.ProductName}, {"ProductType", values.ProductType},
                                  {"MacAddr", values.MacAddr},         {"SerialNum", values.SerialNum},
                                  {"DevName", values.DevName}};
    if (useDhcp) {
        // An empty command port is left out rather than sent with an empty value.
        if (!values.CMDPort.empty())
            elements.push_back({"CMDPort", values.CMDPort});
        elements.push_back({"DHCP", "Enable"});
    } else {
        elements.push_back({"IPAddr", values.IPAddr});
        if (!values.CMDPort.empty())
            elements.push_back({"CMDPort", values.CMDPort});
        elements.push_back({"SubnetMask", values.SubnetMask});
        elements.push_back({"Gateway", values.Gateway});
        elements.push_back({"DHCP", "Disable"});
    }
    // The DNS and Announce tags close both variants.
    elements.insert(elements.end(), {{"DNS1", values.DNS1},
                                     {"DNS2", values.DNS2},
                                     {"DNSHostName", values.DNSHostName},
                                     {"Announce", values.Announce}});
    return elements;
}

}  // namespace

std::string BuildChangePacket(const DeviceRecord& values, bool useDhcp)
{
    std::string packet = "<XML>\n";
    // The temporary vector lives until the loop ends, so its views stay valid while the lines are
    // appended.
    for (const Element& e : ChangeElements(values, useDhcp))
        AppendTagLine(packet, e.tag, e.value);
    packet += "</XML>\n";
    return packet;
}

std::string_view UnsendableChangeTag(const DeviceRecord& values, bool useDhcp)
{
    for (const Element& e : ChangeElements(values, useDhcp)) {
        // The two-character view holds '<' and a NUL; a plain literal would stop at the NUL and
        // search for '<' alone.
        if (e.value.find_first_of(std::string_view("<\0", 2)) != std::string_view::npos)
            return e.tag;
    }
    // An empty view means that every value may be sent.
    return {};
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

bool NamesThisPc(uint32_t address)
{
    return address == 0 || IsLoopbackAddress(address);
}

std::string ClockAddressRefusal(uint32_t address, const std::vector<uint32_t>& pcAddresses)
{
    // The order of the checks decides the message: a loopback address that is also in pcAddresses
    // is reported as loopback.
    if (address == 0)
        return "0.0.0.0 names this PC";
    if (IsLoopbackAddress(address))
        return DottedIp(address) + " is a loopback address";
    // First octets 224 and above, which includes 255.255.255.255.
    if (FirstOctet(address) > kLastUnicastFirstOctet)
        return DottedIp(address) + " is a multicast or broadcast address";
    for (const uint32_t own : pcAddresses) {
        if (own == address)
            return DottedIp(address) + " is this PC's own address";
    }
    return {};
}

bool IsValidSubnetMask(uint32_t address)
{
    return NotZeroNorBroadcast(address);
}

namespace {

// One step of the command-port fold: value * 10 + the byte's low four bits.
template <typename Value>
Value FoldPortByte(Value value, char c)
{
    constexpr unsigned kRadix = 10;
    constexpr unsigned kLowBits = 16;
    // The byte is cast to unsigned char so that high bytes also add only their low four bits ('7'
    // adds 7, 'A' adds 1); the sum is computed in unsigned and the cast wraps it to the width of
    // Value.
    return static_cast<Value>(value * kRadix + static_cast<unsigned char>(c) % kLowBits);
}

}  // namespace

uint32_t CommandPortValue(const std::string& text)
{
    uint32_t value = 0;
    for (const char c : text) {
        // The test comes before the step, so the value grows at most once past 65534 (to 655355 at
        // worst) and cannot wrap; "99999999" stops at 99999.
        if (value > kMaxCommandPort)
            break;
        value = FoldPortByte(value, c);
    }
    return value;
}

uint16_t CommandPortNumber(const std::string& text)
{
    if (text.empty())
        return kDefaultCommandPort;
    // Folded in 16 bits: the low 16 bits of the whole fold, however long the text.
    uint16_t port = 0;
    // Each step wraps modulo 65536, which equals wrapping the full fold once; "65536" gives port 0
    // here while CommandPortValue gives 65536.
    for (const char c : text)
        port = FoldPortByte(port, c);
    return port;
}

std::string CommandPortText(const std::string& text)
{
    return text.empty() ? kDefaultCommandPortText : text;
}

std::optional<ChangeProblem> CheckChange(const DeviceRecord& values, const DeviceRecord& reported,
                                         bool useDhcp)
{
    const auto address = [](const std::string& text) {
        return ParseDottedIp(text.c_str(), static_cast<unsigned>(text.size()));
    };
    // With DHCP the static fields are not checked, matching ChangeElements, which then leaves
    // IPAddr, SubnetMask and Gateway out.
    if (!useDhcp) {
        if (!IsValidHostAddress(address(values.IPAddr)))
            return ChangeProblem{"Please enter a valid IP address.", "Invalid Address"};
        if (!IsValidSubnetMask(address(values.SubnetMask)))
            return ChangeProblem{"Please enter a valid subnet mask.", "Invalid Address"};
        if (!IsValidHostAddress(address(values.Gateway)))
            return ChangeProblem{"Please enter a valid default gateway.", "Invalid Address"};
    }
    // A change to only one of the two passes; only both differing from the report is refused.
    if (values.SerialNum != reported.SerialNum && values.MacAddr != reported.MacAddr)
        return ChangeProblem{"Change Either Serial Number or MAC Address, NOT BOTH!", "Invalid Change"};
    if (!values.CMDPort.empty()) {
        // For example, "0" folds to 0 and "65535" to 65535, and both are refused, while "abc"
        // folds to 123 and passes.
        const uint32_t port = CommandPortValue(values.CMDPort);
        if (port == 0 || port > kMaxCommandPort)
            return ChangeProblem{"Invalid Command Port - Choose A Value 1-65534!", "INVALID CHANGE"};
    }
    // A value the packet cannot carry would reach the device as some other setting.
    const std::string_view unsendable = UnsendableChangeTag(values, useDhcp);
    // The scan uses the same useDhcp value, so only the tags that will actually be sent are
    // tested.
    if (!unsendable.empty())
        return ChangeProblem{"Invalid " + std::string(unsendable) + " - A Change Cannot Carry '<' Or NUL!",
                             "INVALID CHANGE"};
    return std::nullopt;
}
