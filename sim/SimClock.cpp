#include "sim/SimClock.h"

#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

uint64_t SplitMix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string Open(const char* type)
{
    std::string packet = "<XML>\n";
    AppendTagLine(packet, "PacketType", type);
    return packet;
}

void Close(std::string& packet)
{
    packet += "</XML>\n";
}

// The twelve configuration items, in the order a dump lists them.
void AddConfigurationItems(std::string& packet, const SimClock& clock)
{
    const ClockSettings& s = clock.settings;
    AppendTagLine(packet, "Intensity", FormatIntensity(s.intensity));
    AppendTagLine(packet, "Colon", FormatColon(s.colon));
    AppendTagLine(packet, "Format", FormatFormat(s.twelveHour));
    AppendTagLine(packet, "TZ", FormatUtcOffset(s.zone));
    AppendTagLine(packet, "DSTOF", FormatDstShift(s.dstMinutes));
    AppendTagLine(packet, "DSTBE", FormatDstRules(s.dst));
    AppendTagLine(packet, "NTPUpdate", FormatTrueFalse(s.ntpUpdate));
    AppendTagLine(packet, "NTPInterval", std::to_string(s.ntpInterval));
    AppendTagLine(packet, "NTPIP", DottedIp(s.ntpIp));
    AppendTagLine(packet, "NTPURL", s.ntpUrl);
    AppendTagLine(packet, "NTPEpoch", FormatCivilDate(s.ntpEpoch));
    AppendTagLine(packet, "FirmWareVer", clock.identity.firmwareVer);
}

void AddIdentity(std::string& packet, const SimClock& clock, bool withDevName)
{
    AppendTagLine(packet, "ProductName", kProductName);
    AppendTagLine(packet, "ProductType", clock.identity.productType);
    if (withDevName)
        AppendTagLine(packet, "DevName", clock.identity.devName);
    AppendTagLine(packet, "MacAddr", clock.identity.macAddr);
    AppendTagLine(packet, "SerialNum", clock.identity.serialNum);
}

bool IsClockHostAddress(uint32_t ip)
{
    const uint32_t last = ip & 0xFF;
    return (ip & kLabNetmask) == kLabNetwork && last != 0 && last != 255;
}

std::tm ClockBrokenDown(const SimClock& clock, std::time_t now)
{
    const std::time_t clockSeconds = static_cast<std::time_t>(HostLocalSeconds(now) + clock.settings.offsetSeconds);
    std::tm tm{};
    gmtime_r(&clockSeconds, &tm);
    return tm;
}

}  // namespace

SimClock MakeClock(int number, uint32_t ip, uint64_t seed)
{
    SimClock clock;
    clock.number = number;
    const auto n = static_cast<unsigned>(number);
    char text[64];
    std::snprintf(text, sizeof text, "02:4D:%02X:%02X:%02X:%02X", static_cast<unsigned>(seed & 0xFF), n >> 16 & 0xFF,
                  n >> 8 & 0xFF, n & 0xFF);
    clock.identity.macAddr = text;
    std::snprintf(text, sizeof text, "%03u%06u", static_cast<unsigned>(seed % 1000), n % 1000000);
    clock.identity.serialNum = text;
    std::snprintf(text, sizeof text, "Clock-%04d", number);
    clock.identity.devName = text;
    std::snprintf(text, sizeof text, "qvclock-%04d", number);
    clock.network.dnsHostName = text;
    clock.network.ip = ip;

    const uint64_t noise = SplitMix64(seed * 1000003u + n);
    static constexpr unsigned kBatteryLow = 280;    // 2.80 V
    static constexpr unsigned kBatterySpread = 51;  // up to 3.30 V
    static constexpr unsigned kAmbientRange = 1024;
    clock.settings.batteryCentivolts = kBatteryLow + static_cast<unsigned>(noise % kBatterySpread);
    clock.settings.ambient = static_cast<unsigned>((noise >> 16) % kAmbientRange);
    return clock;
}

int64_t HostLocalSeconds(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(timegm(&local));
}

int AutoIntensityLevel(unsigned ambient)
{
    static constexpr unsigned kAmbientRange = 1024;
    static constexpr unsigned kLevels = 15;
    return 1 + static_cast<int>((ambient % kAmbientRange) * kLevels / kAmbientRange);
}

PacketText::PacketText(std::string_view bytes) : text_(bytes)
{
    length_ = static_cast<unsigned>(std::strlen(text_.c_str()));
}

