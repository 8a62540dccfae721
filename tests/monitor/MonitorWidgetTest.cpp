#include "monitor/CMonitorDlg.h"

#include "platform/widgets/ControlName.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/core/SocketCalls.h"
#include "platform/core/Text.h"
#include "protocol/Settings.h"
#include "protocol/SocketErrors.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/SocketStandIns.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Keeps the default fixture's fixed clock, so host time moves only when a test advances
// services.clock.
class MonitorWidget : public MonitorFixture {
protected:
    // The monitor is made before each body but shown only by Open, so what a test sets on link in
    // between, such as mode or the device port, is read at opening.
    void SetUp() override { MakeMonitor(); }

    // Opens the monitor on a device without an address, so that nothing touches a network.
    void Open()
    {
        OpenMonitor();
        ASSERT_TRUE(dlg->isVisible());
    }
};

// Each id must name exactly one widget that Control(id) also returns and whose geometry lies
// within the dialog.
TEST_F(MonitorWidget, everyControlCarriesItsIdAndLiesInsideTheForm)
{
    const int ids[] = {MonitorId::Status, MonitorId::DeviceAddress, MonitorId::Intensity, MonitorId::GetStatus,
                       MonitorId::SetClock, MonitorId::Configure, MonitorId::FirmwareLoad, MonitorId::ReBoot,
                       MonitorId::HostTime, MonitorId::ClockTime, MonitorId::Format12, MonitorId::Format24,
                       MonitorId::ColonOff, MonitorId::ColonOn, MonitorId::ColonFlash, MonitorId::Build,
                       MonitorId::DateTimeGroup, MonitorId::FormatGroup, MonitorId::ColonGroup,
                       MonitorId::IntensityGroup, MonitorId::Less, MonitorId::More, MonitorId::NtpInterval,
                       MonitorId::NtpUpdate, MonitorId::NtpServer, MonitorId::TimeZoneGroup, MonitorId::UtcGroup,
                       MonitorId::UtcMinus, MonitorId::UtcPlus, MonitorId::UtcHours, MonitorId::UtcMinutes,
                       MonitorId::DstHours, MonitorId::DstMinutes, MonitorId::BeginMonth, MonitorId::EndMonth,
                       MonitorId::BeginWeek, MonitorId::EndWeek, MonitorId::BeginDay, MonitorId::EndDay,
                       MonitorId::BeginTime, MonitorId::EndTime, MonitorId::NtpNow, MonitorId::UseHostTz,
                       MonitorId::ConfigLoad, MonitorId::ConfigDump, MonitorId::FirmwareVersion, MonitorId::Battery,
                       MonitorId::NtpEpoch};
    // Child geometry is relative to the dialog, so the form rectangle starts at the origin.
    const QRect form(QPoint(0, 0), dlg->size());
    for (int id : ids) {
        QWidget* w = dlg->findChild<QWidget*>(ControlName(id));
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w, dlg->Control(id)) << id;
        EXPECT_TRUE(form.contains(w->geometry())) << id;
    }
    // Sizes are given in dialog units and converted with the dialog's font; the height adds the
    // progress strip below the form.
    const DialogUnits du(dlg->font());
    EXPECT_EQ(dlg->width(), du.X(272));
    EXPECT_EQ(dlg->height(), du.Y(400 + CMonitorDlg::kProgressStripDu));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("POE Clock Monitor"));

    // In button texts and group titles "&&" is Qt's escape for a literal ampersand, since a single
    // & marks a shortcut letter.
    const struct {
        int id;
        const char* text;
    } texts[] = {{MonitorId::FirmwareLoad, "Firmware Load"},
                 {MonitorId::ReBoot, "ReBoot"},
                 {MonitorId::ConfigLoad, "Configuration Load"},
                 {MonitorId::ConfigDump, "Configuration Dump"},
                 {MonitorId::SetClock, "Set Clock"},
                 {MonitorId::GetStatus, "Get Status"},
                 {MonitorId::UseHostTz, "Use Host TZ, DST, Date && Time"},
                 {MonitorId::Format12, "12"},
                 {MonitorId::Format24, "24"},
                 {MonitorId::ColonOff, "Off"},
                 {MonitorId::ColonOn, "On"},
                 {MonitorId::ColonFlash, "Flash"},
                 {MonitorId::Less, "Less"},
                 {MonitorId::More, "More"},
                 {MonitorId::UtcMinus, "Minus"},
                 {MonitorId::UtcPlus, "Plus"},
                 {MonitorId::Configure, "Configure"},
                 {MonitorId::NtpUpdate, "Update Every: "},
                 {MonitorId::NtpNow, "Now"}};
    for (const auto& t : texts)
        EXPECT_EQ(Button(t.id)->text(), QString::fromLatin1(t.text)) << t.id;
    EXPECT_EQ(dynamic_cast<QGroupBox*>(dlg->Control(MonitorId::DateTimeGroup))->title(),
              QStringLiteral("Date && Time"));
    EXPECT_EQ(dynamic_cast<QGroupBox*>(dlg->Control(MonitorId::UtcGroup))->title(), QStringLiteral("UTC +/-"));
    // GetStatus is the default button, which the Enter test at the end relies on.
    EXPECT_TRUE(dynamic_cast<QPushButton*>(dlg->Control(MonitorId::GetStatus))->isDefault());
    // Display fields are read-only; the five after them take typed input, with the lengths capped
    // as checked below.
    for (int id : {MonitorId::HostTime, MonitorId::ClockTime, MonitorId::Intensity, MonitorId::DstHours,
                   MonitorId::DstMinutes, MonitorId::BeginMonth, MonitorId::EndTime, MonitorId::Build,
                   MonitorId::FirmwareVersion, MonitorId::Battery})
        EXPECT_TRUE(Edit(id)->isReadOnly()) << id;
    for (int id : {MonitorId::UtcHours, MonitorId::UtcMinutes, MonitorId::NtpInterval, MonitorId::NtpServer,
                   MonitorId::NtpEpoch})
        EXPECT_FALSE(Edit(id)->isReadOnly()) << id;
    EXPECT_EQ(Edit(MonitorId::NtpServer)->maxLength(), 128);
    EXPECT_EQ(Edit(MonitorId::NtpEpoch)->maxLength(), 16);
    EXPECT_EQ(Edit(MonitorId::UtcHours)->maxLength(), 2);
}

