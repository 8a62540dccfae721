#include "platform/widgets/Services.h"

#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

Services& SystemServices()
{
    // Created on first use and never destroyed, so that nothing running late in the
    // process's exit (a static destructor) meets a dead service.
    CoreServices& core = SystemCoreServices();
    static Services* const services = new Services{
        *new QtMessageBoxes, *new QtFileDialogs, *new ExecDialogRunner, core.clock,
        core.host,           core.zone,          *new DesktopUrlOpener,  core.sockets,
    };
    return *services;
}
