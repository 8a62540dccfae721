/*
 * Checks that the discovery request is built as exact text, and that ParseDiscoveryResponse fills
 * a DeviceRecord only from a complete, matching response. Responses start from a tag/value list,
 * FullResponse; most cases change it by replacing or removing one tag before Datagram wraps it in
 * XML lines. Parse passes the whole string with its own length. That lets the cases on NUL bytes,
 * cut lengths and a datagram of exactly kDiscoveryReceiveSize bytes test the bounds the parser
 * reads within.
 */
#include "protocol/Discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// The tags come in the order of the DeviceRecord fields that completeResponseFillsEveryField
// lists, so index i of one matches index i of the other.
Tags FullResponse()
{
    return {{"PacketType", "Response"},  {"ProductName", "ZEVuzUradaz"}, {"ProductType", "ZIZIZAduza"},
            {"MacAddr", "02:00:00:00:00:0B"}, {"SerialNum", "QV000011"}, {"FirmWareVer", "2.07"},
            {"IPAddr", "10.77.0.11"},       {"DevName", "Lobby"},       {"DHCP", "Enable"},
            {"SubnetMask", "255.255.0.0"},  {"Gateway", "10.77.0.1"},   {"DNS1", "10.77.0.2"},
            {"DNS2", "10.77.0.3"},          {"CMDPort", "31000"},       {"DNSHostName", "lobby"},
            {"Announce", "60"}};
}

// Puts every tag on its own line between <XML> and </XML>, each line followed by lineEnd; for
// {{"A", "1"}} and "\n" it gives "<XML>\n<A>1</A>\n</XML>\n".
std::string Datagram(const Tags& tags, const std::string& lineEnd = "\n")
{
    std::string text = "<XML>" + lineEnd;
    for (const auto& [tag, value] : tags)
        text += "<" + tag + ">" + value + "</" + tag + ">" + lineEnd;
    // With the default "\n" the closing "</XML>\n" is 7 bytes, the count
    // datagramFillingTheWholeBufferIsRead erases.
    return text + "</XML>" + lineEnd;
}

Tags Without(Tags tags, const std::string& tag)
{
    // Removes every entry with that tag, so a duplicated tag would go entirely.
    std::erase_if(tags, [&](const auto& entry) { return entry.first == tag; });
    return tags;
}

Tags With(Tags tags, const std::string& tag, const std::string& value)
{
    // Only changes tags already in the list: With never adds back a tag that Without took out.
    for (auto& entry : tags)
        if (entry.first == tag)
            entry.second = value;
    return tags;
}

bool Parse(const std::string& datagram, DeviceRecord& record, const KnownMac& known = nullptr)
{
    // The string's size is passed as the length, so an embedded NUL stays inside the buffer the
    // parser is given.
    return ParseDiscoveryResponse(datagram.data(), datagram.size(), known, record);
}

}  // namespace

TEST(Discovery, requestIsFiveLinesInOrder)
{
    EXPECT_EQ(BuildDiscoveryRequest("ZEVuzUradaz"),
              "<XML>\n<PacketType>Request</PacketType>\n<VendorName>Velorand</VendorName>\n"
              "<ProductName>ZEVuzUradaz</ProductName>\n</XML>\n");
}

TEST(Discovery, completeResponseFillsEveryField)
{
    DeviceRecord r;
    std::vector<std::string> asked;
    // The callback records each MAC it is asked about and answers false, meaning not known, so the
    // parse may succeed.
    ASSERT_TRUE(Parse(Datagram(FullResponse()), r, [&](const std::string& mac) {
        asked.push_back(mac);
        return false;
    }));
    // The lookup runs exactly once for the response, with the MAC as it came.
    EXPECT_EQ(asked, std::vector<std::string>{"02:00:00:00:00:0B"});
    const std::vector<std::string> fields{r.PacketType, r.ProductName, r.ProductType, r.MacAddr,   r.SerialNum,
                                          r.FirmWareVer, r.IPAddr,    r.DevName,     r.DHCP,      r.SubnetMask,
                                          r.Gateway,    r.DNS1,       r.DNS2,        r.CMDPort,   r.DNSHostName,
                                          r.Announce};
    const Tags full = FullResponse();
    // The tag name is streamed so a failing comparison says which field was wrong.
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(fields[i], full[i].second) << full[i].first;
}