std::optional<std::string> PacketText::Tag(const char* name) const
{
    const std::string open = std::string("<") + name + ">";
    unsigned length = length_;
    const char* value = FindTag(open.c_str(), text_.c_str(), length);
    if (!value)
        return std::nullopt;
    return std::string(value, length);
}

bool PacketText::HasText(const char* pattern) const
{
    return FindText(text_.c_str(), length_, pattern) != nullptr;
}

bool IsDiscoveryRequest(const PacketText& packet)
{
    return packet.Tag("PacketType") == "Request" && packet.Tag("VendorName") == kVendorName
           && packet.Tag("ProductName") == kProductName;
}

bool Identifies(const SimClock& clock, const PacketText& packet, bool requireBoth)
{
    if (packet.Tag("VendorName") != kVendorName || packet.Tag("ProductName") != kProductName
        || packet.Tag("ProductType") != clock.identity.productType)
        return false;
    const bool mac = packet.Tag("MacAddr") == clock.identity.macAddr;
    const bool serial = packet.Tag("SerialNum") == clock.identity.serialNum;
    return requireBoth ? mac && serial : mac || serial;
}

std::string ResponsePacket(const SimClock& clock, bool optionalTags)
{
    const NetworkSettings& net = clock.network;
    std::string packet = Open("Response");
    AppendTagLine(packet, "ProductName", kProductName);
    AppendTagLine(packet, "ProductType", clock.identity.productType);
    AppendTagLine(packet, "SerialNum", clock.identity.serialNum);
    AppendTagLine(packet, "MacAddr", clock.identity.macAddr);
    AppendTagLine(packet, "IPAddr", DottedIp(net.ip));
    if (optionalTags)
        AppendTagLine(packet, "CMDPort", std::to_string(net.cmdPort));
    AppendTagLine(packet, "DevName", clock.identity.devName);
    AppendTagLine(packet, "DHCP", net.dhcp ? "Enable" : "Disable");
    AppendTagLine(packet, "SubnetMask", DottedIp(net.subnetMask));
    AppendTagLine(packet, "Gateway", DottedIp(net.gateway));
    if (optionalTags) {
        AppendTagLine(packet, "DNS1", DottedIp(net.dns1));
        AppendTagLine(packet, "DNS2", DottedIp(net.dns2));
    }
    AppendTagLine(packet, "FirmWareVer", clock.identity.firmwareVer);
    if (optionalTags) {
        AppendTagLine(packet, "DNSHostName", net.dnsHostName);
        AppendTagLine(packet, "Announce", std::to_string(net.announce));
    }
    Close(packet);
    return packet;
}

std::string StatusPacket(const SimClock& clock, std::time_t now)
{
    const ClockSettings& s = clock.settings;
    const std::tm tm = ClockBrokenDown(clock, now);
    char level[16];
    std::snprintf(level, sizeof level, "%02d", AutoIntensityLevel(s.ambient));

    std::string packet = Open("ClockStatus");
    AppendTagLine(packet, "Intensity", FormatIntensity(s.intensity));
    AppendTagLine(packet, "cIntensity", level);
    AppendTagLine(packet, "Colon", FormatColon(s.colon));
    AppendTagLine(packet, "Format", FormatFormat(s.twelveHour));
    AppendTagLine(packet, "Time", FormatTimeOfDay(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec));
    AppendTagLine(packet, "TZ", FormatUtcOffset(s.zone));
    AppendTagLine(packet, "DSTOF", FormatDstShift(s.dstMinutes));
    AppendTagLine(packet, "DSTBE", FormatDstRules(s.dst));
    AppendTagLine(packet, "Date", FormatCivilDate({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}));
    AppendTagLine(packet, "Ambient", std::to_string(s.ambient));
    AppendTagLine(packet, "Battery", std::to_string(s.batteryCentivolts));
    AppendTagLine(packet, "NTPUpdate", FormatTrueFalse(s.ntpUpdate));
    AppendTagLine(packet, "NTPInterval", std::to_string(s.ntpInterval));
    AppendTagLine(packet, "NTPIP", DottedIp(s.ntpIp));
    AppendTagLine(packet, "NTPURL", s.ntpUrl);
    AppendTagLine(packet, "NTPEpoch", FormatCivilDate(s.ntpEpoch));
    AppendTagLine(packet, "__DATE__", s.buildDate);
    AppendTagLine(packet, "__TIME__", s.buildTime);
    AppendTagLine(packet, "FirmWareVer", clock.identity.firmwareVer);
    Close(packet);
    return packet;
}

