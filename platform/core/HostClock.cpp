/*
 * Supplies the host clock: seconds since the epoch from time(), and local broken-down time from
 * localtime_r, moved into CalendarTime with Month 1-12 and a full Year.
 */
#include "platform/core/HostClock.h"

#include <ctime>

namespace {

class SystemClock final : public HostClock {
public:
    int64_t NowSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }

    bool LocalNow(CalendarTime& out) override
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // A time() of -1 or a failed localtime_r gives false and leaves out untouched.
        if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
            return false;
        out.Second = local.tm_sec;
        out.Minute = local.tm_min;
        out.Hour = local.tm_hour;
        out.Day = local.tm_mday;
        out.Month = local.tm_mon + 1;
        out.Year = local.tm_year + 1900;
        out.Weekday = local.tm_wday;
        out.YearDay = local.tm_yday;
        out.DstFlag = local.tm_isdst;
        return true;
    }
};

}  // namespace

std::unique_ptr<HostClock> CreateSystemClock()
{
    return std::make_unique<SystemClock>();
}
