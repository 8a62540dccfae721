#pragma once

#include "platform/core/NetInterfaces.h"
#include "protocol/FirmwareVersion.h"
#include "protocol/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the fleet view flags in a clock, and why: rules over the scan's records, the PC's
// interfaces and the status reads, with no Qt, so that the view and its tests share them.

enum FleetFlag : unsigned {
    kFlagSharedAddress = 1u << 0,            // another clock has the same IP address
    kFlagLinkLocal = 1u << 1,                // 169.254.0.0/16
    kFlagOutsideInterfaceNetwork = 1u << 2,  // not on the network of the interface it answered on
    kFlagGatewayOutsideSubnet = 1u << 3,
    kFlagTimeOff = 1u << 4,                  // more than kFleetTimeToleranceSeconds from the PC's
    kFlagOldFirmware = 1u << 5,              // older than the newest in the table
};

// Seconds a clock's time may be from the PC's before it is flagged.
inline constexpr int64_t kFleetTimeToleranceSeconds = 2;

// One clock as the rules see it: the texts of its scan record, and its last status read.
struct FleetClock {
    std::string address;    // IPAddr
    std::string mask;       // SubnetMask
    std::string gateway;    // Gateway; "0.0.0.0" or empty: none
    std::string firmware;   // FirmWareVer, or the last status read's
    std::string interface;  // the PC's interface it answered on; empty when unknown
    std::string range;      // the scan range beyond the local segments that found it; empty: none
    bool statusRead = false;  // a status read succeeded
    bool timeRead = false;    // and it held a date and time
    int64_t offsetSeconds = 0;  // the clock's time minus the PC's, when timeRead
};

struct DeviceRecord;
struct StatusSummary;

// A clock's firmware version: the last status read's, else the one discovery gave.
const std::string& FirmwareOf(const DeviceRecord& record, const StatusSummary* status);
// What the rules need of one clock: discovery's record and its last status read (null: none).
FleetClock FleetClockOf(const DeviceRecord& record, const StatusSummary* status);

// What the rules need of the whole table and the PC.
struct FleetContext {
    std::unordered_map<uint32_t, int> clocksAt;  // clocks per IP address
    std::string newestFirmware;                  // empty when no clock has a version
    std::vector<NetInterface> interfaces;        // the PC's, with their netmasks
};

FleetContext MakeFleetContext(const std::vector<FleetClock>& clocks, std::vector<NetInterface> interfaces);

// A clock's flags, each with its reason, in the order of the FleetFlag bits.
struct FleetFlags {
    unsigned bits = 0;
    std::vector<std::string> reasons;

    bool Any() const { return bits != 0; }
    // The reasons joined by separator ("\n" for a tooltip, "; " for a file).
    std::string Reasons(std::string_view separator) const;
    friend bool operator==(const FleetFlags&, const FleetFlags&) = default;
};

FleetFlags FlagsOf(const FleetClock& clock, const FleetContext& context);


// The date in year of a daylight-saving rule whose Day codes the week of the month (5: the
// last), with the rule's weekday and time of day: the form the daylight-saving dialog shows
// and reads back. A rule with no month (no daylight saving) is given back as it is.
CalendarTime RuleDateInYear(const CalendarTime& rule, int year);