TEST_F(MonitorWidget, startUpReportsReadyAndEnablesOnlyWhatNeedsNoConnection)
{
    // Set after SetUp but before Open, and still found in the model, since the device is taken
    // from link at opening.
    link.device.CMDPort = "30998";
    Open();
    EXPECT_EQ(StatusLine(), "Ready!");
    ASSERT_FALSE(link.log.empty());
    EXPECT_EQ(link.log.back(), "Ready!");
    // The three commands that need a clock stay disabled until a connect succeeds; the NTP fields
    // stay off while NtpUpdate is unchecked.
    for (int id : {MonitorId::FirmwareLoad, MonitorId::SetClock, MonitorId::GetStatus})
        EXPECT_FALSE(dlg->Control(id)->isEnabled()) << id;
    for (int id : {MonitorId::ReBoot, MonitorId::ConfigLoad, MonitorId::ConfigDump, MonitorId::Configure,
                   MonitorId::UseHostTz, MonitorId::Less, MonitorId::More, MonitorId::UtcHours, MonitorId::UtcMinutes})
        EXPECT_TRUE(dlg->Control(id)->isEnabled()) << id;
    for (int id : {MonitorId::NtpInterval, MonitorId::NtpServer, MonitorId::NtpEpoch})
        EXPECT_FALSE(dlg->Control(id)->isEnabled()) << id;
    EXPECT_FALSE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_FALSE(Button(MonitorId::NtpNow)->isChecked());
    EXPECT_FALSE(Button(MonitorId::UseHostTz)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format12)->isChecked());  // 12-hour
    EXPECT_TRUE(Button(MonitorId::ColonOff)->isChecked());
    EXPECT_TRUE(Button(MonitorId::UtcMinus)->isChecked());
    EXPECT_TRUE(dynamic_cast<Ipv4AddressEdit*>(dlg->Control(MonitorId::DeviceAddress))->IsBlank());
    EXPECT_EQ(dlg->Model().device.CMDPort, "30998");
    EXPECT_EQ(dlg->QueryState().state, StatusQueryState::StartPending);
    // The start delay is 50 ticks of the 10 ms timer, half a second before the first query goes
    // out.
    EXPECT_EQ(dlg->QueryState().countdown, 50);
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
}

