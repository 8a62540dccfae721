#pragma once

#include "client/ClockJobs.h"
#include "client/FleetRules.h"
#include "protocol/DeviceRecord.h"

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

// The exporter's pages in the Prometheus text format: the families of every metric, built
// from what the engines read, and serialised by prometheus-cpp, which escapes label values
// (a clock's name may hold quotes, backslashes and line breaks).

// One clock as a page shows it.
struct ClockSample {
    DeviceRecord record;     // as discovery found it; IPAddr is the address asked
    bool up = false;         // its status was read whole
    StatusSummary status;    // when up
    bool present = true;     // answered this round; false: seen before, missing now
    FleetFlags flags;        // when present
};

// How a page tells its clocks apart: /probe's series are one clock's, which the scrape's
// target names; /metrics' carry the clock's ip and mac labels.
enum class ClockIdentity { None, IpAndMac };

// The fleet view's flags as label values of qvclock_flag, in the order of the FleetFlag bits.
struct FlagName {
    unsigned bit;
    const char* label;
};
extern const FlagName kFlagNames[6];

// The clock as the fleet rules see it.
FleetClock FleetClockOf(const ClockSample& sample);

// qvclock_up, qvclock_info and the status families of the clocks, in that order; a status
// family holds only the clocks that are up.
std::vector<prometheus::MetricFamily> ClockFamilies(const std::vector<ClockSample>& clocks, ClockIdentity identity);

// qvclock_probe_success and qvclock_probe_duration_seconds.
std::vector<prometheus::MetricFamily> ProbeFamilies(bool success, double seconds);

// What the last complete round of the site scan found.
struct RoundFigures {
    double durationSeconds = 0;
    int clocks = 0;                   // answered the round
    double lastSuccessSeconds = 0;    // Unix time the last round ended; 0: none yet
};
std::vector<prometheus::MetricFamily> ScanFamilies(const RoundFigures& round);

// The text format (version 0.0.4) of families.
std::string SerializePage(const std::vector<prometheus::MetricFamily>& families);
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
