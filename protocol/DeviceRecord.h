#pragma once

#include <string>

// One discovered device: the values of the tags of one discovery Response.
struct DeviceRecord {
    std::string PacketType;
    std::string ProductName;
    std::string ProductType;
    std::string SerialNum;
    std::string MacAddr;
    std::string IPAddr;
    std::string CMDPort;
    std::string DevName;
    std::string DHCP;
    std::string SubnetMask;
    std::string Gateway;
    std::string DNS1;
    std::string DNS2;
    std::string FirmWareVer;
    std::string DNSHostName;
    std::string Announce;
    // Not a tag: the PC's network interface the Response came in on ("eth0"); Change and
    // ReBoot go out through it. Empty when unknown (the routing table then decides).
    std::string Interface;
    // Not a tag: the scan range that found the device beyond the local segments ("10.20.0.0/22");
    // Change and ReBoot then go to its own address. Empty when a broadcast found it.
    std::string Range;
};

// The interface a device answered on, or the range that found it beyond the local segments.
inline const std::string& FoundBy(const DeviceRecord& r)
{
    return r.Interface.empty() ? r.Range : r.Interface;
}
