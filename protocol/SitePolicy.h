#pragma once

#include "protocol/ClockStatus.h"
#include "protocol/DeviceRecord.h"
#include "protocol/ScanRange.h"
#include "protocol/SettingsChange.h"
#include "protocol/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A site's policy: the settings every clock of the site should have, with groups of clocks
// that want other values, and how a clock's status differs from it. Pure functions, no widgets.

// Daylight saving as a policy wants it.
struct PolicyDst {
    enum class Kind { Host, Off, Rules };
    Kind kind = Kind::Off;
    std::pair<CalendarTime, CalendarTime> rules;  // Kind::Rules: begin, end as ReadDstRules gives them
    std::optional<int32_t> shiftSeconds;          // Kind::Rules: the shift (> 0); none: not checked

    friend bool operator==(const PolicyDst&, const PolicyDst&) = default;
};

// A minimum firmware version and the image that brings a clock to it.
struct PolicyFirmware {
    std::string minimum;  // "2.14", compared as CompareFirmwareVersions does
    std::string image;    // path of an Intel HEX file, checked when the policy was read

    friend bool operator==(const PolicyFirmware&, const PolicyFirmware&) = default;
};

// The settings a policy sets; a field left out is not checked and a command keeps the clock's.
struct PolicySettings {
    std::optional<int32_t> zoneSecondsEast;  // UTC offset
    bool zoneFromHost = false;               // the PC's UTC offset (zoneSecondsEast unused)
    std::optional<PolicyDst> dst;
    std::optional<bool> ntp;               // NTP on or off
    std::optional<std::string> ntpServer;  // as IsNtpServerText takes it
    std::optional<int> ntpHours;           // 1-99
    std::optional<int> format;             // Format12 / Format24
    std::optional<int> colon;              // ColonOff / ColonOn / ColonFlash
    std::optional<int> intensity;          // 0 = Dim, 1-15, 16 = Auto
    std::optional<PolicyFirmware> firmware;

    bool HasZone() const { return zoneFromHost || zoneSecondsEast.has_value(); }
    friend bool operator==(const PolicySettings&, const PolicySettings&) = default;
};

// The fields of a policy under the names a policy file and a difference give them, in the
// order differences are listed.
inline constexpr const char* kPolicyFieldZone = "zone";
inline constexpr const char* kPolicyFieldDst = "dst";
inline constexpr const char* kPolicyFieldDstShift = "dst-shift";
inline constexpr const char* kPolicyFieldNtp = "ntp";
inline constexpr const char* kPolicyFieldNtpServer = "ntp-server";
inline constexpr const char* kPolicyFieldNtpInterval = "ntp-interval";
inline constexpr const char* kPolicyFieldFormat = "format";
inline constexpr const char* kPolicyFieldColon = "colon";
inline constexpr const char* kPolicyFieldIntensity = "intensity";
inline constexpr const char* kPolicyFieldFirmware = "firmware";

// The clocks a group names: one that any of its patterns names belongs to it.
struct PolicyGroup {
    std::vector<std::string> names;   // device-name globs (fnmatch)
    std::vector<std::string> macs;    // as CanonicalMac gives them
    std::vector<ScanRange> ranges;    // IPv4 ranges
    PolicySettings settings;          // replace the site's, field by field
    int line = 0;                     // where the group starts in its file (1-based), for reports
};

struct SitePolicy {
    PolicySettings site;              // every clock's, unless its group says otherwise
    std::vector<PolicyGroup> groups;  // the first that names a clock wins
};

// Whether a group names the clock (its DevName, MacAddr and IPAddr).
bool GroupNames(const PolicyGroup& group, const DeviceRecord& clock);
// The index of the first group that names the clock; nothing when none does.
std::optional<size_t> GroupOf(const SitePolicy& policy, const DeviceRecord& clock);
// The settings the policy wants of a clock: the site's, with those its group sets replaced.
PolicySettings SettingsFor(const SitePolicy& policy, const DeviceRecord& clock);

// One setting that differs: the field's name (kPolicyField...), what the clock has and what
// the policy wants, as texts ("UTC-05:00", "M3.2.0/02:00:00,M11.1.0/02:00:00", "off", "01:00",
// "on", "pool.ntp.org", "24", "12", "flash", "auto", ">= 2.14"). `has` may hold what the clock
// sent (its NTP server, interval or firmware version) as it sent it: escape it where it lands.
struct PolicyDifference {
    std::string field;
    std::string has;
    std::string wants;

    friend bool operator==(const PolicyDifference&, const PolicyDifference&) = default;
};

// What it takes to make one clock comply.
struct PolicyPlan {
    std::vector<PolicyDifference> differences;  // in the order of the fields above
    // A setting other than firmware differs: a ClockCommand with `change` (the clock's time and
    // every setting the policy leaves out kept) makes the clock comply.
    bool command = false;
    ClockSettingsChange change;
    // The firmware is older than the minimum (or unknown): load `image`.
    bool loadFirmware = false;
    std::string image;

    bool Complies() const { return differences.empty(); }
};

// Compares a clock's status with the settings it should have. hostZone: the PC's zone (seconds
// west of UTC, daylight bias and this year's rules), for the settings given as "host";
// currentYear: the PC's year.
PolicyPlan PlanForClock(const StatusRecord& status, const PolicySettings& wants, const TimeZoneRecord& hostZone,
                        int32_t currentYear);
