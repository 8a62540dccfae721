/*
 * Builds the monitor's form, keeps it in step with a MonitorModel, and wires the clock session's
 * engines and the form's controls to handlers. kTextBindings ties each text field of the model to
 * its edit, so PushForm and ReadForm copy the whole model to and from the form in one pass.
 * Showing the window runs OnInitDialog, which resets the model and session, connects when a device
 * address is known, and starts a 10 ms timer. The timer drives session_.Tick, refreshes the host
 * time and starts periodic status queries. Focus leaving three edits queues a validator, and
 * running_ and validating_ gate those validators.
 */
#include "monitor/CMonitorDlg.h"

#include "monitor/CDate_Time.h"
#include "monitor/CDayLightSaving.h"
#include "monitor/MainWindowLink.h"
#include "monitor/MonitorTags.h"
#include "monitor/MonitorText.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/DataExchange.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/core/Text.h"
#include "platform/core/WindowTimer.h"
#include "protocol/FormatText.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

using monitor_text::LastTwoDigits;

namespace {

// The window title. It is also the caption the box text is composed under elsewhere in the
// monitor.
constexpr const char* kCaption = "POE Clock Monitor";
constexpr int kDialogWidthDu = 272;
// The form's 400 dialog units plus the strip below it that holds the firmware progress bar, so 414
// in all.
constexpr int kDialogHeightDu = 400 + CMonitorDlg::kProgressStripDu;


// Ceilings for the value LastTwoDigits gives on focus loss: "23" passes, while "24" is refused and
// the previous text comes back.
constexpr int kMaxUtcHours = 23;
constexpr int kMaxUtcMinutes = 59;


// Text fields of the model and the edits they are bound to, in the order they are read.
struct TextBinding {
    // The control id of the edit, found with Edit(id), so it must name a QLineEdit.
    int id;
    // The member of MonitorModel that this edit mirrors, reached as model_.*field.
    std::string MonitorModel::*field;
    // The edit's maximum length, set by setMaxLength and also passed to PushText and
    // ReadEditableText.
    int limit;
};

// ReadForm reads in this order and stops at the first text it refuses. Fields before that one are
// already stored in the model; fields after it keep their old values.
const std::array<TextBinding, 21> kTextBindings{{
    {MonitorId::HostTime, &MonitorModel::hostTimeText, MonitorLimit::TimeText},
    {MonitorId::ClockTime, &MonitorModel::clockTimeText, MonitorLimit::TimeText},
    {MonitorId::Intensity, &MonitorModel::intensityText, MonitorLimit::IntensityText},
    {MonitorId::UtcHours, &MonitorModel::utcHours, MonitorLimit::UtcHours},
    {MonitorId::UtcMinutes, &MonitorModel::utcMinutes, MonitorLimit::UtcMinutes},
    {MonitorId::DstHours, &MonitorModel::dstHours, MonitorLimit::DstHours},
    {MonitorId::DstMinutes, &MonitorModel::dstMinutes, MonitorLimit::DstMinutes},
    {MonitorId::BeginMonth, &MonitorModel::beginMonth, MonitorLimit::MonthName},
    {MonitorId::EndMonth, &MonitorModel::endMonth, MonitorLimit::MonthName},
    {MonitorId::BeginWeek, &MonitorModel::beginWeek, MonitorLimit::Week},
    {MonitorId::EndWeek, &MonitorModel::endWeek, MonitorLimit::Week},
    {MonitorId::BeginDay, &MonitorModel::beginDay, MonitorLimit::DayName},
    {MonitorId::EndDay, &MonitorModel::endDay, MonitorLimit::DayName},
    {MonitorId::BeginTime, &MonitorModel::beginTime, MonitorLimit::RuleTime},
    {MonitorId::EndTime, &MonitorModel::endTime, MonitorLimit::RuleTime},
    {MonitorId::NtpInterval, &MonitorModel::ntpInterval, MonitorLimit::NtpInterval},
    {MonitorId::NtpServer, &MonitorModel::ntpServer, MonitorLimit::NtpServer},
    {MonitorId::NtpEpoch, &MonitorModel::ntpEpoch, MonitorLimit::NtpEpoch},
    {MonitorId::Battery, &MonitorModel::batteryText, MonitorLimit::InfoText},
    {MonitorId::FirmwareVersion, &MonitorModel::firmwareText, MonitorLimit::InfoText},
    {MonitorId::Build, &MonitorModel::buildText, MonitorLimit::InfoText},
}};

}  // namespace

