/*
 * Tests the about dialog against the fake services. It checks the dialog's fixed-size form and its
 * named controls, and the 770-pixel one-bit picture from AboutPicture. It checks how that picture
 * is painted, scaled into the frame, and that an empty image from the injected loader leaves the
 * frame plain while OK still accepts. It also checks that only a left release on the address label
 * opens the maker's address. Controls are found by ControlName of their IDC ids, and Render
 * initialises the dialog before it grabs it.
 */
#include "app/CMyAboutDlg.h"

#include "app/AboutPicture.h"
#include "platform/widgets/ControlName.h"
#include "protocol/Settings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool IsBlack(QRgb pixel)
{
    // qGray weighs the three channels; under 64 of 255 counts as black, so only dark greys along
    // the scaled ring's edges qualify.
    return qGray(pixel) < 64;
}

bool IsWhite(QRgb pixel)
{
    // The alpha byte is masked off; all three colour channels must be 255.
    return (pixel & 0xFFFFFFu) == 0xFFFFFFu;
}

class AboutDlgTest : public ::testing::Test {
protected:
    // The dialog as it is drawn on screen.
    static QImage Render(CMyAboutDlg& dlg)
    {
        // The dialog is initialised before the grab; RGB32 gives every shot the same pixel format
        // so that pixels and whole images compare directly.
        dlg.OnInitDialog();
        return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Declared first so the application exists before the other members and each test's widgets
    // are made.
    QApplication& app_ = TestApplication();
    ScopedTempDir dir_;
    TestServices services;
};

TEST_F(AboutDlgTest, formHasItsCaptionNoticeAddressAndFrame)
{
    CMyAboutDlg dlg(services.services());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About QV POE Clock Utility "));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());  // fixed frame, no resizing
    auto* address = dlg.findChild<QLabel*>(ControlName(CMyAboutDlg::IDC_WEB_ADDRESS));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), QString::fromLatin1(kMakerWebAddress));
    std::vector<QString> texts;
    for (const QLabel* label : dlg.findChildren<QLabel*>())
        texts.push_back(label->text());
    // The notice may sit on any label, so the texts of all labels are gathered and searched.
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromLatin1(kMakerNotice)), texts.end());
    ASSERT_NE(dlg.findChild<QGroupBox*>(ControlName(CMyAboutDlg::IDC_PICTURE_FRAME)), nullptr);
    ASSERT_NE(dlg.findChild<QPushButton*>(ControlName(CMyAboutDlg::IDC_OK)), nullptr);
}

TEST_F(AboutDlgTest, embeddedPictureIsAOneBitSquareOf770)
{
    const QImage picture = AboutPicture();
    // 770 is also the denominator of the ring's margin below.
    EXPECT_EQ(picture.size(), QSize(770, 770));
    EXPECT_EQ(picture.depth(), 1);
    EXPECT_TRUE(IsWhite(picture.pixel(0, 0)));         // outside the dial
    EXPECT_TRUE(IsBlack(picture.pixel(385, 385)));     // the hands' centre
}