std::string DumpPacket(const SimClock& clock)
{
    std::string packet = Open("ConfigurationDump");
    AddIdentity(packet, clock, true);
    AppendTagLine(packet, "Sequence", "1");
    AddConfigurationItems(packet, clock);
    Close(packet);
    return packet;
}

std::string LoadReplyPacket(const SimClock& clock, bool confirmed, const std::string& sequence)
{
    std::string packet = Open(confirmed ? "Confirmation" : "Rejection");
    AddIdentity(packet, clock, false);
    AppendTagLine(packet, "Sequence", sequence);
    Close(packet);
    return packet;
}

bool ApplyChange(SimClock& clock, const PacketText& packet, const std::function<bool(uint32_t)>& addressFree,
                 std::string& why)
{
    SimClock next = clock;
    auto required = [&](const char* name) -> std::optional<std::string> {
        auto value = packet.Tag(name);
        if (!value)
            why = std::string(name) + " missing";
        return value;
    };
    auto bad = [&](const char* name) {
        why = std::string(name) + " not acceptable";
        return false;
    };

    const auto mac = required("MacAddr");
    const auto serial = required("SerialNum");
    const auto devName = required("DevName");
    const auto dhcp = required("DHCP");
    if (!mac || !serial || !devName || !dhcp)
        return false;
    if (!IsMacAddressText(*mac))
        return bad("MacAddr");
    if (!IsPrintableText(*serial, kMaxSerialChars, false))
        return bad("SerialNum");
    if (!IsPrintableText(*devName, kMaxDevNameChars, true))
        return bad("DevName");
    next.identity.macAddr = *mac;
    next.identity.serialNum = *serial;
    next.identity.devName = *devName;

    if (*dhcp == "Enable") {
        next.network.dhcp = true;
    } else if (*dhcp == "Disable") {
        next.network.dhcp = false;
        const auto ipText = required("IPAddr");
        const auto maskText = required("SubnetMask");
        const auto gatewayText = required("Gateway");
        if (!ipText || !maskText || !gatewayText)
            return false;
        const auto ip = ParseIpv4(*ipText);
        if (!ip || !IsClockHostAddress(*ip) || (*ip != clock.network.ip && !addressFree(*ip)))
            return bad("IPAddr");
        const auto mask = ParseIpv4(*maskText);
        if (!mask)
            return bad("SubnetMask");
        const auto gateway = ParseIpv4(*gatewayText);
        if (!gateway)
            return bad("Gateway");
        next.network.ip = *ip;
        next.network.subnetMask = *mask;
        next.network.gateway = *gateway;
    } else {
        return bad("DHCP");
    }

    if (const auto port = packet.Tag("CMDPort")) {
        const auto value = ParseBoundedDecimal(*port, kMaxCommandPort);
        if (!value || *value == 0)
            return bad("CMDPort");
        next.network.cmdPort = *value;
    }
    for (const char* name : {"DNS1", "DNS2"}) {
        if (const auto text = packet.Tag(name)) {
            const auto address = ParseIpv4(*text);
            if (!address)
                return bad(name);
            (std::strcmp(name, "DNS1") == 0 ? next.network.dns1 : next.network.dns2) = *address;
        }
    }
    if (const auto host = packet.Tag("DNSHostName")) {
        if (!IsHostNameText(*host, kMaxHostNameChars))
            return bad("DNSHostName");
        next.network.dnsHostName = *host;
    }
    if (const auto announce = packet.Tag("Announce")) {
        const auto value = ParseBoundedDecimal(*announce, kMaxAnnounceSeconds);
        if (!value)
            return bad("Announce");
        next.network.announce = *value;
    }
    clock = next;
    return true;
}

