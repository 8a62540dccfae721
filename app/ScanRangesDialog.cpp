/*
 * Edits the kept scan settings: the ranges every scan asks beyond the local segments, and the
 * sweep pace. OnInitDialog loads them into edited_, warns of kept ranges that do not read, and
 * fills the list. Add, Replace and Remove change only edited_ and refill the list from it, so row
 * i always shows edited_.ranges[i]; nothing is kept until OK saves edited_ with the spin box's
 * rate. Typed text goes through ReadTyped, which reads the directed tick with it and asks before
 * taking a large sweep. tickFromList_ ties the directed box to the selected row while the field
 * still shows that row's text.
 */
#include "app/ScanRangesDialog.h"

#include "platform/core/Text.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kOnAddTag = "<ScanRangesDialog::OnAdd()> ";
constexpr const char* kOnReplaceTag = "<ScanRangesDialog::OnReplace()> ";
constexpr const char* kOnInitTag = "<ScanRangesDialog::OnInitDialog()> ";
constexpr const char* kOnOkTag = "<ScanRangesDialog::OnOK()> ";

// Geometry, dialog units.
constexpr int kDialogWidth = 260;
constexpr int kDialogHeight = 196;
constexpr int kMargin = 7;
// The width between the margins, 260 - 2 * 7 = 246 units; the list takes it less one button and a
// 4-unit gap, 192 units.
constexpr int kInner = kDialogWidth - 2 * kMargin;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kListY = 20;
constexpr int kListHeight = 80;
constexpr int kRangeY = 108;
constexpr int kRangeX = 36;
constexpr int kRangeWidth = 150;
constexpr int kDirectedY = 124;
// Left edge of the right-hand buttons, so that their right edges sit on the margin: 260 - 7 - 50 =
// 203.
constexpr int kSideX = kDialogWidth - kMargin - kButtonWidth;
constexpr int kRateY = 150;
constexpr int kRateLabelWidth = 108;
constexpr int kRateWidth = 48;
constexpr int kOkY = 174;

// A directed range shows the address its one broadcast goes to; a sweep shows its address count,
// with "address" singular only for a size of exactly 1.
std::string RowText(const ScanRange& range)
{
    if (range.directed)
        return range.text + "   (directed broadcast to " + DottedIp(range.broadcast) + ")";
    const uint64_t size = range.Size();
    return range.text + "   (" + std::to_string(size) + (size == 1 ? " address)" : " addresses)");
}

}  // namespace

