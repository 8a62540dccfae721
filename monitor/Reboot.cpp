// Rebooting the clock.
#include "monitor/CMonitorDlg.h"

void CMonitorDlg::OnButtonReBoot()
{
    NotAvailableYet("<CMonitorDlg::OnButtonReBoot()> ");
}
