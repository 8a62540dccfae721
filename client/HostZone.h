#pragma once

#include "platform/core/CoreServices.h"
#include "protocol/Types.h"

// The PC's time zone as the utility keeps it: the standard offset in seconds west of UTC,
// the daylight bias (never negative) and the daylight-saving rules of the current year, each
// rule's Day coding its week of the month.
struct HostZoneReading {
    TimeZoneRecord zone;
    bool zoneFailed = false;  // the offset could not be read (0 is kept)
    bool biasFailed = false;  // the bias could not be read (0 is kept)
};

HostZoneReading ReadHostZone(CoreServices services);
