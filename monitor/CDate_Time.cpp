/*
 * Runs the Set Date & Time dialog. Opening it copies the monitor's clock time and shows a date and
 * the PC's local time, and a timer then keeps each field in step with the local clock. Focusing a
 * field stops it following, so typed text is not overwritten. OK reads both fields, parses them
 * into the edited value, shows the normalised text and checks the time, then the date, before
 * writing the value to the monitor. A failed check shows an error and rejects the dialog.
 */
#include "monitor/CDate_Time.h"

#include "monitor/CMonitorDlg.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DataExchange.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/core/WindowTimer.h"
#include "protocol/FormatText.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The prefix given to ComposeReport for each error box of OnOK.
constexpr const char* kOnOkTag = "<CDate_Time::OnOK()> ";

// Template geometry, dialog units.
constexpr int kDialogWidth = 126;
constexpr int kDialogHeight = 80;
constexpr int kLabelX = 12;
constexpr int kLabelWidth = 24;
constexpr int kLabelHeight = 8;
constexpr int kLabelDrop = 2;
constexpr int kEditX = 38;
constexpr int kEditWidth = 76;
constexpr int kEditHeight = 12;
constexpr int kDateY = 12;
constexpr int kTimeY = 32;
constexpr int kButtonY = 56;
constexpr int kOkX = 12;
constexpr int kCancelX = 64;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

bool DateDiffers(const CalendarTime& a, const CalendarTime& b)
{
    return a.Month != b.Month || a.Day != b.Day || a.Year != b.Year;
}

}  // namespace

CDate_Time::CDate_Time(Services& services, CMonitorDlg& monitor)
    : ModalDialog(services.dialogs, &monitor), services_(services), monitor_(monitor)
{
    // The callback passes the timer's id, which OnTimer checks against kTimerId.
    timer_ = std::make_unique<WindowTimer>(kTimerId, [this](int id) { OnTimer(id); }, this);
    BuildForm();
    connect(ok_, &QPushButton::clicked, this, &CDate_Time::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CDate_Time::reject);
    // These filters let eventFilter see focus entering either edit.
    date_->installEventFilter(this);
    time_->installEventFilter(this);
}

CDate_Time::~CDate_Time() = default;

void CDate_Time::BuildForm()
{
    setObjectName(ControlName(IDD));
    setWindowTitle(QStringLiteral("Set Date & Time"));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    QLabel* dateLabel = form.Label("Date: ", {kLabelX, kDateY + kLabelDrop, kLabelWidth, kLabelHeight});
    date_ = form.Edit(IDC_DATE, {kEditX, kDateY, kEditWidth, kEditHeight}, {.maxLength = kDateLimit});
    dateLabel->setBuddy(date_);
    QLabel* timeLabel = form.Label("Time: ", {kLabelX, kTimeY + kLabelDrop, kLabelWidth, kLabelHeight});
    time_ = form.Edit(IDC_TIME, {kEditX, kTimeY, kEditWidth, kEditHeight}, {.maxLength = kTimeLimit});
    timeLabel->setBuddy(time_);
    ok_ = form.Button(IDC_OK, "OK", {kOkX, kButtonY, kButtonWidth, kButtonHeight}, {.isDefault = true});
    cancel_ = form.Button(IDC_CANCEL, "Cancel", {kCancelX, kButtonY, kButtonWidth, kButtonHeight});
}

bool CDate_Time::TimerRunning() const
{
    return timer_->IsActive();
}

void CDate_Time::OnEndDialog()
{
    running_ = false;
    timer_->Stop();
}

void CDate_Time::OnInitDialog()
{
    value_ = monitor_.Model().clockTime;
    dateFollows_ = true;
    timeFollows_ = true;
    services_.clock.LocalNow(lastLocal_);
    CalendarTime checked = value_;
    // The check runs on a copy, so value_ keeps the stored value. When the stored date fails,
    // today's local date is shown instead, and the time always starts at the local time.
    ShowDate(CheckDate(checked) == kResultOk ? value_ : lastLocal_);
    ShowTime(lastLocal_);
    // The cursor starts on OK, so that the fields follow the clock until the user enters one.
    ok_->setFocus(Qt::OtherFocusReason);
    running_ = true;
    timer_->Start(kTimerPeriodMs);
}

