// Setting the clock: Set Clock, Configure, Use Host TZ and the ClockCommand they send.
#include "monitor/CMonitorDlg.h"

#include "monitor/CDate_Time.h"
#include "monitor/CDayLightSaving.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/Services.h"
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"
#include "protocol/TextParsers.h"

#include <cstdint>

namespace {

constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;

}  // namespace

void CMonitorDlg::OnButtonSetClock()
{
    session_.Query().Data().periodic = false;
    services_.clock.LocalNow(model_.hostTime);
    // A field the read refused keeps the focus and its box: nothing goes out unread.
    if (!ReadForm())
        return;
    const uint32_t hours = static_cast<uint32_t>(ParseDecimal(model_.utcHours.c_str()));
    const uint32_t minutes = static_cast<uint32_t>(ParseDecimal(model_.utcMinutes.c_str()));
    model_.clockZone.ZoneSeconds = static_cast<int32_t>(hours * kSecondsPerHour + minutes * kSecondsPerMinute);

    if (!model_.dstConfigured) {
        if (dayLightSavingDlg_->DoModal() != QDialog::Accepted)
            return;
        ShowTimeZone();
        model_.dstConfigured = true;
    }
    services_.clock.LocalNow(model_.clockTime);
    if (dateTimeDlg_->DoModal() != QDialog::Accepted)
        return;
    if (!session_.Channel().IsOpen())
        ConnectClock();
    if (DoButtonTime() == kResultFail)
        return;  // refused before the send: the command as prepared is still to be sent
    model_.useHostTimeZone = false;
    model_.ntpNow = false;
    PushForm();
}

void CMonitorDlg::OnButtonConfigure()
{
    session_.Query().Data().periodic = false;
    if (dayLightSavingDlg_->DoModal() != QDialog::Accepted)
        return;
    ShowTimeZone();
    model_.dstConfigured = true;
}

void CMonitorDlg::OnCheckUseHostTz()
{
    ReadForm();
    session_.Query().Data().periodic = false;
    if (!model_.useHostTimeZone)
        return;
    const TimeZoneRecord& host = model_.hostZone;
    ClockOffsetFromHost(host.ZoneSeconds, model_.clockZone.ZoneSeconds, model_.utcSign);
    model_.clockZone.DstBiasSeconds = host.DstBiasSeconds;
    model_.clockZone.DstBegin = host.DstBegin;
    model_.clockZone.DstEnd = host.DstEnd;
    ShowTimeZone();
    model_.dstConfigured = true;
}

unsigned CMonitorDlg::DoButtonTime()
{
    ClockCommandValues values;
    values.intensityLevel = model_.intensityLevel;
    values.colon = model_.colon;
    values.format = model_.format;
    values.time = model_.clockTime;
    values.utcSign = model_.utcSign;
    values.utcHours = model_.utcHours;
    values.utcMinutes = model_.utcMinutes;
    values.dstHours = model_.dstHours;
    values.dstMinutes = model_.dstMinutes;
    values.dstBegin = model_.clockZone.DstBegin;
    values.dstEnd = model_.clockZone.DstEnd;
    values.ntpUpdate = model_.ntpUpdate;
    values.ntpInterval = model_.ntpInterval;
    values.ntpServer = model_.ntpServer;
    values.ntpEpoch = model_.ntpEpoch;
    values.ntpNow = model_.ntpNow;
    return session_.Commander().SendClockCommand(values);
}
