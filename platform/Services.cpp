#include "platform/Services.h"

#include "platform/DialogRunner.h"
#include "platform/FileDialogs.h"
#include "platform/HostClock.h"
#include "platform/HostInfo.h"
#include "platform/HostZoneRules.h"
#include "platform/MessageBoxes.h"
#include "platform/UrlOpener.h"

Services& SystemServices()
{
    // Created on first use and never destroyed, so that nothing running late in the
    // process's exit (a worker thread, a static destructor) meets a dead service.
    static Services* const services = new Services{
        *new QtMessageBoxes,
        *new QtFileDialogs,
        *new ExecDialogRunner,
        *CreateSystemClock().release(),
        *CreateSystemHostInfo().release(),
        *CreateSystemZoneRules().release(),
        *new DesktopUrlOpener,
    };
    return *services;
}
