#pragma once

#include "protocol/Settings.h"
#include "sim/ClockValues.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One simulated clock's identity and state, the packets it writes and how it applies the
// packets it reads. No sockets here: the simulator decides who gets which packet.
namespace sim {

inline constexpr const char* kVendorName = "Velorand";
inline constexpr const char* kProductName = "ZEVuzUradaz";
inline constexpr const char* kClockProductType = "ZIZIZAduza";
inline constexpr const char* kOtherProductType = "ZIZIZAbell";

struct ClockIdentity {
    std::string productType = kClockProductType;
    std::string macAddr;
    std::string serialNum;
    std::string devName;
    std::string firmwareVer = "2.14";
};

struct NetworkSettings {
    uint32_t ip = 0;
    unsigned cmdPort = kDefaultCommandPort;
    bool dhcp = false;
    uint32_t subnetMask = 0xFFFF0000;  // 255.255.0.0
    uint32_t gateway = 0x0A4D0001;     // 10.77.0.1
    uint32_t dns1 = 0x0A4D0001;
    uint32_t dns2 = 0;
    std::string dnsHostName;
    unsigned announce = 0;  // seconds between announcements, 0 = off
};

struct ClockSettings {
    int intensity = 8;  // 0 (Dim) .. 16 (Auto)
    ColonMode colon = ColonMode::On;
    bool twelveHour = false;
    int64_t offsetSeconds = 0;  // clock time minus the host's local time
    UtcOffset zone{false, 5 * 60};
    int dstMinutes = 60;
    DstRules dst{{3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}};
    bool ntpUpdate = true;
    unsigned ntpInterval = 24;  // hours
    uint32_t ntpIp = 0;
    std::string ntpUrl = "pool.ntp.org";
    CivilDate ntpEpoch{1990, 1, 1};
    unsigned batteryCentivolts = 300;
    unsigned ambient = 512;  // light sensor reading, 0-1023
    std::string buildDate = "Nov 21 2016";
    std::string buildTime = "10:42:17";
};

struct SimClock {
    int number = 0;  // 1-based
    ClockIdentity identity;
    NetworkSettings network;
    ClockSettings settings;
};

// Limits of the texts a clock stores.
inline constexpr size_t kMaxDevNameChars = 16;
inline constexpr size_t kMaxSerialChars = 16;
inline constexpr size_t kMaxHostNameChars = 32;
inline constexpr size_t kMaxFirmwareVerChars = 32;
inline constexpr size_t kMaxNtpUrlChars = 63;
inline constexpr unsigned kMaxAnnounceSeconds = 9999;
inline constexpr unsigned kMaxNtpIntervalHours = 65535;
inline constexpr unsigned kMaxCommandPort = 65534;

// Clock number (1-based) on the lab address ip; seed varies MAC, serial and readings.
SimClock MakeClock(int number, uint32_t ip, uint64_t seed);

// The host's local wall time as seconds of a UTC-based count (timegm of localtime).
int64_t HostLocalSeconds(std::time_t now);

// The level shown while the intensity is Auto, from the ambient reading (1-15).
int AutoIntensityLevel(unsigned ambient);

// A received packet, NUL-terminated, read with the shared tag codec.
class PacketText final {
public:
    explicit PacketText(std::string_view bytes);

    // Value of the first <name>...</name>, or nothing.
    std::optional<std::string> Tag(const char* name) const;
    bool HasText(const char* pattern) const;
    const char* Data() const { return text_.c_str(); }
    // Bytes up to the first NUL (the codec's view of the packet).
    unsigned Length() const { return length_; }

private:
    std::string text_;
    unsigned length_ = 0;
};

// Request with the right vendor and product name.
bool IsDiscoveryRequest(const PacketText& packet);

// VendorName, ProductName and ProductType match the clock, and MacAddr and SerialNum both
// (requireBoth) or one of them (a Change may edit the other) equal the clock's.
bool Identifies(const SimClock& clock, const PacketText& packet, bool requireBoth);

std::string ResponsePacket(const SimClock& clock, bool optionalTags);
std::string StatusPacket(const SimClock& clock, std::time_t now);
std::string DumpPacket(const SimClock& clock);
std::string LoadReplyPacket(const SimClock& clock, bool confirmed, const std::string& sequence);

// Applies a Change the clock identified itself in. addressFree tells whether another holder
// of an address exists. Returns false with the reason, leaving the clock unchanged, when a
// value is missing or not acceptable.
bool ApplyChange(SimClock& clock, const PacketText& packet, const std::function<bool(uint32_t)>& addressFree,
                 std::string& why);

// Applies every valid element of a ClockCommand (full or Time/Date only); invalid ones are
// ignored, as a clock without a reply channel must.
void ApplyClockCommand(SimClock& clock, const PacketText& packet, std::time_t now);

// Sets one item of a clock as a ClockStatus writes it, by its tag: a setting (Intensity, Colon,
// Format, TZ, DSTOF, DSTBE, NTPUpdate, NTPInterval, NTPIP, NTPURL, NTPEpoch) or the firmware
// version (FirmWareVer, 1 to 32 characters). False, the clock unchanged, for another tag or a
// text the clock would not take.
bool ApplyStatusItem(SimClock& clock, std::string_view tag, const std::string& value);

// Checks the configuration items of a LoadConfiguration and applies them all, or none when
// one is unreadable (why says which).
bool ApplyConfiguration(SimClock& clock, const PacketText& packet, std::string& why);

}  // namespace sim
