/*
 * Asks for one UTC offset in seconds east. The constructor lays out the form in dialog units, and
 * OnInitDialog shows the current secondsEast in the edit, selected. OK and accept() both go
 * through OnOK, which reads the trimmed text. Only an offset it can read is stored before the
 * dialog closes; any other shows an error box and keeps the dialog open.
 */
#include "app/FleetZoneDialog.h"

#include "client/FleetRules.h"
#include "platform/core/Text.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

constexpr const char* kOnOkTag = "<FleetZoneDialog::OnOK()> ";

// Geometry, dialog units.
constexpr int kDialogWidth = 183;
constexpr int kDialogHeight = 66;
constexpr int kLabelX = 7;
constexpr int kLabelWidth = 50;
constexpr int kRowY = 10;
constexpr int kEditX = 60;
constexpr int kEditWidth = 56;
constexpr int kEditHeight = 12;
constexpr int kHintY = 26;
constexpr int kButtonY = 44;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kCancelX = 120;

}  // namespace

// messageMode is called only when a box is shown, so the box follows the mode in force at that
// moment.
FleetZoneDialog::FleetZoneDialog(Services& services, QWidget* parent, std::function<int()> messageMode)
    : ModalDialog(services.dialogs, parent), services_(services), messageMode_(std::move(messageMode))
{
    setObjectName(QStringLiteral("fleetZoneDialog"));
    setWindowTitle(QStringLiteral("Set Time Zone & DST"));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));
    QLabel* offsetLabel = form.Label("UTC offset:", {kLabelX, kRowY + 2, kLabelWidth, 8});
    offset_ = form.Edit(IDC_UTC_OFFSET, {kEditX, kRowY, kEditWidth, kEditHeight}, {.maxLength = kOffsetLimit});
    offsetLabel->setBuddy(offset_);
    form.Label("e.g. UTC-05:00, +5:30 or -3", {kEditX, kHintY, kDialogWidth - kEditX - kLabelX, 8});
    ok_ = form.Button(IDC_OK, "OK", {kEditX, kButtonY, kButtonWidth, kButtonHeight}, {.isDefault = true});
    cancel_ = form.Button(IDC_CANCEL, "Cancel", {kCancelX, kButtonY, kButtonWidth, kButtonHeight});
    connect(ok_, &QPushButton::clicked, this, &FleetZoneDialog::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &FleetZoneDialog::reject);
}

void FleetZoneDialog::OnInitDialog()
{
    offset_->setText(Latin1(UtcOffsetText(secondsEast)));
    offset_->selectAll();
    offset_->setFocus(Qt::OtherFocusReason);
}

// Any accept, such as Enter on the default OK button, is routed through OnOK so the offset is
// checked before closing. OnOK calls ModalDialog::accept itself, so there is no loop back here.
void FleetZoneDialog::accept()
{
    OnOK();
}

void FleetZoneDialog::OnOK()
{
    // Surrounding blanks are trimmed, so " +5:30 " reads the same as "+5:30".
    const std::optional<int32_t> read = ReadUtcOffset(Bytes(offset_->text().trimmed()));
    if (!read) {
        services_.boxes.Show(this, ComposeReport(messageMode_(), kOnOkTag, "Invalid UTC Offset!"),
                             "INVALID UTC OFFSET!", MB_OK | MB_ICONERROR);
        // Reselecting the text lets the user type over the bad offset at once.
        offset_->selectAll();
        offset_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Only a successful read changes secondsEast; Cancel keeps the value the dialog opened with.
    secondsEast = *read;
    ModalDialog::accept();
}