// messageMode_ is called at every box, so each report is composed in the mode current when it is
// shown.
ScanRangesDialog::ScanRangesDialog(Services& services, QWidget* parent, std::function<int()> messageMode)
    : ModalDialog(services.dialogs, parent), services_(services), messageMode_(std::move(messageMode))
{
    setObjectName(QStringLiteral("scanRangesDialog"));
    setWindowTitle(QStringLiteral("Scan Ranges"));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    form.Label("Every scan also asks these ranges beyond the local segments:", {kMargin, 6, kInner, 8});
    list_ = form.Add(IDC_RANGE_LIST, new QListWidget(this), {kMargin, kListY, kInner - kButtonWidth - 4, kListHeight});
    list_->setAccessibleName(QStringLiteral("Scan ranges"));
    remove_ = form.Button(IDC_REMOVE, "&Remove", {kSideX, kListY, kButtonWidth, kButtonHeight});
    // Beside the list whose selected range it replaces, leaving the directed box the width
    // of the dialog.
    replace_ = form.Button(IDC_REPLACE, "Re&place", {kSideX, kListY + kButtonHeight + 2, kButtonWidth, kButtonHeight});

    QLabel* rangeLabel = form.Label("Range:", {kMargin, kRangeY + 2, kRangeX - kMargin, 8});
    range_ = form.Edit(IDC_RANGE, {kRangeX, kRangeY, kRangeWidth, 12}, {.maxLength = kRangeLimit});
    rangeLabel->setBuddy(range_);
    // As the default button, Add takes Enter pressed in the range field.
    form.Button(IDC_ADD, "&Add", {kSideX, kRangeY - 1, kButtonWidth, kButtonHeight}, {.isDefault = true});
    directed_ = form.Check(IDC_DIRECTED, "One &directed broadcast to the subnet instead of a sweep",
                           {kRangeX, kDirectedY, kDialogWidth - kMargin - kRangeX, 10});
    form.Label("e.g. 10.20.0.0/22 or 10.30.1.10-10.30.1.50", {kRangeX, kDirectedY + 12, kInner - kRangeX, 8});

    QLabel* rateLabel = form.Label("Sweep pace, Requests a second:", {kMargin, kRateY + 2, kRateLabelWidth, 8});
    rate_ = form.Add(IDC_RATE, new QSpinBox(this), {kMargin + kRateLabelWidth + 2, kRateY, kRateWidth, 12});
    rateLabel->setBuddy(rate_);
    // The spin box never goes below 1, and ReadTyped still guards its division with a floor of 1.
    rate_->setRange(1, kMaxScanRate);

    QPushButton* ok = form.Button(IDC_OK, "OK", {kDialogWidth - 2 * kButtonWidth - kMargin - 4, kOkY, kButtonWidth,
                                                 kButtonHeight});
    QPushButton* cancel = form.Button(IDC_CANCEL, "Cancel", {kSideX, kOkY, kButtonWidth, kButtonHeight});

    connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
    // The box shows the selected range's tick only while the field holds that range; a new
    // range typed there starts unticked, unless the user ticks the box.
    connect(directed_, &QCheckBox::clicked, this, [this] { tickFromList_ = false; });
    // textEdited fires for typing only, not for setText in ShowSelected, so selecting a row does
    // not untick its own box.
    connect(range_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int row = list_->currentRow();
        if (!tickFromList_ || row < 0 || row >= static_cast<int>(edited_.ranges.size()))
            return;
        const ScanRange& selected = edited_.ranges[static_cast<size_t>(row)];
        directed_->setChecked(selected.directed && Bytes(text.trimmed()) == selected.text);
    });
    connect(Controls().Get<QPushButton>(IDC_ADD), &QPushButton::clicked, this, &ScanRangesDialog::OnAdd);
    connect(replace_, &QPushButton::clicked, this, &ScanRangesDialog::OnReplace);
    connect(remove_, &QPushButton::clicked, this, &ScanRangesDialog::OnRemove);
    connect(ok, &QPushButton::clicked, this, &ScanRangesDialog::OnOK);
    connect(cancel, &QPushButton::clicked, this, &ScanRangesDialog::reject);
}

void ScanRangesDialog::OnInitDialog()
{
    std::vector<std::string> unreadable;
    // Each entry of unreadable is the reason one kept range failed to read; per the box's text,
    // those ranges are left out of edited_.
    edited_ = LoadScanSettings(&unreadable);
    if (!unreadable.empty()) {
        std::string text = "These kept ranges do not read and are left out:";
        for (const std::string& why : unreadable)
            text += "\n" + why;
        services_.boxes.Show(this, ComposeReport(messageMode_(), kOnInitTag, text), "INVALID RANGE!",
                             MB_OK | MB_ICONWARNING);
    }
    rate_->setValue(edited_.rate);
    range_->clear();
    directed_->setChecked(false);
    tickFromList_ = false;
    // Nothing selected: the field is for a new range, unticked.
    FillList(-1);
    range_->setFocus(Qt::OtherFocusReason);
}

void ScanRangesDialog::FillList(int select)
{
    list_->clear();
    for (const ScanRange& range : edited_.ranges)
        list_->addItem(Latin1(RowText(range)));
    // Row -1 clears the selection; the enabling below also covers a row past the end.
    list_->setCurrentRow(select);
    const bool selected = select >= 0 && select < list_->count();
    replace_->setEnabled(selected);
    remove_->setEnabled(selected);
}

void ScanRangesDialog::ShowSelected()
{
    const int row = list_->currentRow();
    // The bound is checked against edited_, which FillList mirrors row for row.
    const bool selected = row >= 0 && row < static_cast<int>(edited_.ranges.size());
    replace_->setEnabled(selected);
    remove_->setEnabled(selected);
    if (!selected)
        return;
    const ScanRange& range = edited_.ranges[static_cast<size_t>(row)];
    range_->setText(Latin1(range.text));
    directed_->setChecked(range.directed);
    // From here, edits in the field re-judge the tick against this row.
    tickFromList_ = true;
}

