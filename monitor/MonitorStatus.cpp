// Status query: Get Status, and the ClockStatus that fills the form.
#include "monitor/CMonitorDlg.h"

#include "platform/core/HostClock.h"
#include "platform/widgets/Services.h"
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"

#include <QLineEdit>

void CMonitorDlg::OnButtonStatus()
{
    StatusQueryData& query = session_.Query().Data();
    query.periodic = !query.periodic;
    if (query.state != StatusQueryState::Idle)
        return;
    query.fillForm = true;
    if (!session_.Channel().IsOpen())
        ConnectClock();
    // A box of the connect may have let the timer start a query meanwhile.
    if (query.state != StatusQueryState::Idle)
        return;
    session_.Query().Query();
}

void CMonitorDlg::SQUpdateForm()
{
    CalendarTime now;
    services_.clock.LocalNow(now);
    const StatusQueryData& query = session_.Query().Data();
    const StatusUpdate u = ComputeStatusUpdate(query.record, now.Year);
    const ClockCommandValues settings = CommandValuesOf(u);
    if (query.fillForm) {
        model_.buildText = u.buildText;
        model_.intensityLevel = settings.intensityLevel;
        ShowIntensity();
        model_.colon = settings.colon;
        model_.format = settings.format;
    }
    model_.clockTimeText = u.clockTimeText;
    model_.clockZone = u.clockZone;
    model_.utcSign = settings.utcSign;
    model_.ntpUpdate = settings.ntpUpdate;
    if (settings.ntpUpdate) {
        Edit(MonitorId::NtpInterval)->setEnabled(true);
        Edit(MonitorId::NtpServer)->setEnabled(true);
    } else {
        Edit(MonitorId::NtpInterval)->setEnabled(false);
        Edit(MonitorId::NtpServer)->setEnabled(false);
        Edit(MonitorId::NtpEpoch)->setEnabled(false);
    }
    model_.ntpInterval = settings.ntpInterval;
    model_.ntpServer = settings.ntpServer;
    model_.ntpEpoch = settings.ntpEpoch;
    model_.firmwareText = u.firmwareText;
    model_.batteryText = u.batteryText;
    ShowTimeZone();
}