void CDate_Time::ShowDate(const CalendarTime& date)
{
    dateText_ = ::DateText(date);
    PushText(date_, dateText_, kDateLimit);
}

void CDate_Time::ShowTime(const CalendarTime& time)
{
    timeText_ = ::TimeText(time);
    PushText(time_, timeText_, kTimeLimit);
}

void CDate_Time::OnTimer(int id)
{
    if (id != kTimerId)
        return;
    // The timer is stopped while the fields are updated and restarted only while running_ is set,
    // so a tick after the dialog has ended does not rearm it.
    timer_->Stop();
    CalendarTime now;
    if ((dateFollows_ || timeFollows_) && services_.clock.LocalNow(now)) {
        // Comparing first means a field is written only when its shown day or second changes, not
        // on every 10 ms tick. lastLocal_ takes just the part that was shown.
        if (dateFollows_ && DateDiffers(now, lastLocal_)) {
            ShowDate(now);
            lastLocal_.Month = now.Month;
            lastLocal_.Day = now.Day;
            lastLocal_.Year = now.Year;
        }
        if (timeFollows_ && TimeOfDayDiffers(now, lastLocal_)) {
            ShowTime(now);
            lastLocal_.Hour = now.Hour;
            lastLocal_.Minute = now.Minute;
            lastLocal_.Second = now.Second;
        }
    }
    if (running_)
        timer_->Start(kTimerPeriodMs);
}

bool CDate_Time::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Focus ends that field's following until OnInitDialog runs again.
        if (watched == date_)
            dateFollows_ = false;
        else if (watched == time_)
            timeFollows_ = false;
    }
    return ModalDialog::eventFilter(watched, event);
}

void CDate_Time::PushForm()
{
    PushText(date_, dateText_, kDateLimit);
    PushText(time_, timeText_, kTimeLimit);
}

bool CDate_Time::ReadForm()
{
    // The time is read only if the date was read. A failed read leaves the dialog open.
    return ReadText(date_, dateText_, kDateLimit, services_.boxes, this)
           && ReadText(time_, timeText_, kTimeLimit, services_.boxes, this);
}

void CDate_Time::accept()
{
    OnOK();
}

void CDate_Time::done(int result)
{
    // Every way of closing stops the timer before the base class ends the dialog.
    running_ = false;
    timer_->Stop();
    ModalDialog::done(result);
}

void CDate_Time::OnOK()
{
    if (!ReadForm())
        return;
    // The date, then the time, are parsed into the same value_. Each text is replaced by its
    // normalised form and pushed back, so the fields show what was taken.
    ParseDate(dateText_.c_str(), static_cast<unsigned>(dateText_.size()), value_);
    dateText_ = ::DateText(value_);
    ParseTime(timeText_.c_str(), static_cast<unsigned>(timeText_.size()), value_);
    timeText_ = ::TimeText(value_);
    PushForm();

    constexpr int kMaxHour = 23;
    constexpr int kMaxMinuteOrSecond = 59;
    // A time such as 24:00:00 fails here, and the dialog is rejected rather than left open for
    // correction.
    if (value_.Second > kMaxMinuteOrSecond || value_.Minute > kMaxMinuteOrSecond || value_.Hour > kMaxHour) {
        ErrorBox("Invalid Time!", "INVALID TIME!");
        reject();
        return;
    }
    if (CheckDate(value_) != kResultOk) {
        ErrorBox("Invalid Date!", "INVALID DATE!");
        reject();
        return;
    }
    // The value is written only after both checks pass. ModalDialog::accept closes the dialog as
    // accepted without going back through the overridden accept.
    monitor_.Model().clockTime = value_;
    ModalDialog::accept();
}

void CDate_Time::ErrorBox(const char* text, const char* caption)
{
    services_.boxes.Show(this, ComposeReport(monitor_.MessageMode(), kOnOkTag, text), caption,
                         MB_OK | MB_ICONERROR);
}