// reports_ is declared before session_, so it is built by MonitorReports before session_ receives
// it. Reordering those members would hand the session an unconstructed object.
CMonitorDlg::CMonitorDlg(Services& services, MainWindowLink& mainWindow, QWidget* parent)
    : ModalDialog(services.dialogs, parent),
      services_(services),
      mainWindow_(mainWindow),
      session_(services.Core(), reports_, kMonitorTags)
{
    // Dialog id 136 gives the object name "id136", matching the control naming scheme.
    setObjectName(ControlName(136));
    setWindowTitle(QString::fromLatin1(kCaption));
    // The timer reports its id back, and OnTimer ignores any id other than kTimerId.
    timer_ = std::make_unique<WindowTimer>(kTimerId, [this](int id) { OnTimer(id); }, this);
    // CreateControls must run first, because both Wire steps look controls up by id.
    CreateControls();
    WireHandlers();
    WireEngines();
    // The daylight-saving dialog edits model_.clockZone by reference. Both it and the model are
    // members, so the zone outlives it. Its boxes read the main window's message mode at the time
    // they are shown.
    dateTimeDlg_ = std::make_unique<CDate_Time>(services_, *this);
    dayLightSavingDlg_ =
        std::make_unique<CDayLightSaving>(services_, this, model_.clockZone, [this] { return MessageMode(); });
}

CMonitorDlg::~CMonitorDlg()
{
    // Cleared before the connection closes, so queued validators return at once and OnTimer does
    // not start the timer again.
    running_ = false;
    CloseConnection();
}

// ---------------------------------------------------------------------------------------
// Form