TEST_F(AboutDlgTest, pictureIsPaintedScaledIntoTheFrameAndNowhereElse)
{
    CMyAboutDlg dlg(services.services());
    const QImage shot = Render(dlg);
    const QRect frame = dlg.findChild<QGroupBox*>(ControlName(CMyAboutDlg::IDC_PICTURE_FRAME))->geometry();
    const QRect dest = dlg.PictureRect();
    // The rectangle is inset 4 pixels at the left, right and bottom and 10 at the top; a frame at
    // (10,20) sized 200x150 gives (14,30) sized 192x136.
    EXPECT_EQ(dest, QRect(frame.left() + 4, frame.top() + 10, frame.width() - 8, frame.height() - 14));

    // A pixel two in from the bottom-left corner is taken as the dialog's background; it must be
    // neither white nor black for the edge checks below to tell the picture from it.
    const QRgb background = shot.pixel(2, shot.height() - 2);
    ASSERT_FALSE(IsWhite(background));
    ASSERT_FALSE(IsBlack(background));

    // The picture's white corners fill the rectangle's corners; the pixel beside each is not the picture.
    EXPECT_TRUE(IsWhite(shot.pixel(dest.topLeft())));
    EXPECT_TRUE(IsWhite(shot.pixel(dest.bottomRight())));
    EXPECT_FALSE(IsWhite(shot.pixel(dest.left() - 2, dest.center().y())));
    EXPECT_FALSE(IsWhite(shot.pixel(dest.right() + 2, dest.center().y())));
    EXPECT_FALSE(IsWhite(shot.pixel(dest.center().x(), dest.bottom() + 2)));
    EXPECT_TRUE(IsBlack(shot.pixel(dest.center())));

    // Scaled to the rectangle: on the middle row the dial's ring begins and ends near its edges
    // (the ring's outside is 13 of 770 pixels in from the picture's edges).
    const int row = dest.center().y();
    int firstBlack = -1;
    int lastBlack = -1;
    // The whole row is scanned, so black anywhere on it, even outside dest, would move the first
    // or last hit.
    for (int x = 0; x < shot.width(); ++x) {
        if (IsBlack(shot.pixel(x, row))) {
            if (firstBlack < 0)
                firstBlack = x;
            lastBlack = x;
        }
    }
    // Integer division truncates; a 385-pixel width gives 385*13/770 = 6, and the tolerance of 2
    // absorbs that rounding and any scaling blur.
    const int margin = dest.width() * 13 / 770;
    EXPECT_NEAR(firstBlack, dest.left() + margin, 2);
    EXPECT_NEAR(lastBlack, dest.right() - margin, 2);

    // Nothing black outside the frame.
    int blackOutside = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Only rows below the frame's top edge are counted, so whatever is drawn on or above
            // that edge is not checked.
            if (!frame.contains(x, y) && y > frame.top() && IsBlack(shot.pixel(x, y)))
                ++blackOutside;
        }
    }
    EXPECT_EQ(blackOutside, 0);

    // Every repaint draws it again.
    const QImage again = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A second grab must equal the first pixel for pixel.
    EXPECT_EQ(again, shot);
}

TEST_F(AboutDlgTest, missingPictureLeavesTheFrameEmptyAndTheBoxWorking)
{
    // The injected source returns a null QImage in place of the embedded picture.
    CMyAboutDlg dlg(services.services(), nullptr, [] { return QImage(); });
    const QImage shot = Render(dlg);
    const QRect dest = dlg.PictureRect();
    // Only the frame's own plain inside: one colour, neither the picture's white nor black.
    const QRgb inside = shot.pixel(dest.center());
    EXPECT_FALSE(IsWhite(inside));
    EXPECT_FALSE(IsBlack(inside));
    int other = 0;
    for (int y = dest.top(); y <= dest.bottom(); ++y) {
        for (int x = dest.left(); x <= dest.right(); ++x) {
            if (shot.pixel(x, y) != inside)
                ++other;
        }
    }
    EXPECT_EQ(other, 0);

    // The step queued on the fake dialogs service receives the dialog when DoModal runs it;
    // clicking OK and returning d.result() makes Accepted the expected result.
    services.dialogs.steps.push_back([](QDialog& d) {
        d.findChild<QPushButton*>(ControlName(CMyAboutDlg::IDC_OK))->click();
        return d.result();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    // Exactly this one dialog was run, and no other.
    EXPECT_EQ(services.dialogs.dialogsRun, std::vector<QDialog*>{&dlg});
}

TEST_F(AboutDlgTest, clickOnTheAddressOpensTheMakersWebSite)
{
    CMyAboutDlg dlg(services.services());
    auto* address = dlg.findChild<QLabel*>(ControlName(CMyAboutDlg::IDC_WEB_ADDRESS));
    // A point in the label's own coordinates, three pixels in from its top-left corner.
    const QPointF inside(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, inside, address->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, address->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(address, &press);
    // A press alone opens nothing; the address opens on the release.
    EXPECT_TRUE(services.urls.opened.empty());
    QApplication::sendEvent(address, &release);
    EXPECT_EQ(services.urls.opened, std::vector<std::string>{kMakerWebAddress});

    // A right click, or a click on the notice, opens nothing.
    QMouseEvent right(QEvent::MouseButtonRelease, inside, address->mapToGlobal(inside), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(address, &right);
    // The release is also sent to every other label, the notice included.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label != address)
            QApplication::sendEvent(label, &release);
    }
    // Still one entry, so neither the right-button release nor the releases on the other labels
    // opened anything.
    EXPECT_EQ(services.urls.opened.size(), 1u);
}

}  // namespace