TEST_F(MonitorWidget, verboseModeShowsTheSourceTag)
{
    link.mode = Verbose;
    Open();
    // In verbose mode the handler's tag leads the text on both the status line and the log.
    EXPECT_EQ(StatusLine(), "<CMonitorDlg::OnInitDialog()> Ready!");
    EXPECT_EQ(link.log.back(), "<CMonitorDlg::OnInitDialog()> Ready!");
}

TEST_F(MonitorWidget, statusLineShowsDeviceTextLiterally)
{
    Open();
    // The tag is dropped outside verbose mode; the label is plain text, so markup in what a device
    // sends is shown as typed rather than rendered.
    dlg->ReportStatus("<CMonitorDlg::OnReceive()> ", "<b>bold</b> <XML>");
    auto* status = dynamic_cast<QLabel*>(dlg->Control(MonitorId::Status));
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(StatusLine(), "<b>bold</b> <XML>");
}

TEST_F(MonitorWidget, tickShowsHostTimeWhenTheSecondChangesWhileIdle)
{
    Open();
    // Host time is shown only while the state is Idle and only when the second has changed since
    // the last tick.
    dlg->QueryState().state = StatusQueryState::Idle;
    Tick();
    EXPECT_EQ(Text(MonitorId::HostTime), "04/21/2015  12:00:00");
    EXPECT_EQ(dlg->Model().hostTimeText, "04/21/2015  12:00:00");
    // 3599 seconds forward is 59 minutes 59 seconds, so the shown time moves by exactly that on
    // the next tick.
    services.clock.Advance(3599);
    Tick();
    EXPECT_EQ(Text(MonitorId::HostTime), "04/21/2015  12:59:59");

    // While the start is pending the status step uses every tick: no clock display.
    dlg->QueryState().state = StatusQueryState::StartPending;
    dlg->QueryState().countdown = 10;
    services.clock.Advance(1);
    Tick();
    EXPECT_EQ(Text(MonitorId::HostTime), "04/21/2015  12:59:59");
    EXPECT_EQ(dlg->QueryState().countdown, 9);
}

TEST_F(MonitorWidget, firstQueryWithoutConnectionFailsAndIsTriedAgainASecondLater)
{
    Open();
    // 49 ticks bring the countdown from 50 down to 1; the 50th tick sends the start query.
    for (int i = 0; i < 49; ++i)
        Tick();
    EXPECT_TRUE(link.socketErrors.empty());
    Tick();
    // The send on a socket that was never opened fails with the platform's own code.
    ASSERT_EQ(link.socketErrors.size(), 1u);
    EXPECT_EQ(link.socketErrors[0].sourceTag, "<CMonitorDlg::SocketSend()> ");
    EXPECT_EQ(link.socketErrors[0].text, "TCP Socket Send Fail! ");
    EXPECT_EQ(link.socketErrors[0].caption, "TCP SOCKET SEND FAIL");
    EXPECT_EQ(link.socketErrors[0].wsaCode, WsaCodeFromErrno(ENOTSOCK));
    ASSERT_GE(link.log.size(), 2u);
    EXPECT_EQ(link.log[link.log.size() - 2], "TCP Socket Send Fail Code=" + std::to_string(ENOTSOCK) + "!");
    EXPECT_EQ(link.log.back(), "Send Status Request Failed!");
    // A failed start query stays StartPending with the countdown set to 100 ticks, so it is tried
    // again one second later.
    EXPECT_EQ(dlg->QueryState().state, StatusQueryState::StartPending);
    EXPECT_EQ(dlg->QueryState().countdown, 100);
    EXPECT_EQ(dlg->Connection().sent, 0xFFFFFFFFu);
    EXPECT_EQ(dlg->Connection().total, 49);
    // 99 ticks leave one to go; the 100th sends again and adds a second socket error, while the
    // monitor stays open and shows no box.
    for (int i = 0; i < 99; ++i)
        Tick();
    EXPECT_EQ(link.socketErrors.size(), 1u);
    Tick();
    EXPECT_EQ(link.socketErrors.size(), 2u);
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MonitorWidget, periodicQueryThatCannotBeSentReturnsToIdle)
{
    Open();
    // Idle with periodic set sends a query on a tick whose second has changed; here the very first
    // tick already sends one.
    dlg->QueryState().state = StatusQueryState::Idle;
    dlg->QueryState().periodic = true;
    // Commands are enabled by hand so the failure can be seen to disable them again.
    dlg->EnableCommands(true);
    Tick();
    EXPECT_EQ(link.log.back(), "Send Status Request Failed!");
    // A failed periodic query goes back to Idle rather than StartPending and clears fillForm, so
    // no countdown retry follows.
    EXPECT_EQ(dlg->QueryState().state, StatusQueryState::Idle);
    EXPECT_FALSE(dlg->QueryState().fillForm);
    for (int id : {MonitorId::FirmwareLoad, MonitorId::SetClock, MonitorId::GetStatus})
        EXPECT_FALSE(dlg->Control(id)->isEnabled()) << id;
    // Same second: no further query.
    Tick();
    EXPECT_EQ(link.socketErrors.size(), 1u);
    // Only a new second allows the next periodic query, which fails in turn.
    services.clock.Advance(1);
    Tick();
    EXPECT_EQ(link.socketErrors.size(), 2u);
}

