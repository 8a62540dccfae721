// Runs the discovery Response parser over arbitrary datagrams.
#include "protocol/Discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every other MAC address counts as known, so both outcomes of the look-up are taken.
    bool known = false;
    const KnownMac knownMac = [&known](const std::string& mac) {
        known = !known;
        return known && !mac.empty();
    };
    DeviceRecord record;
    const bool accepted = ParseDiscoveryResponse(reinterpret_cast<const char*>(data), size, knownMac, record);
    if (accepted && (record.PacketType != "Response" || record.ProductType != kClockProductType))
        std::abort();
    for (const std::string* field : {&record.MacAddr, &record.SerialNum, &record.DNS1, &record.Announce})
        if (field->size() >= 512)
            std::abort();
    return 0;
}
