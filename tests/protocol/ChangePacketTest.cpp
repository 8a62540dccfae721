/*
 * Checks that BuildChangePacket turns a DeviceRecord into a Change packet whose middle lines
 * depend on the DHCP flag. It also checks the helpers that fold command-port text into numbers,
 * spot loopback addresses and name the first value that cannot be sent. Clock() supplies a full
 * record, while kHead and Tail() hold the fixed lines that come before and after the
 * DHCP-dependent part. Most tests compare the whole packet against kHead + middle + Tail, so any
 * change in line order or spacing fails them.
 */
#include "protocol/ChangePacket.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every field is filled. DHCP and FirmWareVer hold text that no expected packet contains, so if
// either ever leaked into the packet the whole-packet comparisons would fail.
DeviceRecord Clock()
{
    DeviceRecord f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = "02:00:00:12:34:56";
    f.SerialNum = "123456789";
    f.IPAddr = "10.77.0.11";
    f.CMDPort = "30998";
    f.DevName = "Lobby";
    f.DHCP = "ignored";
    f.SubnetMask = "255.255.0.0";
    f.Gateway = "10.77.0.1";
    f.DNS1 = "10.77.0.2";
    f.DNS2 = "0.0.0.0";
    f.FirmWareVer = "not sent";
    f.DNSHostName = "lobby-clock";
    f.Announce = "60";
    return f;
}

// VendorName is constant and comes from no record field. DevName follows SerialNum here, and the
// DHCP-dependent lines come next.
const std::string kHead =
    "<XML>\n"
    "<PacketType>Change</PacketType>\n"
    "<VendorName>Velorand</VendorName>\n"
    "<ProductName>ZEVuzUradaz</ProductName>\n"
    "<ProductType>ZIZIZAduza</ProductType>\n"
    "<MacAddr>02:00:00:12:34:56</MacAddr>\n"
    "<SerialNum>123456789</SerialNum>\n"
    "<DevName>Lobby</DevName>\n";

// Only Announce varies between tests, so it is a parameter. DNS1, DNS2 and DNSHostName are sent
// whatever the DHCP flag is.
std::string Tail(const std::string& announce)
{
    return "<DNS1>10.77.0.2</DNS1>\n"
           "<DNS2>0.0.0.0</DNS2>\n"
           "<DNSHostName>lobby-clock</DNSHostName>\n"
           "<Announce>" + announce + "</Announce>\n"
           "</XML>\n";
}

// With DHCP on, IPAddr, SubnetMask and Gateway are left out, and CMDPort sits directly before
// <DHCP>Enable.
TEST(ChangePacket, dhcpOnSendsCommandPortAndEnableButNoAddresses)
{
    EXPECT_EQ(BuildChangePacket(Clock(), true),
              kHead + "<CMDPort>30998</CMDPort>\n<DHCP>Enable</DHCP>\n" + Tail("60"));
}

// An empty CMDPort drops its whole line instead of sending an empty element.
TEST(ChangePacket, dhcpOnWithEmptyCommandPortLeavesItOut)
{
    DeviceRecord f = Clock();
    f.CMDPort.clear();
    EXPECT_EQ(BuildChangePacket(f, true), kHead + "<DHCP>Enable</DHCP>\n" + Tail("60"));
}

// With DHCP off, IPAddr comes before CMDPort, and SubnetMask and Gateway come after it.
TEST(ChangePacket, dhcpOffSendsAddressesAroundTheCommandPort)
{
    EXPECT_EQ(BuildChangePacket(Clock(), false),
              kHead
                  + "<IPAddr>10.77.0.11</IPAddr>\n"
                    "<CMDPort>30998</CMDPort>\n"
                    "<SubnetMask>255.255.0.0</SubnetMask>\n"
                    "<Gateway>10.77.0.1</Gateway>\n"
                    "<DHCP>Disable</DHCP>\n"
                  + Tail("60"));
}

TEST(ChangePacket, dhcpOffWithEmptyCommandPortAndAnnounceOff)
{
    DeviceRecord f = Clock();
    f.CMDPort.clear();
    f.Announce = "0";
    const std::string packet = BuildChangePacket(f, false);
    EXPECT_EQ(packet,
              kHead
                  + "<IPAddr>10.77.0.11</IPAddr>\n"
                    "<SubnetMask>255.255.0.0</SubnetMask>\n"
                    "<Gateway>10.77.0.1</Gateway>\n"
                    "<DHCP>Disable</DHCP>\n"
                  + Tail("0"));
    // The NUL check ensures no terminator from the builder ends up inside the returned string.
    EXPECT_EQ(packet.find('\0'), std::string::npos);
}

