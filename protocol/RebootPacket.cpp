/*
 * Builds the ReBoot text from seven tag lines inside the XML frame. The identification fields come
 * straight from the device record, and the vendor name comes from the discovery constants.
 */
#include "protocol/RebootPacket.h"

#include "protocol/Discovery.h"
#include "protocol/TagCodec.h"

std::string BuildReBootPacket(const DeviceRecord& device)
{
    std::string packet = "<XML>\n";
    AppendTagLine(packet, "PacketType", "ReBoot");
    AppendTagLine(packet, "VendorName", kVendorName);
    AppendTagLine(packet, "ProductName", device.ProductName);
    AppendTagLine(packet, "ProductType", device.ProductType);
    AppendTagLine(packet, "DevName", device.DevName);
    AppendTagLine(packet, "MacAddr", device.MacAddr);
    AppendTagLine(packet, "SerialNum", device.SerialNum);
    packet += "</XML>\n";
    return packet;
}