void CMonitorDlg::CreateControls()
{
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    // All positions in this method are dialog units, which form.Units() converts to pixels: 272 by
    // 414 units for the whole window.
    setFixedSize(du.X(kDialogWidthDu), du.Y(kDialogHeightDu));

    // Frames first, so that the controls they hold lie above them.
    QList<QGroupBox*> frames{
        form.Group(MonitorId::DateTimeGroup, "Date && Time", {7, 56, 258, 26}),
        form.Group(MonitorId::FormatGroup, "Format", {7, 84, 60, 26}),
        form.Group(MonitorId::ColonGroup, "Colon", {71, 84, 92, 26}),
        form.Group(MonitorId::IntensityGroup, "Intensity", {167, 84, 98, 26}),
        form.Group(MonitorId::TimeZoneGroup, "Time Zone", {7, 112, 258, 30}),
        form.Group(MonitorId::UtcGroup, "UTC +/-", {13, 119, 92, 21}),
        form.Group(0, "Daylight Saving", {7, 144, 258, 93}),
        form.Group(0, "NTP Update ", {7, 239, 258, 40}),
        form.Group(0, "", {7, 281, 258, 22}),
    };
    // kShown marks read-only centred fields the clock fills. kShownLeft is the same but
    // left-aligned, used for the DST texts. kEntered marks centred fields the user types in.
    constexpr LabelStyle kCentred{.align = Qt::AlignHCenter};
    constexpr EditStyle kShown{.align = Qt::AlignHCenter, .readOnly = true};
    constexpr EditStyle kShownLeft{.readOnly = true};
    constexpr EditStyle kEntered{.align = Qt::AlignHCenter};

    // Connection and commands.
    address_ = form.Add(MonitorId::DeviceAddress, new Ipv4AddressEdit(this), {7, 5, 82, 13});
    address_->setAccessibleName(QStringLiteral("Clock's IP address"));
    // Get Status is the default button, so Enter presses it.
    form.Button(MonitorId::GetStatus, "Get Status", {94, 5, 82, 14}, {.isDefault = true});
    form.Button(MonitorId::SetClock, "Set Clock", {181, 5, 82, 14});
    form.Button(MonitorId::FirmwareLoad, "Firmware Load", {7, 22, 82, 14});
    form.Button(MonitorId::ConfigLoad, "Configuration Load", {94, 22, 82, 14});
    form.Button(MonitorId::ConfigDump, "Configuration Dump", {181, 22, 82, 14});
    form.Button(MonitorId::ReBoot, "ReBoot", {7, 39, 82, 14});
    form.Check(MonitorId::UseHostTz, "Use Host TZ, DST, Date && Time", {94, 41, 169, 10});

    // Date & Time.
    // A label beside a field names it for assistive technology (its buddy); a field the label
    // beside does not name alone, or that has none, is named as well.
    form.Label("Clock:", {13, 68, 22, 8})->setBuddy(form.Edit(MonitorId::ClockTime, {36, 66, 94, 12}, kShown));
    form.Label("Host:", {136, 68, 20, 8})->setBuddy(form.Edit(MonitorId::HostTime, {158, 66, 101, 12}, kShown));

    // Format, Colon, Intensity.
    formatGroup_ = new QButtonGroup(this);
    // Each radio button's group id is the model value itself. checkedId and button() therefore map
    // straight to and from model_.format, model_.colon and model_.utcSign.
    formatGroup_->addButton(form.Radio(MonitorId::Format12, "12", {13, 95, 24, 10}), Format12);
    formatGroup_->addButton(form.Radio(MonitorId::Format24, "24", {39, 95, 24, 10}), Format24);
    colonGroup_ = new QButtonGroup(this);
    colonGroup_->addButton(form.Radio(MonitorId::ColonOff, "Off", {77, 95, 26, 10}), ColonOff);
    colonGroup_->addButton(form.Radio(MonitorId::ColonOn, "On", {104, 95, 24, 10}), ColonOn);
    colonGroup_->addButton(form.Radio(MonitorId::ColonFlash, "Flash", {129, 95, 30, 10}), ColonFlash);
    form.Button(MonitorId::Less, "Less", {172, 94, 26, 13});
    form.Edit(MonitorId::Intensity, {200, 94, 34, 12}, kShown)->setAccessibleName(QStringLiteral("Intensity"));
    form.Button(MonitorId::More, "More", {236, 94, 26, 13});

    // Time Zone.
    utcGroup_ = new QButtonGroup(this);
    utcGroup_->addButton(form.Radio(MonitorId::UtcMinus, "Minus", {19, 127, 38, 10}), UtcMinus);
    utcGroup_->addButton(form.Radio(MonitorId::UtcPlus, "Plus", {60, 127, 38, 10}), UtcPlus);
    QLabel* utcLabel = form.Label("Hours : Minutes", {112, 128, 56, 8});
    utcLabel->setBuddy(form.Edit(MonitorId::UtcHours, {170, 126, 18, 12}, {.align = Qt::AlignRight}));
    form.Label(":", {190, 128, 4, 8}, kCentred);
    form.Edit(MonitorId::UtcMinutes, {196, 126, 18, 12});
    Edit(MonitorId::UtcHours)->setAccessibleName(QStringLiteral("UTC offset hours"));
    Edit(MonitorId::UtcMinutes)->setAccessibleName(QStringLiteral("UTC offset minutes"));

    // Daylight Saving.
    form.Button(MonitorId::Configure, "Configure", {13, 155, 60, 14});
    QLabel* dstLabel = form.Label("Hours : Minutes", {112, 158, 56, 8});
    // The DST shift is read-only here; it changes only through the model, for example via
    // ShowTimeZone.
    dstLabel->setBuddy(form.Edit(MonitorId::DstHours, {170, 156, 18, 12}, kShownLeft));
    form.Label(":", {190, 158, 4, 8}, kCentred);
    form.Edit(MonitorId::DstMinutes, {196, 156, 18, 12}, kShownLeft);
    Edit(MonitorId::DstHours)->setAccessibleName(QStringLiteral("Daylight saving hours"));
    Edit(MonitorId::DstMinutes)->setAccessibleName(QStringLiteral("Daylight saving minutes"));
    form.Label("Begin", {60, 174, 95, 8}, kCentred);
    form.Label("End", {162, 174, 95, 8}, kCentred);
    const struct {
        const char* text;
        int begin;
        int end;
        const char* name;  // the row's, for assistive technology
    } rows[] = {
        {"Month: ", MonitorId::BeginMonth, MonitorId::EndMonth, "month"},
        {"Week: ", MonitorId::BeginWeek, MonitorId::EndWeek, "week"},
        {"Day: ", MonitorId::BeginDay, MonitorId::EndDay, "day"},
        {"Time: ", MonitorId::BeginTime, MonitorId::EndTime, "time"},
    };
    // Rows sit 13 units apart, at 184, 197, 210 and 223. Each label sits 2 units lower so its
    // 8-unit text lines up with the 12-unit edit beside it.
    int rowY = 184;
    for (const auto& row : rows) {
        QLabel* label = form.Label(row.text, {13, rowY + 2, 44, 8});
        QLineEdit* begin = form.Edit(row.begin, {60, rowY, 95, 12}, kShown);
        label->setBuddy(begin);
        begin->setAccessibleName(QStringLiteral("Daylight saving begin %1").arg(QLatin1String(row.name)));
        form.Edit(row.end, {162, rowY, 95, 12}, kShown)
            ->setAccessibleName(QStringLiteral("Daylight saving end %1").arg(QLatin1String(row.name)));
        rowY += 13;
    }

    // NTP Update.
    form.Check(MonitorId::NtpUpdate, "Update Every: ", {13, 252, 60, 10});
    form.Edit(MonitorId::NtpInterval, {74, 250, 18, 12}, kEntered)
        ->setAccessibleName(QStringLiteral("NTP update every, hours"));
    form.Label("Hours", {95, 252, 22, 8});
    form.Check(MonitorId::NtpNow, "Now", {122, 252, 30, 10});
    QLabel* epochLabel = form.Label("Epoch:", {158, 252, 24, 8});
    QLineEdit* epoch = form.Edit(MonitorId::NtpEpoch, {184, 250, 50, 12}, kEntered);
    epoch->setPlaceholderText(QStringLiteral("MM/DD/YYYY"));
    epochLabel->setBuddy(epoch);
    form.Label("IP or URL: ", {13, 266, 40, 8})->setBuddy(form.Edit(MonitorId::NtpServer, {55, 264, 124, 12}));
    form.Label("MM/DD/YYYY", {184, 266, 50, 8}, kCentred);

    // Battery, firmware and build.
    form.Label("Battery V:", {13, 291, 34, 8})->setBuddy(form.Edit(MonitorId::Battery, {47, 289, 26, 12}, kShown));
    QLabel* firmwareLabel = form.Label("Firmware V: ", {78, 291, 40, 8});
    firmwareLabel->setBuddy(form.Edit(MonitorId::FirmwareVersion, {118, 289, 36, 12}, kShown));
    form.Label("Build: ", {159, 291, 21, 8})->setBuddy(form.Edit(MonitorId::Build, {180, 289, 80, 12}, kShown));

    // Status: device data must never be taken for markup.
    statusLabel_ = form.Label(MonitorId::Status, "Status:", {7, 305, 258, 93},
                              {.align = Qt::AlignLeft | Qt::AlignTop, .format = Qt::PlainText, .wordWrap = true});
    statusLabel_->setFrameShape(QFrame::StyledPanel);
    CreateFirmwareProgress();

    // Puts each frame at the bottom of the sibling stack, so the fields inside its rectangle are
    // drawn over it and receive the clicks.
    for (QGroupBox* frame : frames)
        frame->lower();
    // Gives every bound edit the same limit that PushText and ReadEditableText are given later.
    for (const TextBinding& b : kTextBindings)
        Edit(b.id)->setMaxLength(b.limit);
}

