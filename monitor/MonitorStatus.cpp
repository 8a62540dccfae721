// Status query: Get Status, and the ClockStatus that fills the form.
#include "monitor/CMonitorDlg.h"

#include "platform/core/HostClock.h"
#include "platform/widgets/Services.h"
#include "protocol/ClockStatus.h"

#include <QLineEdit>

void CMonitorDlg::OnButtonStatus()
{
    StatusQueryData& query = query_.Data();
    query.periodic = !query.periodic;
    if (query.state != StatusQueryState::Idle)
        return;
    query.fillForm = true;
    if (!channel_.IsOpen())
        ConnectClock();
    // A box of the connect may have let the timer start a query meanwhile.
    if (query.state != StatusQueryState::Idle)
        return;
    query_.Query();
}

void CMonitorDlg::SQUpdateForm()
{
    CalendarTime now;
    services_.clock.LocalNow(now);
    const StatusQueryData& query = query_.Data();
    const StatusUpdate u = ComputeStatusUpdate(query.record, now.Year);
    if (query.fillForm) {
        model_.buildText = u.buildText;
        model_.intensityLevel = u.intensityLevel;
        ShowIntensity();
        model_.colon = u.colon;
        model_.format = u.format;
    }
    model_.clockTimeText = u.clockTimeText;
    model_.clockZone = u.clockZone;
    model_.utcSign = u.utcSign;
    model_.ntpUpdate = u.ntpUpdate;
    if (u.ntpUpdate) {
        Edit(MonitorId::NtpInterval)->setEnabled(true);
        Edit(MonitorId::NtpServer)->setEnabled(true);
    } else {
        Edit(MonitorId::NtpInterval)->setEnabled(false);
        Edit(MonitorId::NtpServer)->setEnabled(false);
        Edit(MonitorId::NtpEpoch)->setEnabled(false);
    }
    model_.ntpInterval = u.ntpInterval;
    model_.ntpServer = u.ntpServer;
    model_.ntpEpoch = u.ntpEpoch;
    model_.firmwareText = u.firmwareText;
    model_.batteryText = u.batteryText;
    ShowTimeZone();
}
