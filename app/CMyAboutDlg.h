#pragma once

#include "platform/widgets/ModalDialog.h"

#include <QImage>

#include <functional>

class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
struct Services;

// The About box (dialog 145): the maker's notice and web address, and a picture painted
// scaled into the frame 1066. A click on the address opens the maker's web site.
class CMyAboutDlg final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMyAboutDlg)

public:
    static constexpr int IDD = 145;

    enum ControlId : int {
        IDC_OK = 1,
        IDC_WEB_ADDRESS = 1065,
        IDC_PICTURE_FRAME = 1066,
    };

    // Loads the picture for one painting; a null image means it cannot be loaded.
    using PictureSource = std::function<QImage()>;

    explicit CMyAboutDlg(Services& services, QWidget* parent = nullptr, PictureSource picture = DefaultPicture());

    // DoModal runs the box; it ends with OK (or Escape, or closing it).
    void OnInitDialog() override;
    // Opens the maker's web address with the desktop's default handler; shared with the
    // main window's Help menu.
    void OpenWebSite();

    // Where the picture goes: inside frame 1066, below its top edge (dialog coordinates).
    QRect PictureRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static PictureSource DefaultPicture();
    void BuildForm();
    void WireHandlers();
    // Painted with frame 1066 on every repaint; painter in dialog coordinates.
    void PaintPicture(QPainter& painter);

    Services& services_;
    PictureSource pictureSource_;
    QImage picture_;  // held only while painting

    QPushButton* ok_ = nullptr;
    QLabel* webAddress_ = nullptr;
    QGroupBox* frame_ = nullptr;
};