TEST_F(MonitorWidget, unansweredQueryTimesOutAndClosesTheMonitor)
{
    Open();
    // A query in flight waits at most 100 ticks, one second, for its answer.
    dlg->QueryState().state = StatusQueryState::Query;
    dlg->QueryState().countdown = 100;
    for (int i = 0; i < 99; ++i)
        Tick();
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(dlg->isVisible());
    // On the 100th tick the timeout goes to the status line and to an error box owned by the
    // dialog, then the dialog closes as accepted and drops the connection.
    Tick();
    EXPECT_EQ(StatusLine(), "Status Response Timeout!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Status Response Timeout!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "STATUS RESPONSE TIMEOUT!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(services.boxes.boxes[0].owner, dlg.get());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
}

// The ring runs Dim, 1 to 15, then Auto, wrapping at both ends: Less from the start level 0 gives
// Auto, More then gives Dim, and fifteen more reach 15.
TEST_F(MonitorWidget, lessAndMoreRunTheIntensityRing)
{
    Open();
    EXPECT_EQ(dlg->Model().intensityLevel, 0);
    Button(MonitorId::Less)->click();
    EXPECT_EQ(Text(MonitorId::Intensity), "Auto");
    Button(MonitorId::More)->click();
    EXPECT_EQ(Text(MonitorId::Intensity), "Dim");
    for (int i = 0; i < 15; ++i)
        Button(MonitorId::More)->click();
    EXPECT_EQ(Text(MonitorId::Intensity), "15");
    // Auto shows the clock's level from the last status record when it has one, giving "Auto=07"
    // here.
    dlg->QueryState().record.cIntensity = "07";
    Button(MonitorId::More)->click();
    EXPECT_EQ(Text(MonitorId::Intensity), "Auto=07");
    Button(MonitorId::Less)->click();
    EXPECT_EQ(Text(MonitorId::Intensity), "15");
    // Less from Auto lands on 15, which the model holds as the number 15.
    EXPECT_EQ(dlg->Model().intensityLevel, 15);
}

// One validator case: field points to the model string the validator writes; previous is put in
// the model and on the form first; tag, text and caption are expected only when valid is false.
struct ValidatorCase {
    const char* name;
    int id;
    std::string MonitorModel::*field;
    const char* previous;
    const char* typed;
    bool valid;
    const char* tag;
    const char* text;
    const char* caption;
};

class MonitorValidator : public MonitorWidget, public testing::WithParamInterface<ValidatorCase> {};

TEST_P(MonitorValidator, refusesWithBoxAndPutsBackThePreviousValue)
{
    const ValidatorCase& c = GetParam();
    link.mode = Verbose;
    Open();
    // PushForm copies the model to the controls, so the field starts from previous and a refused
    // value can be restored from the model.
    dlg->Model().*c.field = c.previous;
    dlg->PushForm();
    QLineEdit* edit = Edit(c.id);
    edit->setEnabled(true);  // the epoch field is not enabled by any operation
    edit->setText(QString::fromLatin1(c.typed));
    // The kill-focus handlers are called directly; the focus-event path is covered by the test
    // after this one.
    switch (c.id) {
    case MonitorId::UtcHours:
        dlg->OnEnKillfocusUtcHours();
        break;
    case MonitorId::UtcMinutes:
        dlg->OnEnKillfocusUtcMinutes();
        break;
    default:
        dlg->OnEnKillfocusNtpepoch();
        break;
    }
    if (c.valid) {
        EXPECT_TRUE(services.boxes.boxes.empty());
        EXPECT_EQ(dlg->Model().*c.field, c.typed);
        EXPECT_EQ(Text(c.id), c.typed);
        return;
    }
    // The message is the handler's tag plus text, since link is verbose.
    const std::string shown = std::string(c.tag) + c.text;
    EXPECT_EQ(StatusLine(), shown);
    EXPECT_EQ(link.log.back(), shown);
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, shown);
    EXPECT_EQ(services.boxes.boxes[0].caption, c.caption);
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    // A refused value leaves model and field at previous, with the focus back in the field and its
    // whole text selected for retyping.
    EXPECT_EQ(dlg->Model().*c.field, c.previous);
    EXPECT_EQ(Text(c.id), c.previous);
    EXPECT_EQ(dlg->focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), edit->text());
}