TEST(Discovery, incompleteOrForeignResponsesAreRejected)
{
    // A map runs the cases in key order; each key is streamed with its failure to name the case.
    const std::map<std::string, std::string> cases = {
        {"request", Datagram(With(FullResponse(), "PacketType", "Request"))},
        {"other product name", Datagram(With(FullResponse(), "ProductName", "Other"))},
        {"other product type", Datagram(With(FullResponse(), "ProductType", "zizizaduza"))},
        {"no packet type", Datagram(Without(FullResponse(), "PacketType"))},
        {"no mac", Datagram(Without(FullResponse(), "MacAddr"))},
        {"no serial", Datagram(Without(FullResponse(), "SerialNum"))},
        {"no firmware", Datagram(Without(FullResponse(), "FirmWareVer"))},
        {"no address", Datagram(Without(FullResponse(), "IPAddr"))},
        {"no name", Datagram(Without(FullResponse(), "DevName"))},
        {"no dhcp", Datagram(Without(FullResponse(), "DHCP"))},
        {"no mask", Datagram(Without(FullResponse(), "SubnetMask"))},
        {"no gateway", Datagram(Without(FullResponse(), "Gateway"))},
        {"cr lf line ends", Datagram(FullResponse(), "\r\n")},
        {"close tag without line feed", [] {
             std::string text = Datagram(FullResponse());
             // "</MacAddr>\n" is 11 bytes; putting the 10-byte "</MacAddr>" in its place drops
             // only its line feed, so the next tag follows on the same line.
             text.replace(text.find("</MacAddr>\n"), 11, "</MacAddr>");
             return text;
         }()},
        {"empty", ""},
    };
    for (const auto& [name, datagram] : cases) {
        // A fresh record per case, so no case sees fields another left behind.
        DeviceRecord r;
        EXPECT_FALSE(Parse(datagram, r)) << name;
    }
}

TEST(Discovery, knownMacIsRejected)
{
    DeviceRecord r;
    // A lookup that answers true for this MAC makes an otherwise complete response fail.
    EXPECT_FALSE(Parse(Datagram(FullResponse()), r, [](const std::string& mac) { return mac == "02:00:00:00:00:0B"; }));
}

TEST(Discovery, absentOptionalTagsTakeTheirDefaults)
{
    Tags tags = FullResponse();
    for (const char* tag : {"DNS1", "DNS2", "CMDPort", "DNSHostName", "Announce"})
        tags = Without(tags, tag);
    DeviceRecord r;
    // A value left in the record beforehand must be overwritten by the default, not kept.
    r.DNS1 = "left over";
    ASSERT_TRUE(Parse(Datagram(tags), r));
    EXPECT_EQ(r.DNS1, "");
    EXPECT_EQ(r.DNS2, "");
    // The absent port and announce tags take "30998" and "0"; the other three take empty strings.
    EXPECT_EQ(r.CMDPort, "30998");
    EXPECT_EQ(r.DNSHostName, "");
    EXPECT_EQ(r.Announce, "0");
}

TEST(Discovery, longValueIsCutTo511Bytes)
{
    DeviceRecord r;
    // 700 bytes in, 511 kept: an overlong value is cut, not refused.
    ASSERT_TRUE(Parse(Datagram(With(FullResponse(), "DevName", std::string(700, 'n'))), r));
    EXPECT_EQ(r.DevName, std::string(511, 'n'));
}

TEST(Discovery, datagramFillingTheWholeBufferIsRead)
{
    // The last close tag ends on the datagram's last byte, with no terminator after it.
    Tags tags = FullResponse();
    std::string datagram = Datagram(tags);
    // Measures the response without its closing line, say N bytes; the name is then padded with
    // kDiscoveryReceiveSize - N bytes of 'x', so the rebuilt datagram, again without its closing,
    // is exactly kDiscoveryReceiveSize long. This needs the full response to be shorter than that
    // size.
    datagram.erase(datagram.size() - 7);  // no "</XML>\n"
    tags = With(tags, "DevName", "Lobby" + std::string(kDiscoveryReceiveSize - datagram.size(), 'x'));
    datagram = Datagram(tags);
    datagram.erase(datagram.size() - 7);
    ASSERT_EQ(datagram.size(), kDiscoveryReceiveSize);
    DeviceRecord r;
    ASSERT_TRUE(Parse(datagram, r));
    // Announce is the last tag, so its value shows that the close tag ending on the buffer's last
    // byte was read.
    EXPECT_EQ(r.Announce, "60");
}

TEST(Discovery, bytesAfterANulOrBeyondTheLengthAreNotRead)
{
    const std::string datagram = Datagram(FullResponse());
    DeviceRecord r;
    std::string cut = datagram;
    // Gateway is a required tag, so a NUL before it fails the parse although the bytes after the
    // NUL are inside the given length.
    cut.insert(cut.find("<Gateway>"), 1, '\0');
    EXPECT_FALSE(Parse(cut, r)) << "Gateway lies after a NUL";

    const std::string shortened = datagram.substr(0, datagram.find("<Gateway>"));
    DeviceRecord s;
    // The buffer still holds the whole datagram, but the length ends before <Gateway>, so Gateway
    // must not be found beyond the length.
    EXPECT_FALSE(ParseDiscoveryResponse(datagram.data(), shortened.size(), nullptr, s));
}