// Values are not escaped. The 0xE9 byte and the "<b>" markup are copied raw, and an empty
// DNSHostName still gets its empty element, unlike an empty CMDPort.
TEST(ChangePacket, valuesTravelAsGivenIncludingHighBytesAndEmptyOnes)
{
    DeviceRecord f = Clock();
    f.DevName = "Caf\xE9 <b>";
    f.DNSHostName.clear();
    const std::string packet = BuildChangePacket(f, true);
    EXPECT_NE(packet.find("<DevName>Caf\xE9 <b></DevName>\n"), std::string::npos);
    EXPECT_NE(packet.find("<DNSHostName></DNSHostName>\n"), std::string::npos);
}

// CommandPortValue folds each byte as value*10 + (byte & 0xF). For "3a": 3*10 + (0x61 & 0xF = 1) =
// 31. For "1 2": 1, then 10 (space is 0x20, low bits 0), then 102. Twenty nines settle at 99999,
// which is above kMaxCommandPort, instead of wrapping round.
TEST(ChangePacket, commandPortFoldsEveryByteByItsLowFourBits)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {
        {"30998", 30998},
        {"65534", 65534},
        {"65535", 65535},
        {"0", 0},
        {"00000", 0},
        {"3a", 31},          // 'a' = 0x61
        {"1 2", 102},        // ' ' = 0x20
        {"\xE9", 9},         // a high byte counts by its low bits too
        {"99999999999999999999", 99999},  // stops growing once too large, never wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandPortValue(c.text), c.value) << c.text;
    // Both over-long inputs, including one whose fold would wrap a 32-bit value, must still report
    // a number above the limit, so callers can reject them.
    EXPECT_GT(CommandPortValue("99999999999999999999"), kMaxCommandPort);
    EXPECT_GT(CommandPortValue("42949672960000"), kMaxCommandPort);
}

// Only empty text gives the default 30998; "0" gives 0. Otherwise the fold runs over every byte
// modulo 65536. For twenty nines: 10^20 is a multiple of 65536, so 10^20 - 1 leaves 65535.
TEST(ChangePacket, commandPortNumberIsTheDefaultOrTheFoldsLowSixteenBits)
{
    struct Case {
        const char* text;
        uint16_t port;
    };
    const Case cases[] = {
        {"", 30998},
        {"30998", 30998},
        {"1", 1},
        {"3a", 31},
        {"0", 0},
        {"65535", 65535},
        {"65536", 0},
        {"99999", 34463},                 // 99999 - 65536
        {"655370", 10},                   // 655370 - 10 * 65536
        {"99999999999999999999", 65535},  // the fold goes on over every byte, in 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandPortNumber(c.text), c.port) << '"' << c.text << '"';
}

// The address is a host-order 32-bit value, and loopback means the high byte is 0x7F. 0x017F0000
// is false because its 127 sits in the second byte.
TEST(ChangePacket, loopbackIsTheWholeOf127Slash8)
{
    for (uint32_t address : {0x7F000001u, 0x7F000000u, 0x7FFFFFFFu, 0x7F010203u})
        EXPECT_TRUE(IsLoopbackAddress(address)) << std::hex << address;
    for (uint32_t address : {0u, 0x7EFFFFFFu, 0x80000000u, 0x0A4D000Bu, 0x017F0000u})
        EXPECT_FALSE(IsLoopbackAddress(address)) << std::hex << address;
}

}  // namespace

// UnsendableChangeTag returns the tag of the first sent value, in packet order, that contains '<'
// or a NUL, or "" when there is none. Values left out under the DHCP flag, or left out because
// they are empty, are never checked. '>', control bytes and 0xFF pass.
TEST(UnsendableChangeTag, namesTheFirstSentValueHoldingALessThanOrNul)
{
    struct Row {
        const char* name;
        // Each lambda captures nothing, so it converts to this plain function pointer.
        void (*change)(DeviceRecord&);
        bool dhcp;
        const char* tag;
    };
    const Row rows[] = {
        {"clean", [](DeviceRecord&) {}, false, ""},
        {"every other byte travels", [](DeviceRecord& f) { f.DevName = "a>b\n\r\t\x01\xFF/XML"; }, false, ""},
        {"less-than", [](DeviceRecord& f) { f.DevName = "x<y"; }, false, "DevName"},
        {"nul", [](DeviceRecord& f) { f.Announce = std::string("6\0", 2); }, false, "Announce"},
        {"first in packet order", [](DeviceRecord& f) { f.Announce = f.MacAddr = "<"; }, false, "MacAddr"},
        {"an address not sent with DHCP", [](DeviceRecord& f) { f.Gateway = "<"; }, true, ""},
        {"the same address sent without", [](DeviceRecord& f) { f.Gateway = "<"; }, false, "Gateway"},
        {"an empty command port is not sent", [](DeviceRecord& f) { f.CMDPort.clear(); }, true, ""},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh record, so a change made for one row never carries into the
        // next.
        DeviceRecord f = Clock();
        row.change(f);
        EXPECT_EQ(UnsendableChangeTag(f, row.dhcp), row.tag) << row.name;
    }
}