void CMonitorDlg::WireHandlers()
{
    // Casts each id's control to QAbstractButton, so only push buttons and check boxes may be
    // passed here.
    const auto onClick = [this](int id, void (CMonitorDlg::*handler)()) {
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    onClick(MonitorId::GetStatus, &CMonitorDlg::OnButtonStatus);
    onClick(MonitorId::SetClock, &CMonitorDlg::OnButtonSetClock);
    onClick(MonitorId::FirmwareLoad, &CMonitorDlg::OnFirmwareLoad);
    onClick(MonitorId::ReBoot, &CMonitorDlg::OnButtonReBoot);
    onClick(MonitorId::ConfigLoad, &CMonitorDlg::OnClickedConfigload);
    onClick(MonitorId::ConfigDump, &CMonitorDlg::OnClickedConfigdump);
    onClick(MonitorId::Configure, &CMonitorDlg::OnButtonConfigure);
    onClick(MonitorId::UseHostTz, &CMonitorDlg::OnCheckUseHostTz);
    onClick(MonitorId::Less, &CMonitorDlg::OnButtonLess);
    onClick(MonitorId::More, &CMonitorDlg::OnButtonMore);
    // Both NTP check boxes share one handler, which rereads the whole form and resets the NTP
    // edits.
    onClick(MonitorId::NtpUpdate, &CMonitorDlg::OnNtpCheckClicked);
    onClick(MonitorId::NtpNow, &CMonitorDlg::OnNtpCheckClicked);
    connect(formatGroup_, &QButtonGroup::idClicked, this, &CMonitorDlg::OnFormatClicked);
    connect(colonGroup_, &QButtonGroup::idClicked, this, &CMonitorDlg::OnColonClicked);
    connect(utcGroup_, &QButtonGroup::idClicked, this, &CMonitorDlg::OnUtcSignClicked);
    // Focus loss on these three edits is caught in eventFilter to run their validators.
    for (int id : {MonitorId::UtcHours, MonitorId::UtcMinutes, MonitorId::NtpEpoch})
        Edit(id)->installEventFilter(this);
}

void CMonitorDlg::WireEngines()
{
    // The session routes the clock's bytes and its close to the status query and the firmware
    // load; the monitor shows what neither takes.
    session_.UseStatusQuery(true);
    session_.onConnected = [this] { OnConnect(); };
    session_.onUnclaimed = [this] { OnReceive(); };
    // After a status reply fills the model, the host-TZ check is cleared before the push, so the
    // form shows the clock's own settings.
    session_.Query().onStatus = [this](const StatusRecord&) {
        SQUpdateForm();
        model_.useHostTimeZone = false;
        PushForm();
        Edit(MonitorId::UtcHours)->selectAll();
    };
    // A failed send turns Set Clock, Get Status and Firmware Load off. PushForm then rewrites the
    // form from the model.
    session_.Query().onSendFailed = [this] { EnableCommands(false); };
    // A query timeout ends the dialog as Accepted through CloseMonitor.
    session_.Query().onTimeout = [this] { CloseMonitor(); };
    session_.Loader().onLoaded = [this](uint32_t offset, int32_t total, int64_t seconds) {
        mainWindow_.SetFirmwareLoaded(offset, total, seconds);
    };
    session_.Loader().onFinished = [this] { CloseMonitor(); };
}

// An unchecked cast: the id must belong to a QLineEdit.
QLineEdit* CMonitorDlg::Edit(int id) const
{
    return static_cast<QLineEdit*>(Control(id));
}

// Overwrites every control from the model, so text typed but not yet read by ReadForm is lost. An
// empty address clears the control instead of setting an empty text.
void CMonitorDlg::PushForm()
{
    if (model_.deviceAddress.empty())
        address_->Clear();
    else
        address_->SetText(model_.deviceAddress);
    for (const TextBinding& b : kTextBindings)
        PushText(Edit(b.id), model_.*b.field, b.limit);
    // button() returns null for a value with no button, in which case the group's current check is
    // left as it is.
    if (QAbstractButton* b = formatGroup_->button(model_.format))
        b->setChecked(true);
    if (QAbstractButton* b = colonGroup_->button(model_.colon))
        b->setChecked(true);
    if (QAbstractButton* b = utcGroup_->button(model_.utcSign))
        b->setChecked(true);
    static_cast<QCheckBox*>(Control(MonitorId::NtpUpdate))->setChecked(model_.ntpUpdate);
    static_cast<QCheckBox*>(Control(MonitorId::NtpNow))->setChecked(model_.ntpNow);
    static_cast<QCheckBox*>(Control(MonitorId::UseHostTz))->setChecked(model_.useHostTimeZone);
    statusLabel_->setText(Latin1(model_.statusText));
}

// checkedId is -1 when no button in a group is checked, and the model then keeps its value. Radio
// buttons and check boxes are stored before any text, so a refused text still leaves them read.
bool CMonitorDlg::ReadForm()
{
    if (formatGroup_->checkedId() >= 0)
        model_.format = formatGroup_->checkedId();
    if (colonGroup_->checkedId() >= 0)
        model_.colon = colonGroup_->checkedId();
    if (utcGroup_->checkedId() >= 0)
        model_.utcSign = utcGroup_->checkedId();
    model_.ntpUpdate = static_cast<QCheckBox*>(Control(MonitorId::NtpUpdate))->isChecked();
    model_.ntpNow = static_cast<QCheckBox*>(Control(MonitorId::NtpNow))->isChecked();
    model_.useHostTimeZone = static_cast<QCheckBox*>(Control(MonitorId::UseHostTz))->isChecked();
    for (const TextBinding& b : kTextBindings) {
        if (!ReadEditableText(Edit(b.id), model_.*b.field, b.limit, services_.boxes, this))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Opening, timer and closing

void CMonitorDlg::setVisible(bool visible)
{
    // Tested before the base call, which changes isVisible. Only a hidden-to-shown change starts
    // the dialog; showing it again while visible does not.
    const bool opening = visible && !isVisible();
    ModalDialog::setVisible(visible);
    if (opening)
        OnInitDialog();
}

// Runs on every opening of the same object, so each piece of per-opening state is reset here
// rather than in the constructor.
void CMonitorDlg::OnInitDialog()
{
    PushForm();
    // A selected device with an address fixes the target: deviceAddress takes the text as the
    // control shows it, and the control is locked.
    model_.device = mainWindow_.GetSelectedDevice();
    if (!model_.device.IPAddr.empty()) {
        address_->SetText(model_.device.IPAddr);
        model_.deviceAddress = address_->Text();
        address_->setEnabled(false);
    } else {
        address_->Clear();
        model_.deviceAddress.clear();
    }
    // Stay off until EnableCommands turns them on; ReBoot alone is usable from the start.
    Control(MonitorId::FirmwareLoad)->setEnabled(false);
    Control(MonitorId::SetClock)->setEnabled(false);
    Control(MonitorId::GetStatus)->setEnabled(false);
    Control(MonitorId::ReBoot)->setEnabled(true);
    // NTP starts off at each opening, and its edits stay disabled until UpdateNtpControls enables
    // them.
    model_.ntpUpdate = false;
    Edit(MonitorId::NtpInterval)->setEnabled(false);
    Edit(MonitorId::NtpServer)->setEnabled(false);
    Edit(MonitorId::NtpEpoch)->setEnabled(false);
    // Pushed again so the address and NTP state set above reach the form.
    PushForm();
    Edit(MonitorId::UtcHours)->selectAll();
    // Snapshot of the host zone, taken once per opening.
    model_.hostZone = mainWindow_.GetHostTimeZone();
    model_.useHostTimeZone = false;
    model_.dstConfigured = false;
    ReportStatus("<CMonitorDlg::OnInitDialog()> ", "Ready!");

    ResetFirmwareLoad();
    session_.SetAddressText(model_.deviceAddress);
    // Sets up the status query with kStartTicks (50) before its first query.
    session_.Query().Begin(kStartTicks);
    model_.ntpNow = false;
    // Drops any channel left from an earlier opening before running_ is set and a new connection
    // may start.
    session_.Channel().Close();
    running_ = true;

    if (!model_.deviceAddress.empty())
        ConnectClock();
    // Enter presses Get Status at every opening: the focus starts in a field, not on a
    // button that would take Enter for itself (the disabled address control passes it on).
    static_cast<QPushButton*>(Control(MonitorId::GetStatus))->setDefault(true);
    Edit(MonitorId::UtcHours)->setFocus(Qt::OtherFocusReason);
    Edit(MonitorId::UtcHours)->selectAll();
    // done clears running_, so the timer starts only if nothing above has already ended the
    // dialog.
    if (running_)
        timer_->Start(kTimerPeriodMs);
}

void CMonitorDlg::OnTimer(int id)
{
    if (id != kTimerId)
        return;
    // Stopped while handling and restarted only while running_, so a handler that ends the dialog
    // leaves no timer behind.
    timer_->Stop();
    if (session_.Tick() == 0) {
        CalendarTime now;
        services_.clock.LocalNow(now);
        StatusQueryData& query = session_.Query().Data();
        // The host time is redrawn only when the time of day differs from the one last shown, not
        // on every 10 ms tick.
        if (TimeOfDayDiffers(now, model_.hostTime)) {
            ShowHostTime();
            // A periodic query starts only when the query engine is Idle, so queries never
            // overlap. fillForm is cleared before it starts.
            if (query.periodic && query.state == StatusQueryState::Idle) {
                query.fillForm = false;
                session_.Query().Query();
            }
        }
    }
    if (running_)
        timer_->Start(kTimerPeriodMs);
}

// Same teardown order as the destructor: clear running_, stop the timer, close the connection,
// close the firmware file, then end the dialog.
void CMonitorDlg::done(int result)
{
    running_ = false;
    timer_->Stop();
    CloseConnection();
    session_.Loader().CloseFile();
    ModalDialog::done(result);
}

// The form is read into the model before the dialog ends. The dialog ends as Accepted whatever
// ReadForm returns.
void CMonitorDlg::CloseMonitor()
{
    CloseConnection();
    ReadForm();
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------
// Reports and display helpers

void CMonitorDlg::ReportStatus(const std::string& sourceTag, const std::string& text)
{
    // The text is composed once with the main window's message mode. That same text becomes the
    // status label, through a full PushForm, and goes to the log.
    const std::string shown = ComposeReport(mainWindow_.GetMessageMode(), sourceTag, text);
    model_.statusText = shown;
    PushForm();
    mainWindow_.StLoLog(shown);
}

int CMonitorDlg::MessageMode() const
{
    return mainWindow_.GetMessageMode();
}

// Status and progress reports both land in the status label. Log reports skip it and go only to
// the main window's log. Transfer reports drive the progress bar.
ReportFunctions CMonitorDlg::MonitorReports()
{
    ReportFunctions reports;
    reports.status = [this](const std::string& tag, const std::string& text) { ReportStatus(tag, text); };
    reports.progress = [this](const std::string& tag, const std::string& text) { ReportStatus(tag, text); };
    reports.log = [this](const std::string& tag, const std::string& text) {
        mainWindow_.StLoLog(ComposeReport(MessageMode(), tag, text));
    };
    reports.box = [this](const std::string& tag, const std::string& text, const std::string& caption,
                         unsigned flags) { return ReportBox(tag, text, caption, flags); };
    reports.socketErrorBox = [this](const std::string& tag, const std::string& text, const std::string& caption,
                                    int32_t wsaCode) {
        return mainWindow_.SocketErrorBox(tag, text, caption, wsaCode);
    };
    reports.transfer = [this](size_t done, size_t total) { ShowFirmwareProgress(done, total); };
    return reports;
}

// The box is parented to the monitor and returns the button pressed.
int CMonitorDlg::ReportBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                           unsigned flags)
{
    return services_.boxes.Show(this, ComposeReport(mainWindow_.GetMessageMode(), sourceTag, text), caption, flags);
}

int CMonitorDlg::ReportStatusAndBox(const std::string& sourceTag, const std::string& text,
                                    const std::string& caption, unsigned flags)
{
    ReportStatus(sourceTag, text);
    return ReportBox(sourceTag, text, caption, flags);
}

// PushForm follows, so the form also reflects the model at this point.
void CMonitorDlg::EnableCommands(bool on)
{
    Control(MonitorId::FirmwareLoad)->setEnabled(on);
    Control(MonitorId::SetClock)->setEnabled(on);
    Control(MonitorId::GetStatus)->setEnabled(on);
    PushForm();
}

// The format "MM/DD/YYYY  HH:MM:SS" is 10 + 2 + 8 = 20 characters, within TimeText's 21.
void CMonitorDlg::ShowHostTime()
{
    services_.clock.LocalNow(model_.hostTime);
    const CalendarTime& t = model_.hostTime;
    model_.hostTimeText =
        Format("%02d/%02d/%04d  %02d:%02d:%02d", t.Month, t.Day, t.Year, t.Hour, t.Minute, t.Second);
    // Only this field is pushed, so the timer's frequent refresh does not overwrite fields being
    // typed.
    PushText(Edit(MonitorId::HostTime), model_.hostTimeText, MonitorLimit::TimeText);
}

void CMonitorDlg::ShowTimeZone()
{
    // The twelve texts of the clock zone replace their model fields; the UTC sign stays in
    // utcSign.
    const ZoneTexts t = FormatClockZone(model_.clockZone);
    model_.utcHours = t.utcHours;
    model_.utcMinutes = t.utcMinutes;
    model_.dstHours = t.dstHours;
    model_.dstMinutes = t.dstMinutes;
    model_.beginMonth = t.beginMonth;
    model_.endMonth = t.endMonth;
    model_.beginWeek = t.beginWeek;
    model_.endWeek = t.endWeek;
    model_.beginDay = t.beginDay;
    model_.endDay = t.endDay;
    model_.beginTime = t.beginTime;
    model_.endTime = t.endTime;
    PushForm();
}

void CMonitorDlg::ShowIntensity()
{
    // Combines the chosen level with the intensity in the last status record.
    model_.intensityText = IntensityText(model_.intensityLevel, session_.Query().Data().record.cIntensity);
    PushForm();
}

// Interval is enabled only with Update, and the server with either Update or Now. The epoch edit
// is only ever disabled here, when both are off.
void CMonitorDlg::UpdateNtpControls()
{
    Edit(MonitorId::NtpInterval)->setEnabled(model_.ntpUpdate);
    if (model_.ntpUpdate || model_.ntpNow) {
        Edit(MonitorId::NtpServer)->setEnabled(true);
    } else {
        Edit(MonitorId::NtpServer)->setEnabled(false);
        Edit(MonitorId::NtpEpoch)->setEnabled(false);
    }
    PushForm();
}

// ---------------------------------------------------------------------------------------
// Form events

void CMonitorDlg::OnFormatClicked(int format)
{
    model_.format = format;
    PushForm();
}

void CMonitorDlg::OnColonClicked(int colon)
{
    model_.colon = colon;
    PushForm();
}

void CMonitorDlg::OnUtcSignClicked(int sign)
{
    model_.utcSign = sign;
    // Any sign change stops the periodic query, and it is not pushed, since the radio already
    // shows it.
    session_.Query().Data().periodic = false;
}

void CMonitorDlg::OnButtonLess()
{
    model_.intensityLevel = LessIntensity(model_.intensityLevel);
    ShowIntensity();
}

void CMonitorDlg::OnButtonMore()
{
    model_.intensityLevel = MoreIntensity(model_.intensityLevel);
    ShowIntensity();
}

void CMonitorDlg::OnNtpCheckClicked()
{
    // Stops periodic queries; ReadForm then picks up both NTP checks before the edits are enabled
    // or disabled.
    session_.Query().Data().periodic = false;
    ReadForm();
    UpdateNtpControls();
}

bool CMonitorDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Focus that goes to another window (a box, another program) is no leaving of the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // ActiveWindowFocusReason and PopupFocusReason mean the focus went to a box, a popup or
        // another window, so no validator runs.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            void (CMonitorDlg::*validator)() = nullptr;
            if (watched == Control(MonitorId::UtcHours))
                validator = &CMonitorDlg::OnEnKillfocusUtcHours;
            else if (watched == Control(MonitorId::UtcMinutes))
                validator = &CMonitorDlg::OnEnKillfocusUtcMinutes;
            else if (watched == Control(MonitorId::NtpEpoch))
                validator = &CMonitorDlg::OnEnKillfocusNtpepoch;
            // After the focus has settled, so that the validator can take it back.
            if (validator != nullptr)
                QMetaObject::invokeMethod(this, [this, validator] { Validate(validator); }, Qt::QueuedConnection);
        }
    }
    // The event is always passed on, never consumed, so the edit still loses focus normally.
    return ModalDialog::eventFilter(watched, event);
}

