// Firmware load from an Intel HEX file.
#include "monitor/CMonitorDlg.h"

void CMonitorDlg::OnFirmwareLoad()
{
    NotAvailableYet("<CMonitorDlg::OnFirmwareLoad()> ");
}

int CMonitorDlg::FUTime()
{
    return firmwareState_ == FirmwareUpdateState::Idle ? 0 : 1;
}

int CMonitorDlg::FUReceiveN()
{
    return firmwareState_ == FirmwareUpdateState::Idle ? 0 : 1;
}
