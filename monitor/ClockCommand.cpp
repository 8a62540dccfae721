// Setting the clock: Set Clock, Configure and Use Host TZ.
#include "monitor/CMonitorDlg.h"

void CMonitorDlg::OnButtonSetClock()
{
    NotAvailableYet("<CMonitorDlg::OnButtonSetClock()> ");
}

void CMonitorDlg::OnButtonConfigure()
{
    NotAvailableYet("<CMonitorDlg::OnButtonConfigure()> ");
}

void CMonitorDlg::OnCheckUseHostTz()
{
    NotAvailableYet("<CMonitorDlg::OnCheckUseHostTz()> ");
}
