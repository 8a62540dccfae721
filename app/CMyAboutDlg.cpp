#include "app/CMyAboutDlg.h"

#include "app/AboutPicture.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/Services.h"
#include "platform/widgets/UrlOpener.h"
#include "protocol/Settings.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// Template geometry, dialog units.
constexpr int kDialogWidth = 254;
constexpr int kDialogHeight = 230;
constexpr int kTextHeight = 8;
constexpr int kAddressRightLimit = 247;  // the address may widen up to the frame's right edge

// The picture's place inside the frame, pixels: below the frame's top edge and its title
// line, inside its border.
constexpr int kPictureLeftInset = 4;
constexpr int kPictureTopInset = 10;
constexpr int kPictureWidthLoss = 8;
constexpr int kPictureHeightLoss = 14;

// Group box 1066. The picture is painted after the box itself (whose style may fill its
// inside), in the dialog's coordinates.
class PictureFrame final : public QGroupBox {
public:
    PictureFrame(QWidget* dialog, std::function<void(QPainter&)> paintPicture)
        : QGroupBox(dialog), paintPicture_(std::move(paintPicture))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QGroupBox::paintEvent(event);
        QPainter painter(this);
        painter.translate(-pos());
        paintPicture_(painter);
    }

private:
    std::function<void(QPainter&)> paintPicture_;
};

}  // namespace

CMyAboutDlg::CMyAboutDlg(Services& services, QWidget* parent, PictureSource picture)
    : ModalDialog(services.dialogs, parent), services_(services), pictureSource_(std::move(picture))
{
    BuildForm();
    WireHandlers();
}

CMyAboutDlg::PictureSource CMyAboutDlg::DefaultPicture()
{
    return &AboutPicture;
}

void CMyAboutDlg::BuildForm()
{
    setWindowTitle(QStringLiteral("About QV POE Clock Utility "));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    form.Label(kMakerNotice, {11, 10, 140, kTextHeight});

    webAddress_ = form.Label(IDC_WEB_ADDRESS, kMakerWebAddress, {11, 22, 104, kTextHeight});
    webAddress_->setCursor(Qt::PointingHandCursor);
    webAddress_->setToolTip(QStringLiteral("Open the web site"));
    QFont linkFont = webAddress_->font();
    linkFont.setUnderline(true);
    webAddress_->setFont(linkFont);
    QPalette linkPalette = webAddress_->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    webAddress_->setPalette(linkPalette);
    // A longer address than the template's 104 units widens the text rather than cut it.
    const int textWidth = QFontMetrics(linkFont).horizontalAdvance(webAddress_->text()) + 2;
    webAddress_->resize(std::clamp(textWidth, du.X(104), du.X(kAddressRightLimit - 11)), webAddress_->height());
    webAddress_->installEventFilter(this);

    frame_ = form.Add(IDC_PICTURE_FRAME, new PictureFrame(this, [this](QPainter& painter) { PaintPicture(painter); }),
                      {7, 36, 240, 187});
    frame_->setAccessibleName(QStringLiteral("Clock picture"));

    ok_ = form.Button(IDC_OK, "OK", {197, 7, 50, 14}, {.isDefault = true});
}

void CMyAboutDlg::WireHandlers()
{
    connect(ok_, &QPushButton::clicked, this, &CMyAboutDlg::accept);
    // Clicks on the address arrive through eventFilter.
}

void CMyAboutDlg::OnInitDialog()
{
    ok_->setFocus(Qt::OtherFocusReason);
    update();  // the picture is painted with the dialog
}

void CMyAboutDlg::OpenWebSite()
{
    services_.urls.Open(kMakerWebAddress);
}

bool CMyAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == webAddress_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && webAddress_->rect().contains(mouse->position().toPoint())) {
            OpenWebSite();
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

QRect CMyAboutDlg::PictureRect() const
{
    const QRect frame = frame_->geometry().normalized();
    return QRect(frame.left() + kPictureLeftInset, frame.top() + kPictureTopInset,
                 frame.width() - kPictureWidthLoss, frame.height() - kPictureHeightLoss);
}

void CMyAboutDlg::PaintPicture(QPainter& painter)
{
    picture_ = pictureSource_ ? pictureSource_() : QImage();
    if (!picture_.isNull()) {
        // Source pixels copied unchanged, stretched to the rectangle.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(PictureRect(), picture_, picture_.rect());
    }
    picture_ = QImage();
}
