/*
 * Runs the Configure Daylight Saving dialog on a time-zone record the caller owns. It shows the
 * DST offset as hours and minutes and the begin and end as date and time fields, and writes the
 * record back only when all of OK's checks pass. OK reads all six fields, parses and normalises
 * the begin and end, and recomputes the offset in seconds. For a non-zero offset it checks both
 * dates and times, their order, and that they fall in the same year. A zero offset clears begin
 * and end. Each refusal shows an error box in the caller's message mode and rejects the dialog.
 */
#include "monitor/CDayLightSaving.h"

#include "monitor/MonitorText.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DataExchange.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "protocol/FormatText.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

using monitor_text::LastTwoDigits;

namespace {

constexpr const char* kOnOkTag = "<CDayLightSaving::OnOK()> ";
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kMaxHour = 23;
constexpr int kMaxMinuteOrSecond = 59;

// Template geometry, dialog units.
constexpr int kDialogWidth = 183;
constexpr int kDialogHeight = 114;
constexpr int kRowLabelX = 7;
constexpr int kRowLabelWidth = 46;
constexpr int kLabelHeight = 8;
constexpr int kLabelDrop = 2;
constexpr int kEditHeight = 12;
constexpr int kHoursX = 60;
constexpr int kOffsetEditWidth = 22;
constexpr int kColonX = 84;
constexpr int kMinutesX = 90;
constexpr int kDateX = 60;
constexpr int kTimeX = 120;
constexpr int kColumnWidth = 56;
constexpr int kOffsetHeadingY = 6;
constexpr int kOffsetY = 17;
constexpr int kColumnHeadingY = 38;
constexpr int kBeginY = 48;
constexpr int kEndY = 66;
constexpr int kButtonY = 92;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

// The label of the row whose fields start at y.
constexpr DuRect RowLabelAt(int y)
{
    // Example: the begin row at y 48 gets its label at x 7, y 50, 46 by 8 dialog units, two units
    // below the top of its edit.
    return {kRowLabelX, y + kLabelDrop, kRowLabelWidth, kLabelHeight};
}

bool TimeOutOfRange(const CalendarTime& t)
{
    return t.Second > kMaxMinuteOrSecond || t.Minute > kMaxMinuteOrSecond || t.Hour > kMaxHour;
}

}  // namespace

CDayLightSaving::CDayLightSaving(Services& services, QWidget* parent, TimeZoneRecord& zone,
                                 std::function<int()> messageMode)
    : ModalDialog(services.dialogs, parent), services_(services), zone_(zone), messageMode_(std::move(messageMode))
{
    BuildForm();
    connect(ok_, &QPushButton::clicked, this, &CDayLightSaving::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CDayLightSaving::reject);
}

