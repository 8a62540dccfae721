// Rebooting the clock: a ReBoot packet, then the monitor closes.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"

void CMonitorDlg::OnButtonReBoot()
{
    session_.Query().Data().periodic = false;
    // In either outcome of the send: the main window then announces the reboot and scans.
    if (session_.Commander().ReBoot(model_.device))
        mainWindow_.SetDeviceRebooted();
    CloseMonitor();
}