const char* kHoursTag = "<CMonitorDlg::OnEnKillfocusUtcHours()> ";
const char* kMinutesTag = "<CMonitorDlg::OnEnKillfocusUtcMinutes()> ";
const char* kEpochTag = "<CMonitorDlg::OnEnKillfocusNtpepoch()> ";

// Hours run 0 to 23 and minutes 0 to 59; "9x" is accepted and stored as typed; an empty epoch, or
// a day its month does not have, is refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, MonitorValidator,
    testing::Values(
        ValidatorCase{"Hours7", MonitorId::UtcHours, &MonitorModel::utcHours, "5", "7", true, kHoursTag, "", ""},
        ValidatorCase{"Hours23", MonitorId::UtcHours, &MonitorModel::utcHours, "5", "23", true, kHoursTag, "", ""},
        ValidatorCase{"Hours24", MonitorId::UtcHours, &MonitorModel::utcHours, "5", "24", false, kHoursTag,
                      "Invalid UTC Hour Offset!", "INVALID UTC HOUR OFFSET!"},
        ValidatorCase{"HoursLastDigitsCount", MonitorId::UtcHours, &MonitorModel::utcHours, "5", "9x", true,
                      kHoursTag, "", ""},
        ValidatorCase{"Minutes59", MonitorId::UtcMinutes, &MonitorModel::utcMinutes, "30", "59", true, kMinutesTag,
                      "", ""},
        ValidatorCase{"Minutes60", MonitorId::UtcMinutes, &MonitorModel::utcMinutes, "30", "60", false, kMinutesTag,
                      "Invalid UTC Minute Offset!", "INVALID UTC MINUTE OFFSET!"},
        ValidatorCase{"EpochFeb30", MonitorId::NtpEpoch, &MonitorModel::ntpEpoch, "1/01/1990", "2/30/2015", false,
                      kEpochTag, "Invalid NTP Epoch Date!", "INVALID NTP EPOCH DATE!"},
        ValidatorCase{"EpochEmpty", MonitorId::NtpEpoch, &MonitorModel::ntpEpoch, "1/01/1990", "", false, kEpochTag,
                      "Invalid NTP Epoch Date!", "INVALID NTP EPOCH DATE!"},
        ValidatorCase{"Epoch1990", MonitorId::NtpEpoch, &MonitorModel::ntpEpoch, "01/01/2000", "1/01/1990", true,
                      kEpochTag, "", ""}),
    [](const testing::TestParamInfo<ValidatorCase>& info) { return std::string(info.param.name); });

TEST_F(MonitorWidget, leavingTheFieldRunsItsValidatorButSwitchingWindowsDoesNot)
{
    Open();
    QLineEdit* hours = Edit(MonitorId::UtcHours);
    hours->setText(QStringLiteral("24"));
    // Losing the focus to another window does not run the validator, so switching away mid-entry
    // raises no box.
    QFocusEvent toOtherWindow(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(hours, &toOtherWindow);
    QApplication::processEvents();
    EXPECT_TRUE(services.boxes.boxes.empty());

    QFocusEvent tabbedAway(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(hours, &tabbedAway);
    EXPECT_TRUE(services.boxes.boxes.empty());  // runs once the focus has settled
    QApplication::processEvents();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].caption, "INVALID UTC HOUR OFFSET!");
    // The refused 24 gives way to the model's previous value, empty here since nothing has filled
    // the hours yet.
    EXPECT_EQ(Text(MonitorId::UtcHours), "");
}

