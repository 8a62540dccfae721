/*
 * Builds Prometheus metric families from clock samples, probe results and scan-round figures, and
 * serialises them with prometheus-cpp's text serializer. Every series is added as a gauge through
 * Add, with label values converted from the clocks' Latin-1 to UTF-8. ClockFamilies turns one list
 * of samples into up, info, status and flag families, keeping a family only if it got a series.
 * ProbeFamilies and ScanFamilies each return fixed families of one unlabelled series. The FlagName
 * table pairs each fleet flag bit with its label value for qvclock_flag.
 */
#include "exporter/MetricsPage.h"

#include "transfer/Csv.h"

#include <prometheus/text_serializer.h>

#include <utility>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Each entry pairs a bit tested against a sample's flags with its label; all six series are
// emitted for each present clock, as 1 or 0.
const FlagName kFlagNames[6] = {
    {kFlagSharedAddress, "shared_ip"},
    {kFlagLinkLocal, "link_local"},
    {kFlagOutsideInterfaceNetwork, "off_network"},
    {kFlagGatewayOutsideSubnet, "gateway"},
    {kFlagTimeOff, "time"},
    {kFlagOldFirmware, "old_firmware"},
};

namespace {

MetricFamily Family(const char* name, const char* help, MetricType type = MetricType::Gauge)
{
    // Each family starts with no series; Add appends them one at a time.
    return MetricFamily{name, help, type, {}};
}

// A clock's text as a label value: clocks send Latin-1 bytes, the format wants UTF-8.
std::string LabelText(const std::string& latin1)
{
    return Utf8FromLatin1(latin1);
}

// With IpAndMac every series of a clock carries ip and mac, which keeps clocks apart on /metrics;
// with None the status series carry no labels.
std::vector<ClientMetric::Label> IdentityLabels(const ClockSample& c, ClockIdentity identity)
{
    if (identity == ClockIdentity::None)
        return {};
    return {{"ip", LabelText(c.record.IPAddr)}, {"mac", LabelText(c.record.MacAddr)}};
}

// Only the gauge field is set, which matches the Gauge type that every family made here gets by
// default.
void Add(MetricFamily& family, std::vector<ClientMetric::Label> labels, double value)
{
    ClientMetric m;
    m.label = std::move(labels);
    m.gauge.value = value;
    family.metric.push_back(std::move(m));
}

// The status is handed over only when it was read whole; otherwise nullptr is passed in its place.
const std::string& FirmwareOf(const ClockSample& c)
{
    return ::FirmwareOf(c.record, c.up ? &c.status : nullptr);
}

}  // namespace

FleetClock FleetClockOf(const ClockSample& sample)
{
    // As with FirmwareOf, the status counts only when the sample is up.
    return FleetClockOf(sample.record, sample.up ? &sample.status : nullptr);
}