void CDayLightSaving::BuildForm()
{
    setObjectName(ControlName(IDD));
    setWindowTitle(QStringLiteral("Configure Daylight Saving"));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    // Hours are right-aligned against the colon, and dates and times are centred under their
    // column headings.
    constexpr LabelStyle kCentred{.align = Qt::AlignHCenter};
    constexpr EditStyle kOffsetHours{.align = Qt::AlignRight, .maxLength = kOffsetLimit};
    constexpr EditStyle kOffsetMinutes{.maxLength = kOffsetLimit};
    constexpr EditStyle kDate{.align = Qt::AlignHCenter, .maxLength = kDateLimit};
    constexpr EditStyle kTime{.align = Qt::AlignHCenter, .maxLength = kTimeLimit};

    form.Label("Hours : Minutes", {kHoursX, kOffsetHeadingY, kColumnWidth, kLabelHeight});
    QLabel* offsetLabel = form.Label("DST Offset:", RowLabelAt(kOffsetY));
    hours_ = form.Edit(IDC_DST_HOURS, {kHoursX, kOffsetY, kOffsetEditWidth, kEditHeight}, kOffsetHours);
    // The colon fills the gap between the hours and minutes edits: x 84, width 90 - 84 = 6.
    form.Label(":", {kColonX, kOffsetY + kLabelDrop, kMinutesX - kColonX, kLabelHeight}, kCentred);
    minutes_ = form.Edit(IDC_DST_MINUTES, {kMinutesX, kOffsetY, kOffsetEditWidth, kEditHeight}, kOffsetMinutes);
    offsetLabel->setBuddy(hours_);

    form.Label("MM/DD/YYYY", {kDateX, kColumnHeadingY, kColumnWidth, kLabelHeight}, kCentred);
    form.Label("HH:MM:SS", {kTimeX, kColumnHeadingY, kColumnWidth, kLabelHeight}, kCentred);
    QLabel* beginLabel = form.Label("DST Begin:", RowLabelAt(kBeginY));
    beginDate_ = form.Edit(IDC_BEGIN_DATE, {kDateX, kBeginY, kColumnWidth, kEditHeight}, kDate);
    beginTime_ = form.Edit(IDC_BEGIN_TIME, {kTimeX, kBeginY, kColumnWidth, kEditHeight}, kTime);
    beginLabel->setBuddy(beginDate_);
    QLabel* endLabel = form.Label("DST End:", RowLabelAt(kEndY));
    endDate_ = form.Edit(IDC_END_DATE, {kDateX, kEndY, kColumnWidth, kEditHeight}, kDate);
    endTime_ = form.Edit(IDC_END_TIME, {kTimeX, kEndY, kColumnWidth, kEditHeight}, kTime);
    endLabel->setBuddy(endDate_);
    // Row and column together name each field; the label beside names only the first.
    const std::pair<QLineEdit*, const char*> names[] = {
        {hours_, "DST offset hours"},      {minutes_, "DST offset minutes"}, {beginDate_, "DST begin date"},
        {beginTime_, "DST begin time"},    {endDate_, "DST end date"},       {endTime_, "DST end time"},
    };
    for (const auto& [edit, name] : names)
        edit->setAccessibleName(QString::fromLatin1(name));

    ok_ = form.Button(IDC_OK, "OK", {kDateX, kButtonY, kButtonWidth, kButtonHeight}, {.isDefault = true});
    cancel_ = form.Button(IDC_CANCEL, "Cancel", {kTimeX, kButtonY, kButtonWidth, kButtonHeight});
}

void CDayLightSaving::OnInitDialog()
{
    dstOffset_ = zone_.DstBiasSeconds;
    begin_ = zone_.DstBegin;
    end_ = zone_.DstEnd;
    // Example: 3600 seconds shows hours "1" and minutes "00"; 5400 shows "1" and "30".
    texts_.hours = Format("%d", dstOffset_ / kSecondsPerHour);
    texts_.minutes = Format("%02d", (dstOffset_ % kSecondsPerHour) / kSecondsPerMinute);
    // With no offset, the begin and end fields are left empty rather than showing the stored
    // values.
    if (dstOffset_ != 0) {
        texts_.beginDate = DateText(begin_);
        texts_.beginTime = TimeText(begin_);
        texts_.endDate = DateText(end_);
        texts_.endTime = TimeText(end_);
    } else {
        texts_.beginDate.clear();
        texts_.beginTime.clear();
        texts_.endDate.clear();
        texts_.endTime.clear();
    }
    PushForm();
    // Unlike the date and time dialog, the cursor starts in the hours field.
    hours_->setFocus(Qt::OtherFocusReason);
}

void CDayLightSaving::PushForm()
{
    PushText(hours_, texts_.hours, kOffsetLimit);
    PushText(minutes_, texts_.minutes, kOffsetLimit);
    PushText(beginDate_, texts_.beginDate, kDateLimit);
    PushText(beginTime_, texts_.beginTime, kTimeLimit);
    PushText(endDate_, texts_.endDate, kDateLimit);
    PushText(endTime_, texts_.endTime, kTimeLimit);
}