TEST_F(MonitorWidget, showTimeZoneWritesPaddedNamesOrEmptiesTheRuleFields)
{
    Open();
    TimeZoneRecord& zone = dlg->Model().clockZone;
    // Nine and a half hours, shown as 9 in UtcHours and 30 in UtcMinutes.
    zone.ZoneSeconds = 9 * 3600 + 30 * 60;
    zone.DstBiasSeconds = 3600;
    zone.DstBegin.Month = 0;
    zone.DstBegin.Day = 0;
    zone.DstBegin.Weekday = 3;
    zone.DstEnd.Month = 10;
    zone.DstEnd.Day = 29;
    zone.DstEnd.Weekday = 0;
    zone.DstEnd.Hour = 3;
    dlg->ShowTimeZone();
    EXPECT_EQ(Text(MonitorId::UtcHours), "9");
    EXPECT_EQ(Text(MonitorId::UtcMinutes), "30");
    EXPECT_EQ(Text(MonitorId::DstHours), "1");
    EXPECT_EQ(Text(MonitorId::DstMinutes), "00");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "???      ");
    EXPECT_EQ(Text(MonitorId::BeginWeek), "1");
    EXPECT_EQ(Text(MonitorId::BeginDay), "Wednesday");
    EXPECT_EQ(Text(MonitorId::EndMonth), "October  ");
    EXPECT_EQ(Text(MonitorId::EndWeek), "5");
    EXPECT_EQ(Text(MonitorId::EndDay), "Sunday   ");
    EXPECT_EQ(Text(MonitorId::EndTime), "03:00:00");

    // A zero DST bias empties every rule field and shows the bias as 0 and 00.
    zone.DstBiasSeconds = 0;
    dlg->ShowTimeZone();
    EXPECT_EQ(Text(MonitorId::DstHours), "0");
    EXPECT_EQ(Text(MonitorId::DstMinutes), "00");
    // The loop steps through ids numerically, so it relies on BeginMonth to EndTime being
    // consecutive ids of edit fields.
    for (int id = MonitorId::BeginMonth; id <= MonitorId::EndTime; ++id)
        EXPECT_EQ(Text(id), "") << id;
}

TEST_F(MonitorWidget, minusAndPlusChangeOnlyTheSignAndStopPeriodicQueries)
{
    Open();
    dlg->QueryState().periodic = true;
    // Typed but not read: the sign buttons must not pull this into the model, which keeps utcHours
    // empty.
    Edit(MonitorId::UtcHours)->setText(QStringLiteral("9"));  // typed, not yet read
    std::vector<QString> before;
    for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
        before.push_back(e->text());
    const std::string status = StatusLine();

    // Each sign button sets only utcSign and clears periodic; every edit's text and the status
    // line stay as they were.
    Button(MonitorId::UtcPlus)->click();
    EXPECT_EQ(dlg->Model().utcSign, UtcPlus);
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_TRUE(Button(MonitorId::UtcPlus)->isChecked());
    EXPECT_FALSE(Button(MonitorId::UtcMinus)->isChecked());
    std::vector<QString> after;
    for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
        after.push_back(e->text());
    EXPECT_EQ(after, before);
    EXPECT_EQ(StatusLine(), status);
    EXPECT_EQ(dlg->Model().utcHours, "");

    dlg->QueryState().periodic = true;
    Button(MonitorId::UtcMinus)->click();
    EXPECT_EQ(dlg->Model().utcSign, UtcMinus);
    EXPECT_FALSE(dlg->QueryState().periodic);

    // A report pushes the model: the typed text gives way.
    dlg->ReportStatus("<CMonitorDlg::DoButtonStatus()> ", "Sent Status Request Ok!");
    EXPECT_EQ(Text(MonitorId::UtcHours), "");
}