std::vector<MetricFamily> ClockFamilies(const std::vector<ClockSample>& clocks, ClockIdentity identity)
{
    MetricFamily up = Family("qvclock_up", "Whether the clock's status was read whole (1) or not (0).");
    MetricFamily info = Family("qvclock_info",
                               "The clock as discovery found it; the interface it answered on or the range "
                               "that found it. Always 1.");
    MetricFamily offset = Family("qvclock_time_offset_seconds",
                                 "The clock's local time minus the host's local time, in seconds.");
    MetricFamily battery = Family("qvclock_battery_volts", "The clock's battery voltage.");
    MetricFamily ntp = Family("qvclock_ntp_enabled", "Whether the clock sets its time by NTP.");
    MetricFamily utc = Family("qvclock_utc_offset_seconds", "The clock's UTC offset, in seconds east of UTC.");
    MetricFamily dst = Family("qvclock_dst_enabled", "Whether the clock keeps daylight saving time.");
    MetricFamily flag = Family("qvclock_flag",
                               "The fleet view's flags: 1 when the clock is flagged for that reason, else 0.");
    for (const ClockSample& c : clocks) {
        const std::vector<ClientMetric::Label> id = IdentityLabels(c, identity);
        // qvclock_up is emitted for every sample, even one that never answered, so a missing clock
        // still shows as 0.
        Add(up, id, c.up ? 1 : 0);
        // A sample that answered nothing this round and has no MAC gets only qvclock_up; one
        // remembered from an earlier round with a MAC still gets its info series.
        if (!c.present && c.record.MacAddr.empty())
            continue;  // nothing answered at the address: nothing to tell of the clock
        std::vector<ClientMetric::Label> labels = id;
        // With None the identity labels are empty, so info adds ip and mac itself; with IpAndMac
        // they already came in through id.
        if (identity == ClockIdentity::None) {
            labels.push_back({"ip", LabelText(c.record.IPAddr)});
            labels.push_back({"mac", LabelText(c.record.MacAddr)});
        }
        labels.push_back({"serial", LabelText(c.record.SerialNum)});
        labels.push_back({"name", LabelText(c.record.DevName)});
        labels.push_back({"firmware", LabelText(FirmwareOf(c))});
        // info carries interface when discovery found the clock on one, and otherwise the range
        // that found it.
        if (!c.record.Interface.empty())
            labels.push_back({"interface", LabelText(c.record.Interface)});
        else
            labels.push_back({"range", LabelText(c.record.Range)});
        Add(info, std::move(labels), 1);
        if (c.present) {
            // Flags are emitted only for present clocks, since a sample's flags are set only then.
            for (const FlagName& f : kFlagNames) {
                std::vector<ClientMetric::Label> l = id;
                l.push_back({"flag", f.label});
                Add(flag, std::move(l), (c.flags.bits & f.bit) != 0 ? 1 : 0);
            }
        }
        // Only clocks whose status was read whole get the status families; the offset series also
        // needs hasOffset.
        if (!c.up)
            continue;
        if (c.status.hasOffset)
            Add(offset, id, static_cast<double>(c.status.offsetSeconds));
        Add(battery, id, c.status.batteryVolts);
        Add(ntp, id, c.status.shown.ntpUpdate ? 1 : 0);
        // utcSign gives the direction: a ZoneSeconds of 3600 becomes 3600 with UtcPlus and -3600
        // otherwise.
        const int32_t east = c.status.shown.utcSign == UtcPlus ? c.status.shown.clockZone.ZoneSeconds
                                                               : -c.status.shown.clockZone.ZoneSeconds;
        Add(utc, id, east);
        // Any nonzero DST bias counts as daylight saving kept.
        Add(dst, id, c.status.shown.clockZone.DstBiasSeconds != 0 ? 1 : 0);
    }
    std::vector<MetricFamily> families;
    // Families keep this fixed order and empty ones are dropped; e.g. with clocks present but none
    // up, only up, info and flag remain.
    for (MetricFamily* f : {&up, &info, &offset, &battery, &ntp, &utc, &dst, &flag}) {
        if (!f->metric.empty())
            families.push_back(std::move(*f));
    }
    return families;
}

std::vector<MetricFamily> ProbeFamilies(bool success, double seconds)
{
    MetricFamily ok = Family("qvclock_probe_success", "Whether the probe read the clock's status (1) or not (0).");
    MetricFamily duration = Family("qvclock_probe_duration_seconds", "How long the probe took, in seconds.");
    Add(ok, {}, success ? 1 : 0);
    Add(duration, {}, seconds);
    return {std::move(ok), std::move(duration)};
}

std::vector<MetricFamily> ScanFamilies(const RoundFigures& round)
{
    MetricFamily duration = Family("qvclock_scan_duration_seconds",
                                   "How long the last complete round of the site scan took: discovery and status "
                                   "reads, in seconds.");
    MetricFamily clocks = Family("qvclock_scan_clocks", "Clocks that answered the last complete round.");
    MetricFamily last = Family("qvclock_scan_last_success_timestamp_seconds",
                               "When the last complete round ended, in seconds since the Unix epoch; 0 before "
                               "the first.");
    Add(duration, {}, round.durationSeconds);
    Add(clocks, {}, round.clocks);
    Add(last, {}, round.lastSuccessSeconds);
    return {std::move(duration), std::move(clocks), std::move(last)};
}

std::string SerializePage(const std::vector<MetricFamily>& families)
{
    // A fresh serializer per call; the result is the whole page text for the families given.
    return prometheus::TextSerializer().Serialize(families);
}
