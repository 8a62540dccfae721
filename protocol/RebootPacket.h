#pragma once

#include "protocol/DeviceRecord.h"

#include <string>

// The ReBoot packet that restarts one clock. It is broadcast to the discovery port, and the
// clock finds itself by its identification fields: PacketType "ReBoot", VendorName,
// ProductName, ProductType, DevName, MacAddr, SerialNum, one line each between "<XML>\n"
// and "</XML>\n". Values go out as given; no terminating NUL is sent.
std::string BuildReBootPacket(const DeviceRecord& device);