std::optional<ScanRange> ScanRangesDialog::ReadTyped(const char* tag)
{
    const std::string typed = Bytes(range_->text().trimmed());
    // The tick reaches the parser as a " directed" word after the typed text.
    const std::string setting = directed_->isChecked() ? typed + " directed" : typed;
    std::string why;
    // Read with the size limit lifted: a large range is the user's to confirm.
    std::optional<ScanRange> range = ParseScanRangeSetting(setting, true, why);
    if (!range) {
        services_.boxes.Show(this, ComposeReport(messageMode_(), tag, why), "INVALID RANGE!", MB_OK | MB_ICONERROR);
        range_->selectAll();
        range_->setFocus(Qt::OtherFocusReason);
        return std::nullopt;
    }
    // A directed range costs one datagram whatever its size, so only sweeps above
    // kRangeConfirmAbove are confirmed.
    if (!range->directed && range->Size() > kRangeConfirmAbove) {
        // Integer division gives whole seconds; for example 131072 addresses at 100 requests a
        // second read as about 1310 s.
        const uint64_t seconds = range->Size() / static_cast<uint64_t>(std::max(rate_->value(), 1));
        const std::string text = "range " + range->text + " holds " + std::to_string(range->Size())
                                 + " addresses, more than a /16.\nEvery scan would take about "
                                 + std::to_string(seconds) + " s to sweep it.\n\nScan it all the same?";
        // MB_DEFBUTTON2 makes Cancel the default, so Enter does not accept a long sweep; any
        // answer but IDOK refuses the range and returns focus to the field.
        if (services_.boxes.Show(this, ComposeReport(messageMode_(), tag, text), "LARGE RANGE!",
                                 MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2)
            != IDOK) {
            range_->selectAll();
            range_->setFocus(Qt::OtherFocusReason);
            return std::nullopt;
        }
    }
    return range;
}

void ScanRangesDialog::OnAdd()
{
    std::optional<ScanRange> range = ReadTyped(kOnAddTag);
    if (!range)
        return;
    const std::string setting = ScanRangeSetting(*range);
    // Ranges are compared by their setting text, so the same addresses with and without the
    // directed tick count as different. A duplicate is selected instead of added, and the field
    // keeps what was typed.
    const auto same = std::find_if(edited_.ranges.begin(), edited_.ranges.end(),
                                   [&](const ScanRange& kept) { return ScanRangeSetting(kept) == setting; });
    if (same != edited_.ranges.end()) {
        FillList(static_cast<int>(same - edited_.ranges.begin()));
        return;
    }
    edited_.ranges.push_back(std::move(*range));
    FillList(static_cast<int>(edited_.ranges.size()) - 1);
    // After a new range is added, the field and tick start over for the next one.
    range_->clear();
    directed_->setChecked(false);
    tickFromList_ = false;
    range_->setFocus(Qt::OtherFocusReason);
}

void ScanRangesDialog::OnReplace()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(edited_.ranges.size()))
        return;
    std::optional<ScanRange> range = ReadTyped(kOnReplaceTag);
    if (!range)
        return;
    // The range keeps its place in the list, and its row stays selected.
    edited_.ranges[static_cast<size_t>(row)] = std::move(*range);
    FillList(row);
}

void ScanRangesDialog::OnRemove()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(edited_.ranges.size()))
        return;
    edited_.ranges.erase(edited_.ranges.begin() + row);
    // The row that took its place is selected, or the new last row; removing the only range gives
    // -1, which leaves nothing selected and both buttons disabled.
    FillList(std::min(row, static_cast<int>(edited_.ranges.size()) - 1));
}

void ScanRangesDialog::accept()
{
    // Every accept goes through OnOK, not only the OK button, so the dialog never closes as
    // accepted without trying to save.
    OnOK();
}

void ScanRangesDialog::OnOK()
{
    edited_.rate = rate_->value();
    // On a failed save the dialog stays open with the edits intact, so the user can try again or
    // cancel.
    if (!SaveScanSettings(edited_)) {
        services_.boxes.Show(this, ComposeReport(messageMode_(), kOnOkTag, "Cannot keep the scan ranges in the settings!"),
                             "SETTINGS NOT SAVED!", MB_OK | MB_ICONERROR);
        return;
    }
    // The base accept runs only after the settings were kept.
    ModalDialog::accept();
}
