#include "app/QVPcUtilityApp.h"

#include "app/REReVurudovIva.h"
#include "platform/widgets/DataExchange.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/core/HostInfo.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"

namespace {

constexpr int kExitStartFailed = 1;

}  // namespace

int QVPcUtilityApp::InitInstance()
{
    if (!services_.host.StartSocketLayer()) {
        services_.boxes.Show(nullptr, "Failed to init AfxSockets", kApplicationCaption, MB_OK | MB_ICONERROR);
        return kExitStartFailed;
    }
    REReVurudovIva window(services_);
    window.OnInitDialog();
    services_.dialogs.Run(window);
    return 0;
}
