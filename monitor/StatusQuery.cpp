// Status query: ClockQuery, its time-out, and the ClockStatus that fills the form.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/HostClock.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "protocol/ClockStatus.h"
#include "protocol/TextParsers.h"

#include <QLineEdit>

namespace {

// Receive buffer: one byte for the terminator beyond the most that is read.
constexpr int kStatusReceiveMax = 2047;

}  // namespace

void CMonitorDlg::OnButtonStatus()
{
    status_.periodic = !status_.periodic;
    if (status_.state != StatusQueryState::Idle)
        return;
    status_.fillForm = true;
    if (send_.openFlag == 0)
        ConnectClock();
    // A box of the connect may have let the timer start a query meanwhile.
    if (status_.state != StatusQueryState::Idle)
        return;
    DoButtonStatus();
}

unsigned CMonitorDlg::DoButtonStatus()
{
    const char* tag = "<CMonitorDlg::DoButtonStatus()> ";
    const StatusQueryState previous = status_.state;
    status_.countdown = kResponseTicks;
    if (previous == StatusQueryState::StartPending) {
        status_.state = StatusQueryState::FirstQuery;
        status_.fillForm = true;
    } else {
        status_.state = StatusQueryState::Query;
    }
    char packet[kCommandBufferSize];
    const size_t length = BuildClockQuery(packet, sizeof packet);
    const unsigned result = SocketSend(std::string(packet, length));
    if (result == Sent) {
        ReportStatus(tag, "Sent Status Request Ok!");
        return Sent;
    }
    status_.state = previous;
    ReportStatus(tag, "Send Status Request Failed!");
    EnableCommands(false);
    return result;
}

int CMonitorDlg::SQTime()
{
    if (status_.countdown > 0)
        --status_.countdown;
    switch (status_.state) {
    case StatusQueryState::StartPending:
        if (status_.countdown == 0 && DoButtonStatus() == Sent)
            status_.state = StatusQueryState::FirstQuery;
        return 1;
    case StatusQueryState::FirstQuery:
    case StatusQueryState::Query:
        if (status_.countdown == 0) {
            const char* tag = "<CMonitorDlg::SQTime()> ";
            ReportStatus(tag, "Status Response Timeout!");
            ReportBox(tag, "Status Response Timeout!", "STATUS RESPONSE TIMEOUT!", MB_OK | MB_ICONERROR);
            CloseMonitor();
        }
        return 1;
    case StatusQueryState::Idle:
        return 0;
    }
    status_.state = StatusQueryState::Idle;
    return 1;
}

int CMonitorDlg::SQReceiveN()
{
    const char* tag = "<CMonitorDlg::SQReceiveN()> ";
    switch (status_.state) {
    case StatusQueryState::Idle:
        return 0;
    case StatusQueryState::FirstQuery:
    case StatusQueryState::Query:
        break;
    default: {
        ReportStatus(tag, "UnExpected Receive From " + model_.deviceAddress + "!");
        status_.countdown = kResponseTicks;
        // The bytes are dropped, not shown: left unread they would hold back every later
        // receive notification, and the first query's answer would never be seen.
        char discard[kStatusReceiveMax + 1];
        socket_.Receive(discard, kStatusReceiveMax, 0);
        return 1;
    }
    }

    char buffer[kStatusReceiveMax + 1];
    const int n = socket_.Receive(buffer, kStatusReceiveMax, 0);
    if (n <= 0) {
        ReportStatus(tag, "Error Receiving Status Response!");
        ReportBox(tag, "Error Receiving Status Response!", "STATUS RESPONSE RECEIVE ERROR!", MB_OK | MB_ICONERROR);
        status_.state = StatusQueryState::Idle;
        return 1;
    }
    buffer[n] = '\0';
    ReportStatus(tag, "Received From " + model_.deviceAddress + "=" + BlankedControlChars(buffer));

    const unsigned length = static_cast<unsigned>(n);
    if (!IsClockStatus(buffer, length))
        return 1;
    ExtractStatusRecord(buffer, length, status_.record);
    SQUpdateForm();
    model_.useHostTimeZone = false;
    PushForm();
    Edit(MonitorId::UtcHours)->selectAll();
    status_.state = StatusQueryState::Idle;
    return 1;
}

void CMonitorDlg::SQUpdateForm()
{
    CalendarTime now;
    services_.clock.LocalNow(now);
    const StatusUpdate u = ComputeStatusUpdate(status_.record, now.Year);
    if (status_.fillForm) {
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
