// Rebooting the clock: a ReBoot packet, then the monitor closes.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"

void CMonitorDlg::OnButtonReBoot()
{
    query_.Data().periodic = false;
    // In either outcome of the send: the main window then announces the reboot and scans.
    if (commander_.ReBoot(model_.device))
        mainWindow_.SetDeviceRebooted();
    CloseMonitor();
}
