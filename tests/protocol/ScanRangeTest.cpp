/*
 * Tests ParseScanRange, which reads "a.b.c.d/n" or "first-last" text into first and last host
 * addresses, a host count and a broadcast address, or returns nothing and fills `why` with a
 * message quoting the text. The boolean argument confirms a range with more addresses than a /16,
 * which is refused otherwise. ParseScanRangeSetting also takes a trailing "directed" word, and
 * ScanRangeSetting writes a parsed setting back as text. The tests pin down the exact messages and
 * show that no range may include 0.x, 127.x or 224.x and above.
 */
#include "protocol/ScanRange.h"

#include "protocol/TextParsers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScanRange, cidrAndFirstLastFormsGiveTheirHostAddresses)
{
    const struct {
        const char* text;
        const char* first;
        const char* last;
        uint64_t size;
        const char* broadcast;
    } rows[] = {
        {"10.20.0.0/22", "10.20.0.1", "10.20.3.254", 1022, "10.20.3.255"},
        {" 10.77.32.0/20 ", "10.77.32.1", "10.77.47.254", 4094, "10.77.47.255"},
        {"10.20.0.8/30", "10.20.0.9", "10.20.0.10", 2, "10.20.0.11"},
        {"10.20.0.8/31", "10.20.0.8", "10.20.0.9", 2, "0.0.0.0"},
        {"10.20.0.8/32", "10.20.0.8", "10.20.0.8", 1, "0.0.0.0"},
        {"10.30.1.10-10.30.1.50", "10.30.1.10", "10.30.1.50", 41, "0.0.0.0"},
        {"10.30.1.10 \xE2\x80\x93 10.30.2.20", "10.30.1.10", "10.30.2.20", 267, "0.0.0.0"},  // en dash
        {"10.30.1.10-10.30.1.10", "10.30.1.10", "10.30.1.10", 1, "0.0.0.0"},
        {"10.0.0.0/16", "10.0.0.1", "10.0.255.254", 65534, "10.0.255.255"},  // a /16 needs no confirmation
    };
    for (const auto& row : rows) {
        std::string why;
        const auto range = ParseScanRange(row.text, false, why);
        ASSERT_TRUE(range) << row.text << ": " << why;
        EXPECT_EQ(DottedIp(range->first), row.first) << row.text;
        EXPECT_EQ(DottedIp(range->last), row.last) << row.text;
        EXPECT_EQ(range->Size(), row.size) << row.text;
        EXPECT_EQ(DottedIp(range->broadcast), row.broadcast) << row.text;
    }
}

TEST(ScanRange, badRangesAreRefusedWithAReasonNamingThem)
{
    const struct {
        const char* text;
        const char* why;
    } rows[] = {
        {"", "range \"\": not a range (a.b.c.d/n or first-last)"},
        {"10.20.0.0", "range 10.20.0.0: not a range (a.b.c.d/n or first-last)"},
        {"10.20.0.0/33", "range 10.20.0.0/33: the prefix length is from 1 to 32"},
        {"10.20.0.0/x", "range 10.20.0.0/x: not a range (a.b.c.d/n or first-last)"},
        {"10.20.300.0/22", "range 10.20.300.0/22: not a range (a.b.c.d/n or first-last)"},
        {"10.20.1.0/22", "range 10.20.1.0/22: 10.20.1.0 is no network address of a /22 (that is 10.20.0.0)"},
        {"10.30.1.50-10.30.1.10", "range 10.30.1.50-10.30.1.10: the first address comes after the last"},
        {"10.30.1.0-10.30.1.10", "range 10.30.1.0-10.30.1.10: 10.30.1.0 is a network or broadcast address, not a host"},
        {"10.30.1.10-10.30.1.255",
         "range 10.30.1.10-10.30.1.255: 10.30.1.255 is a network or broadcast address, not a host"},
        {"127.0.0.0/24", "range 127.0.0.0/24: holds addresses no clock can have (0.x, 127.x, 224.x and above)"},
        {"224.0.0.0/24", "range 224.0.0.0/24: holds addresses no clock can have (0.x, 127.x, 224.x and above)"},
        {"10.0.0.0/15", "range 10.0.0.0/15: 131070 addresses, more than a /16: confirm it to scan it"},
        {"10.0.0.0/8", "range 10.0.0.0/8: 16777214 addresses, more than a /16: confirm it to scan it"},
        {"10.0.0.1-10.1.0.2", "range 10.0.0.1-10.1.0.2: 65538 addresses, more than a /16: confirm it to scan it"},
    };
    for (const auto& row : rows) {
        std::string why;
        EXPECT_FALSE(ParseScanRange(row.text, false, why)) << row.text;
        EXPECT_EQ(why, row.why);
    }
    std::string why;
    // Confirmation lifts only the size limit; the /8 passes every other check.
    EXPECT_TRUE(ParseScanRange("10.0.0.0/8", true, why)) << "confirmed: " << why;
}

// Confirmed or not, in either form, swept or directed: no range reaches loopback, 0.x or
// multicast, not even between ends that are host addresses.
TEST(ScanRange, noFormReachesLoopbackZeroOrMulticast)
{
    for (const char* text : {"126.255.255.1-128.0.0.1", "100.0.0.1-127.0.0.1", "127.0.0.1-127.0.0.1",
                             "0.0.0.1-1.0.0.1", "200.0.0.1-224.0.0.1", "64.0.0.0/2", "0.0.0.0/7",
                             "126.0.0.0/7 directed", "192.0.0.0/2 directed", "1.2.3.4-240.0.0.1"}) {
        std::string why;
        EXPECT_FALSE(ParseScanRangeSetting(text, true, why)) << text;
        EXPECT_NE(why.find("holds addresses no clock can have"), std::string::npos) << text << ": " << why;
    }
    std::string why;
    // Ranges that end right beside 127.x on either side are accepted.
    EXPECT_TRUE(ParseScanRange("126.255.255.1-126.255.255.254", true, why)) << why;
    EXPECT_TRUE(ParseScanRange("128.0.0.1-128.0.0.9", true, why)) << why;
}

TEST(ScanRange, keptSettingsSayWhetherTheRangeIsReachedByItsDirectedBroadcast)
{
    std::string why;
    // The /8 needs no confirmation here because it is reached by a single directed-broadcast
    // datagram, not swept address by address.
    const auto directed = ParseScanRangeSetting("10.0.0.0/8 directed", false, why);
    ASSERT_TRUE(directed) << why << " (one datagram: no confirmation)";
    EXPECT_TRUE(directed->directed);
    EXPECT_EQ(DottedIp(directed->broadcast), "10.255.255.255");
    EXPECT_EQ(ScanRangeSetting(*directed), "10.0.0.0/8 directed");
    const auto swept = ParseScanRangeSetting("10.20.0.0/22", false, why);
    ASSERT_TRUE(swept);
    EXPECT_FALSE(swept->directed);
    EXPECT_EQ(ScanRangeSetting(*swept), "10.20.0.0/22");
    // Directed mode needs subnet form, so a first-last range is refused with its own message.
    EXPECT_FALSE(ParseScanRangeSetting("10.30.1.10-10.30.1.50 directed", false, why));
    EXPECT_EQ(why, "range 10.30.1.10-10.30.1.50: a directed broadcast needs a subnet of /30 or wider in a.b.c.d/n form");
}

}  // namespace