bool CDayLightSaving::ReadForm()
{
    MessageBoxes& boxes = services_.boxes;
    // Fields are read in form order, and reading stops at the first that fails, leaving the dialog
    // open.
    return ReadText(hours_, texts_.hours, kOffsetLimit, boxes, this)
           && ReadText(minutes_, texts_.minutes, kOffsetLimit, boxes, this)
           && ReadText(beginDate_, texts_.beginDate, kDateLimit, boxes, this)
           && ReadText(beginTime_, texts_.beginTime, kTimeLimit, boxes, this)
           && ReadText(endDate_, texts_.endDate, kDateLimit, boxes, this)
           && ReadText(endTime_, texts_.endTime, kTimeLimit, boxes, this);
}

void CDayLightSaving::accept()
{
    OnOK();
}

void CDayLightSaving::OnOK()
{
    if (!ReadForm())
        return;

    // Both parses write into the same value: the date parts, then the time parts. Each text is
    // replaced by its normalised form.
    const auto parse = [](std::string& dateText, std::string& timeText, CalendarTime& t) {
        ParseDate(dateText.c_str(), static_cast<unsigned>(dateText.size()), t);
        dateText = DateText(t);
        ParseTime(timeText.c_str(), static_cast<unsigned>(timeText.size()), t);
        timeText = TimeText(t);
    };
    parse(texts_.beginDate, texts_.beginTime, begin_);
    parse(texts_.endDate, texts_.endTime, end_);
    // The texts are pushed before any check, so the fields show the normalised entry whatever the
    // outcome.
    PushForm();

    // Hours above 23 or minutes above 59 are refused. Example: 1 and 30 give (1 × 60 + 30) × 60 =
    // 5400 seconds.
    const int hours = LastTwoDigits(texts_.hours);
    const int minutes = LastTwoDigits(texts_.minutes);
    if (hours > kMaxHour || minutes > kMaxMinuteOrSecond)
        return Refuse("Invalid DST Offset!", "INVALID DST OFFSET!");
    dstOffset_ = (hours * kMinutesPerHour + minutes) * kSecondsPerMinute;

    // A zero offset turns DST off. Begin and end are stored as empty values, and nothing else is
    // checked.
    if (dstOffset_ == 0) {
        begin_ = CalendarTime{};
        end_ = CalendarTime{};
    } else {
        // The checks run in a fixed order: begin date, begin time, end date, end time, then order
        // and year. Only the first failure is reported.
        if (CheckDate(begin_) != kResultOk)
            return Refuse("Invalid Begin Date!", "INVALID BEGIN DATE!");
        const int32_t beginDay = DateToJdn(begin_);
        if (TimeOutOfRange(begin_))
            return Refuse("Invalid Begin Time!", "INVALID BEGIN TIME!");
        if (CheckDate(end_) != kResultOk)
            return Refuse("Invalid End Date!", "INVALID END DATE!");
        const int32_t endDay = DateToJdn(end_);
        if (TimeOutOfRange(end_))
            return Refuse("Invalid End Time!", "INVALID END TIME!");
        // Only day numbers are compared, so a begin and an end on the same day pass whatever their
        // times.
        if (beginDay > endDay)
            return Refuse("End Date Must Follow Begin Date!", "INVALID END DATE!");
        // A span that crosses the new year passes the order check but is refused here.
        if (begin_.Year != end_.Year)
            return Refuse("Begin and End Year Must Be Equal!", "INVALID BEGIN & END YEAR!");
    }
    // The caller's record changes only here, after every check. A refusal leaves it as it was.
    zone_.DstBiasSeconds = dstOffset_;
    zone_.DstBegin = begin_;
    zone_.DstEnd = end_;
    ModalDialog::accept();
}

void CDayLightSaving::Refuse(const char* text, const char* caption)
{
    // The message mode is asked for each time, so a change made after the dialog was built is
    // honoured.
    services_.boxes.Show(this, ComposeReport(messageMode_(), kOnOkTag, text), caption,
                         MB_OK | MB_ICONERROR);
    // Rejecting ends the whole edit on one bad field, and OnOK returns straight after through
    // return Refuse.
    reject();
}
