// Site policy files of any content: refused with the place of a fault, or read into a policy
// whose every group names clocks and whose settings compare with a clock's status.
#include "protocol/SitePolicy.h"
#include "transfer/SitePolicyFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SitePolicy policy;
    std::string error;
    if (!ParseSitePolicy(text, "fuzz.yml", "", policy, error)) {
        Check(error.rfind("fuzz.yml:", 0) == 0, "an error names the file");
        Check(error.find('\n') == std::string::npos, "an error is one line");
        return 0;
    }
    Check(error.empty() || error.rfind("fuzz.yml:", 0) == 0, "no stray error");

    StatusRecord status;
    status.TZ = "UTC-05:00";
    status.DSTOF = "0100";
    status.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    status.FirmWareVer = "2.14";
    DeviceRecord clock;
    clock.DevName = "Gym 1";
    clock.MacAddr = "02:4D:01:00:00:0A";
    clock.IPAddr = "10.77.32.20";
    for (const PolicyGroup& group : policy.groups) {
        Check(!group.names.empty() || !group.macs.empty() || !group.ranges.empty(), "a group names clocks");
        Check(group.line >= 1, "a group has its line");
    }
    const PolicySettings wants = SettingsFor(policy, clock);
    const PolicyPlan plan = PlanForClock(status, wants, TimeZoneRecord{}, 2026);
    Check(plan.Complies() == plan.differences.empty());
    Check(!plan.loadFirmware || !plan.image.empty(), "a load names its image");
    if (wants.dst && wants.dst->shiftSeconds)
        Check(wants.dst->kind == PolicyDst::Kind::Rules && *wants.dst->shiftSeconds > 0, "a shift beside rules");
    return 0;
}
