#include "platform/core/CoreServices.h"

#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/HostZoneRules.h"
#include "platform/core/Sockets.h"

CoreServices& SystemCoreServices()
{
    // Never destroyed, so that nothing running late in the process's exit meets a dead service.
    static CoreServices* const services = new CoreServices{
        *CreateSystemClock().release(),
        *CreateSystemHostInfo().release(),
        *CreateSystemZoneRules().release(),
        *new PosixSocketFactory,
    };
    return *services;
}