namespace {

// The configuration items both a ClockCommand and a LoadConfiguration may carry. Each
// reader returns false when the element is present and unreadable.
struct ItemReader {
    const char* tag;
    bool (*apply)(ClockSettings& s, const std::string& value);
};

template <typename T, typename Parse, typename Assign>
bool ApplyParsed(const std::string& value, Parse parse, Assign assign)
{
    const std::optional<T> parsed = parse(value);
    if (!parsed)
        return false;
    assign(*parsed);
    return true;
}

const ItemReader kItemReaders[] = {
    {"Intensity",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<int>(v, ParseIntensity, [&](int x) { s.intensity = x; });
     }},
    {"Colon",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<ColonMode>(v, ParseColon, [&](ColonMode x) { s.colon = x; });
     }},
    {"Format",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<bool>(v, ParseFormat12, [&](bool x) { s.twelveHour = x; });
     }},
    {"TZ",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<UtcOffset>(v, ParseUtcOffset, [&](UtcOffset x) { s.zone = x; });
     }},
    {"DSTOF",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<int>(v, ParseDstShift, [&](int x) { s.dstMinutes = x; });
     }},
    {"DSTBE",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<DstRules>(v, ParseDstRules, [&](DstRules x) { s.dst = x; });
     }},
    {"NTPUpdate",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<bool>(v, ParseTrueFalse, [&](bool x) { s.ntpUpdate = x; });
     }},
    {"NTPInterval",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<unsigned>(
             v, [](const std::string& t) { return ParseBoundedDecimal(t, kMaxNtpIntervalHours); },
             [&](unsigned x) { s.ntpInterval = x; });
     }},
    {"NTPIP",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<uint32_t>(v, ParseIpv4, [&](uint32_t x) { s.ntpIp = x; });
     }},
    {"NTPURL",
     [](ClockSettings& s, const std::string& v) {
         if (!IsHostNameText(v, kMaxNtpUrlChars))
             return false;
         s.ntpUrl = v;
         return true;
     }},
    {"NTPEpoch",
     [](ClockSettings& s, const std::string& v) {
         return ApplyParsed<CivilDate>(v, ParseCivilDate, [&](CivilDate x) { s.ntpEpoch = x; });
     }},
};

}  // namespace

void ApplyClockCommand(SimClock& clock, const PacketText& packet, std::time_t now)
{
    ClockSettings& s = clock.settings;
    bool serverByName = false;
    for (const ItemReader& reader : kItemReaders) {
        const auto value = packet.Tag(reader.tag);
        if (value && reader.apply(s, *value) && std::strcmp(reader.tag, "NTPURL") == 0)
            serverByName = true;
    }
    // A command names the server either way; a name given alone replaces the address.
    if (serverByName && !packet.Tag("NTPIP"))
        s.ntpIp = 0;

    // A Time/Date-only command sets just these two; either alone keeps the other part.
    const std::optional<std::string> timeText = packet.Tag("Time");
    const std::optional<std::string> dateText = packet.Tag("Date");
    const int timeOfDay = timeText ? ParseTimeOfDay(*timeText).value_or(-1) : -1;
    const std::optional<CivilDate> date = dateText ? ParseCivilDate(*dateText) : std::nullopt;
    if (timeOfDay >= 0 || date) {
        std::tm tm = ClockBrokenDown(clock, now);
        if (date) {
            tm.tm_year = date->year - 1900;
            tm.tm_mon = date->month - 1;
            tm.tm_mday = date->day;
        }
        if (timeOfDay >= 0) {
            tm.tm_hour = timeOfDay / 3600;
            tm.tm_min = timeOfDay / 60 % 60;
            tm.tm_sec = timeOfDay % 60;
        }
        s.offsetSeconds = static_cast<int64_t>(timegm(&tm)) - HostLocalSeconds(now);
    }
    if (packet.Tag("NTPNOW") == "True")
        s.offsetSeconds = 0;  // synchronised: the host clock stands in for the time server
}

bool ApplyStatusItem(SimClock& clock, std::string_view tag, const std::string& value)
{
    if (tag == "FirmWareVer") {
        if (value.empty() || value.size() > kMaxFirmwareVerChars)
            return false;
        clock.identity.firmwareVer = value;
        return true;
    }
    for (const ItemReader& reader : kItemReaders) {
        if (tag == reader.tag)
            return reader.apply(clock.settings, value);
    }
    return false;
}

bool ApplyConfiguration(SimClock& clock, const PacketText& packet, std::string& why)
{
    if (!packet.HasText("<XML>") || !packet.HasText("</XML>")) {
        why = "no <XML> envelope";
        return false;
    }
    ClockSettings next = clock.settings;
    for (const ItemReader& reader : kItemReaders) {
        const auto value = packet.Tag(reader.tag);
        if (value && !reader.apply(next, *value)) {
            why = std::string(reader.tag) + " value \"" + *value + "\" not readable";
            return false;
        }
    }
    clock.settings = next;
    return true;
}

}  // namespace sim