void CMonitorDlg::Validate(void (CMonitorDlg::*validator)())
{
    // Skipped once the dialog has ended. Also skipped while another validator's box is open,
    // because focus moving during that box would queue further validators.
    if (!running_ || validating_)
        return;
    validating_ = true;
    (this->*validator)();
    validating_ = false;
}

// Shows the error in the status label, the log and a box. It then restores the kept text, pushes
// the form, and puts the focus back in the field with its text selected.
void CMonitorDlg::RejectField(const char* sourceTag, const char* text, const char* caption, int id,
                              std::string& field, const std::string& kept)
{
    ReportStatusAndBox(sourceTag, text, caption, MB_OK | MB_ICONERROR);
    field = kept;
    PushForm();
    QLineEdit* edit = Edit(id);
    edit->setFocus();
    edit->selectAll();
}

void CMonitorDlg::OnEnKillfocusUtcHours()
{
    // The text as it was before this read, restored if the new one is refused.
    const std::string kept = model_.utcHours;
    // Reads the whole form, not just this field, so a refused text in an earlier binding stops the
    // read.
    ReadForm();
    if (LastTwoDigits(model_.utcHours) <= kMaxUtcHours)
        return;
    RejectField("<CMonitorDlg::OnEnKillfocusUtcHours()> ", "Invalid UTC Hour Offset!",
                "INVALID UTC HOUR OFFSET!", MonitorId::UtcHours, model_.utcHours, kept);
}

void CMonitorDlg::OnEnKillfocusUtcMinutes()
{
    const std::string kept = model_.utcMinutes;
    ReadForm();
    if (LastTwoDigits(model_.utcMinutes) <= kMaxUtcMinutes)
        return;
    RejectField("<CMonitorDlg::OnEnKillfocusUtcMinutes()> ", "Invalid UTC Minute Offset!",
                "INVALID UTC MINUTE OFFSET!", MonitorId::UtcMinutes, model_.utcMinutes, kept);
}

void CMonitorDlg::OnEnKillfocusNtpepoch()
{
    const std::string kept = model_.ntpEpoch;
    ReadForm();
    CalendarTime date;
    // The parsed date is judged by CheckDate; anything other than kResultOk refuses the text and
    // brings back the kept one.
    ParseDate(model_.ntpEpoch.c_str(), static_cast<unsigned>(model_.ntpEpoch.size()), date);
    if (CheckDate(date) == kResultOk)
        return;
    RejectField("<CMonitorDlg::OnEnKillfocusNtpepoch()> ", "Invalid NTP Epoch Date!",
                "INVALID NTP EPOCH DATE!", MonitorId::NtpEpoch, model_.ntpEpoch, kept);
}
