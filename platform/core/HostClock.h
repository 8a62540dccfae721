#pragma once

#include "protocol/Types.h"

#include <cstdint>
#include <memory>

// The host's clock.
class HostClock {
public:
    virtual ~HostClock() = default;
    // Seconds since the epoch.
    virtual int64_t NowSeconds() = 0;
    // The current local time broken down: Month 1-12, Year in full, Weekday 0 = Sunday,
    // YearDay 0-365, DstFlag as the platform reports it. False when it cannot be broken down.
    virtual bool LocalNow(CalendarTime& out) = 0;
};

std::unique_ptr<HostClock> CreateSystemClock();  // time, localtime_r