TEST_F(MonitorWidget, ntpCheckBoxesEnableTheirFields)
{
    Open();
    dlg->QueryState().periodic = true;
    // Checking NtpUpdate enables interval and server and, like the sign buttons, stops periodic
    // queries; neither box enables the epoch field.
    Button(MonitorId::NtpUpdate)->click();
    EXPECT_TRUE(dlg->Model().ntpUpdate);
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_TRUE(Edit(MonitorId::NtpInterval)->isEnabled());
    EXPECT_TRUE(Edit(MonitorId::NtpServer)->isEnabled());
    EXPECT_FALSE(Edit(MonitorId::NtpEpoch)->isEnabled());

    // With NtpNow checked the server stays enabled after NtpUpdate is cleared; only the interval
    // goes off.
    Button(MonitorId::NtpNow)->click();
    Button(MonitorId::NtpUpdate)->click();
    EXPECT_FALSE(dlg->Model().ntpUpdate);
    EXPECT_TRUE(dlg->Model().ntpNow);
    EXPECT_FALSE(Edit(MonitorId::NtpInterval)->isEnabled());
    EXPECT_TRUE(Edit(MonitorId::NtpServer)->isEnabled());

    // Clearing NtpNow as well disables the server.
    Button(MonitorId::NtpNow)->click();
    EXPECT_FALSE(Edit(MonitorId::NtpServer)->isEnabled());
    EXPECT_FALSE(Edit(MonitorId::NtpEpoch)->isEnabled());
}

TEST_F(MonitorWidget, statusResponseFillsTheFormAndPeriodicOnesKeepDisplaySettings)
{
    Open();
    StatusQueryData& q = dlg->QueryState();
    q.record.Intensity = "Auto";
    q.record.cIntensity = "07";
    q.record.Colon = "Flash";
    q.record.Format = "24";
    q.record.Date = "04/21/2015";
    q.record.Time = "13:45:07";
    q.record.TZ = "UTC+05:30";
    q.record.DSTOF = "01:00";
    q.record.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    q.record.NTPUpdate = "True";
    q.record.NTPInterval = "12";
    q.record.NTPIP = "0.0.0.0";
    q.record.BuildDate = "Apr 21 2015";
    q.record.BuildTime = "10:11:12";
    q.record.FirmWareVer = "2.01";
    q.record.Battery = "512";
    // With fillForm set every field is filled, display settings included; the periodic case below
    // clears it.
    q.fillForm = true;
    dlg->SQUpdateForm();
    EXPECT_EQ(Text(MonitorId::Intensity), "Auto=07");
    EXPECT_TRUE(Button(MonitorId::ColonFlash)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format24)->isChecked());
    EXPECT_EQ(Text(MonitorId::Build), "Apr 21 2015  10:11:12");
    EXPECT_EQ(Text(MonitorId::ClockTime), "04/21/2015  13:45:07");
    // TZ UTC+05:30 gives Plus, 5 and 30; the DST rule gives March week 2 and November week 1, with
    // the year taken from Date; Battery 512 is shown divided by 100 as 5.12.
    EXPECT_TRUE(Button(MonitorId::UtcPlus)->isChecked());
    EXPECT_EQ(Text(MonitorId::UtcHours), "5");
    EXPECT_EQ(Text(MonitorId::UtcMinutes), "30");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    EXPECT_EQ(Text(MonitorId::BeginWeek), "2");
    EXPECT_EQ(Text(MonitorId::EndMonth), "November ");
    EXPECT_EQ(dlg->Model().clockZone.DstBegin.Year, 2015);
    EXPECT_TRUE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_TRUE(Edit(MonitorId::NtpInterval)->isEnabled());
    EXPECT_TRUE(Edit(MonitorId::NtpServer)->isEnabled());
    EXPECT_FALSE(Edit(MonitorId::NtpEpoch)->isEnabled());
    EXPECT_EQ(Text(MonitorId::NtpServer), kDefaultNtpServer);
    EXPECT_EQ(Text(MonitorId::NtpEpoch), "1/01/1990");
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "2.01");
    EXPECT_EQ(Text(MonitorId::Battery), "5.12");

    // The user's display settings survive a periodic response; the zone does not.
    Button(MonitorId::ColonOn)->click();
    Button(MonitorId::Format12)->click();
    Button(MonitorId::More)->click();
    q.record.TZ = "UTC-08:00";
    q.record.NTPUpdate = "False";
    q.fillForm = false;
    // Without fillForm the colon, format and intensity the user picked are kept, while zone and
    // NTP follow the record: UTC-08:00 gives Minus and 8, and NTPUpdate False disables interval
    // and server.
    dlg->SQUpdateForm();
    EXPECT_TRUE(Button(MonitorId::ColonOn)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format12)->isChecked());
    EXPECT_EQ(Text(MonitorId::Intensity), "Dim");
    EXPECT_TRUE(Button(MonitorId::UtcMinus)->isChecked());
    EXPECT_EQ(Text(MonitorId::UtcHours), "8");
    EXPECT_FALSE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_FALSE(Edit(MonitorId::NtpInterval)->isEnabled());
    EXPECT_FALSE(Edit(MonitorId::NtpServer)->isEnabled());
}

