/*
 * Checks the real host services. The system clock's local time is compared with the C library's
 * own breakdown under a fixed POSIX TZ rule. The host name and the IPv4 lookup run with the socket
 * layer started and ended around them. SystemServices must return one shared object on every call.
 */
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/HostZoneRules.h"
#include "platform/widgets/Services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

TEST(SystemClock, breaksTheLocalTimeDownWithFullYearAndMonthFromOne)
{
    // A fixed rule, so the expected breakdown does not depend on the machine's own zone; tzset
    // makes the C library read it.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    const std::unique_ptr<HostClock> clock = CreateSystemClock();
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    CalendarTime now;
    ASSERT_TRUE(clock->LocalNow(now));
    const int64_t seconds = clock->NowSeconds();
    EXPECT_GE(seconds, before);
    // The five-second margin allows for a slow run between the two readings.
    EXPECT_LE(seconds, before + 5);

    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm expected{};
    ASSERT_NE(localtime_r(&at, &expected), nullptr);
    EXPECT_EQ(now.Year, expected.tm_year + 1900);
    EXPECT_GE(now.Year, 2024);
    EXPECT_EQ(now.Month, expected.tm_mon + 1);
    EXPECT_GE(now.Month, 1);
    EXPECT_LE(now.Month, 12);
    EXPECT_EQ(now.Day, expected.tm_mday);
    EXPECT_EQ(now.Weekday, expected.tm_wday);
    EXPECT_EQ(now.YearDay, expected.tm_yday);
    EXPECT_EQ(now.DstFlag, expected.tm_isdst);
    unsetenv("TZ");
    tzset();
}

TEST(SystemHostInfo, readsTheNameAndLooksUpAddressesFirstOctetFirst)
{
    const std::unique_ptr<HostInfo> host = CreateSystemHostInfo();
    ASSERT_TRUE(host->StartSocketLayer());
    std::string name;
    ASSERT_TRUE(host->HostName(name));
    EXPECT_FALSE(name.empty());
    std::vector<uint32_t> addresses;
    ASSERT_TRUE(host->Ipv4Addresses("localhost", addresses));  // from the hosts file
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000001u), addresses.end());
    EXPECT_FALSE(host->Ipv4Addresses("", addresses));
    host->EndSocketLayer();
}

TEST(SystemServices, areCreatedOnceAndKept)
{
    Services& first = SystemServices();
    Services& second = SystemServices();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.zone, &second.zone);
    int zoneSeconds = 1;
    EXPECT_TRUE(first.zone.ZoneSeconds(zoneSeconds));
}

}  // namespace
