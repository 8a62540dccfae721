#include "monitor/CDayLightSaving.h"

#include "monitor/CMonitorDlg.h"
#include "monitor/MonitorText.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DataExchange.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/core/Text.h"
#include "protocol/FormatText.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

bool TimeOutOfRange(const CalendarTime& t)
{
    return t.Second > kMaxMinuteOrSecond || t.Minute > kMaxMinuteOrSecond || t.Hour > kMaxHour;
}

}  // namespace

CDayLightSaving::CDayLightSaving(Services& services, CMonitorDlg& monitor)
    : QDialog(&monitor), services_(services), monitor_(monitor)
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
    const DialogUnits du(font());
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    const auto label = [&](const char* text, int x, int y, int width, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(Latin1(text), this);
        l->setAlignment(align | Qt::AlignVCenter);
        du.Place(l, x, y, width, kLabelHeight);
    };
    const auto edit = [&](int id, int x, int y, int width, int limit, Qt::Alignment align) {
        auto* e = new QLineEdit(this);
        e->setObjectName(ControlName(id));
        e->setMaxLength(limit);
        e->setAlignment(align | Qt::AlignVCenter);
        du.Place(e, x, y, width, kEditHeight);
        return e;
    };
    const auto button = [&](int id, const char* text, int x) {
        auto* b = new QPushButton(Latin1(text), this);
        b->setObjectName(ControlName(id));
        du.Place(b, x, kButtonY, kButtonWidth, kButtonHeight);
        return b;
    };

    label("Hours : Minutes", kHoursX, kOffsetHeadingY, kColumnWidth);
    label("DST Offset:", kRowLabelX, kOffsetY + kLabelDrop, kRowLabelWidth);
    hours_ = edit(IDC_DST_HOURS, kHoursX, kOffsetY, kOffsetEditWidth, kOffsetLimit, Qt::AlignRight);
    label(":", kColonX, kOffsetY + kLabelDrop, kMinutesX - kColonX, Qt::AlignHCenter);
    minutes_ = edit(IDC_DST_MINUTES, kMinutesX, kOffsetY, kOffsetEditWidth, kOffsetLimit, Qt::AlignLeft);

    label("MM/DD/YYYY", kDateX, kColumnHeadingY, kColumnWidth, Qt::AlignHCenter);
    label("HH:MM:SS", kTimeX, kColumnHeadingY, kColumnWidth, Qt::AlignHCenter);
    label("DST Begin:", kRowLabelX, kBeginY + kLabelDrop, kRowLabelWidth);
    beginDate_ = edit(IDC_BEGIN_DATE, kDateX, kBeginY, kColumnWidth, kDateLimit, Qt::AlignHCenter);
    beginTime_ = edit(IDC_BEGIN_TIME, kTimeX, kBeginY, kColumnWidth, kTimeLimit, Qt::AlignHCenter);
    label("DST End:", kRowLabelX, kEndY + kLabelDrop, kRowLabelWidth);
    endDate_ = edit(IDC_END_DATE, kDateX, kEndY, kColumnWidth, kDateLimit, Qt::AlignHCenter);
    endTime_ = edit(IDC_END_TIME, kTimeX, kEndY, kColumnWidth, kTimeLimit, Qt::AlignHCenter);

    ok_ = button(IDC_OK, "OK", kDateX);
    ok_->setDefault(true);
    cancel_ = button(IDC_CANCEL, "Cancel", kTimeX);
}

QWidget* CDayLightSaving::Control(int id) const
{
    switch (id) {
    case IDC_DST_HOURS:
        return hours_;
    case IDC_DST_MINUTES:
        return minutes_;
    case IDC_BEGIN_DATE:
        return beginDate_;
    case IDC_BEGIN_TIME:
        return beginTime_;
    case IDC_END_DATE:
        return endDate_;
    case IDC_END_TIME:
        return endTime_;
    case IDC_OK:
        return ok_;
    case IDC_CANCEL:
        return cancel_;
    default:
        return nullptr;
    }
}

int CDayLightSaving::DoModal()
{
    OnInitDialog();
    setResult(QDialog::Rejected);
    return services_.dialogs.Run(*this);
}

void CDayLightSaving::OnInitDialog()
{
    const TimeZoneRecord& zone = monitor_.Model().clockZone;
    dstOffset_ = zone.DstBiasSeconds;
    begin_ = zone.DstBegin;
    end_ = zone.DstEnd;
    texts_.hours = Format("%d", dstOffset_ / kSecondsPerHour);
    texts_.minutes = Format("%02d", (dstOffset_ % kSecondsPerHour) / kSecondsPerMinute);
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

    const auto parse = [](std::string& dateText, std::string& timeText, CalendarTime& t) {
        ParseDate(dateText.c_str(), static_cast<unsigned>(dateText.size()), t);
        dateText = DateText(t);
        ParseTime(timeText.c_str(), static_cast<unsigned>(timeText.size()), t);
        timeText = TimeText(t);
    };
    parse(texts_.beginDate, texts_.beginTime, begin_);
    parse(texts_.endDate, texts_.endTime, end_);
    PushForm();

    const int hours = LastTwoDigits(texts_.hours);
    const int minutes = LastTwoDigits(texts_.minutes);
    if (hours > kMaxHour || minutes > kMaxMinuteOrSecond)
        return Refuse("Invalid DST Offset!", "INVALID DST OFFSET!");
    dstOffset_ = (hours * kMinutesPerHour + minutes) * kSecondsPerMinute;

    TimeZoneRecord& zone = monitor_.Model().clockZone;
    if (dstOffset_ == 0) {
        begin_ = CalendarTime{};
        end_ = CalendarTime{};
    } else {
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
        if (beginDay > endDay)
            return Refuse("End Date Must Follow Begin Date!", "INVALID END DATE!");
        if (begin_.Year != end_.Year)
            return Refuse("Begin and End Year Must Be Equal!", "INVALID BEGIN & END YEAR!");
    }
    zone.DstBiasSeconds = dstOffset_;
    zone.DstBegin = begin_;
    zone.DstEnd = end_;
    QDialog::accept();
}

void CDayLightSaving::Refuse(const char* text, const char* caption)
{
    services_.boxes.Show(this, ComposeReport(monitor_.MessageMode(), kOnOkTag, text), caption,
                         MB_OK | MB_ICONERROR);
    reject();
}