TEST_F(MonitorWidget, overlongStatusValuesShowWholeAndOnlyEditableOnesAreRefusedOnRead)
{
    Open();
    StatusQueryData& q = dlg->QueryState();
    // 511 characters, well past the server field's 128-character limit.
    q.record.FirmWareVer = std::string(511, 'F');
    q.record.NTPURL = std::string(511, 'u');
    q.record.NTPUpdate = "True";
    q.fillForm = false;
    dlg->SQUpdateForm();
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), std::string(511, 'F'));
    EXPECT_EQ(Text(MonitorId::NtpServer), std::string(511, 'u'));

    // ReadForm refuses the overlong server with a box, puts the focus on that field and leaves the
    // model's value as it was.
    EXPECT_FALSE(dlg->ReadForm());
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Enter no more than 128 characters.");
    EXPECT_EQ(dlg->focusWidget(), Edit(MonitorId::NtpServer));
    EXPECT_EQ(dlg->Model().ntpServer, std::string(511, 'u'));

    // Shortened by the user, the form reads; the long read-only firmware text raises nothing.
    Edit(MonitorId::NtpServer)->setText(QStringLiteral("time.example"));
    EXPECT_TRUE(dlg->ReadForm());
    EXPECT_EQ(dlg->Model().ntpServer, "time.example");
    EXPECT_EQ(services.boxes.boxes.size(), 1u);
}

TEST_F(MonitorWidget, secondOpeningKeepsFormatColonAndIntensity)
{
    Open();
    Button(MonitorId::Format24)->click();
    Button(MonitorId::ColonFlash)->click();
    for (int i = 0; i < 3; ++i)
        Button(MonitorId::More)->click();
    dlg->QueryState().periodic = true;
    // Closing by reject keeps the dialog object, so the second Open shows the same instance.
    dlg->reject();
    EXPECT_FALSE(dlg->isVisible());

    link.log.clear();
    Open();
    EXPECT_TRUE(Button(MonitorId::Format24)->isChecked());
    EXPECT_TRUE(Button(MonitorId::ColonFlash)->isChecked());
    // Three More clicks from level 0 give 3; the log starts over with only Ready, and periodic and
    // the start delay are reset.
    EXPECT_EQ(Text(MonitorId::Intensity), "3");
    EXPECT_EQ(link.log, std::vector<std::string>{"Ready!"});
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_EQ(dlg->QueryState().state, StatusQueryState::StartPending);
}

TEST_F(MonitorWidget, enterPressesGetStatusAtEveryOpening)
{
    // The connect at opening disables the address control, which held the focus; no packet
    // leaves, as the connect only says it is under way.
    services.sockets.calls.connect = ConnectUnderWay;
    link.device.IPAddr = "10.77.0.11";
    QSignalSpy getStatus(Button(MonitorId::GetStatus), &QAbstractButton::clicked);
    QSignalSpy configLoad(Button(MonitorId::ConfigLoad), &QAbstractButton::clicked);
    // Three openings of one dialog: Enter must reach GetStatus each time and never ConfigLoad,
    // with the spies counting across openings.
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        Open();
        QApplication::setActiveWindow(dlg.get());
        // OnConnect is called by hand since the connect never completes; it enables GetStatus, the
        // default button that Return presses.
        dlg->OnConnect();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(getStatus.count(), opening);
        EXPECT_EQ(configLoad.count(), 0);
        // reject closes without destroying the dialog, so the next pass reopens the same one.
        dlg->reject();
    }
}

TEST_F(MonitorWidget, escapeEndsTheMonitorAsCancel)
{
    services.sockets.calls.connect = ConnectUnderWay;
    link.device.IPAddr = "10.77.0.11";
    Open();
    QApplication::setActiveWindow(dlg.get());
    dlg->OnConnect();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Escape closes the dialog as rejected, unlike the timeout, which closes it as accepted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
