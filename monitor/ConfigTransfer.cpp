// Configuration dump into a file and load from a file.
#include "monitor/CMonitorDlg.h"

void CMonitorDlg::OnClickedConfigload()
{
    NotAvailableYet("<CMonitorDlg::OnClickedConfigload()> ");
}

void CMonitorDlg::OnClickedConfigdump()
{
    NotAvailableYet("<CMonitorDlg::OnClickedConfigdump()> ");
}
