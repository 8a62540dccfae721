/*
 * Checks that BuildReBootPacket writes a fixed ReBoot header and vendor line, then the device's
 * product name, type, device name, MAC and serial number, one tag per line inside the XML
 * envelope. It also checks that other record fields stay out of the packet.
 */
#include "protocol/RebootPacket.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RebootPacket, namesTheClockByItsIdentificationFieldsLineByLine)
{
    DeviceRecord device;
    device.ProductName = "ZEVuzUradaz";
    device.ProductType = "ZIZIZAduza";
    device.MacAddr = "02:00:00:00:00:0B";
    device.SerialNum = "100000011";
    // The angle brackets in the name appear unescaped in the expected packet.
    device.DevName = "Lobby <East>";
    // Fields the packet does not carry.
    device.IPAddr = "10.77.0.11";
    device.CMDPort = "30998";
    device.FirmWareVer = "2.14";

    const std::string head = "<XML>\n"
                             "<PacketType>ReBoot</PacketType>\n"
                             "<VendorName>Velorand</VendorName>\n"
                             "<ProductName>ZEVuzUradaz</ProductName>\n"
                             "<ProductType>ZIZIZAduza</ProductType>\n";
    const std::string tail = "<MacAddr>02:00:00:00:00:0B</MacAddr>\n"
                             "<SerialNum>100000011</SerialNum>\n"
                             "</XML>\n";
    EXPECT_EQ(BuildReBootPacket(device), head + "<DevName>Lobby <East></DevName>\n" + tail);

    device.DevName.clear();
    // An empty name still yields its tag pair, so the line count stays fixed.
    EXPECT_EQ(BuildReBootPacket(device), head + "<DevName></DevName>\n" + tail);
}

}  // namespace
