/*
 * Drives the platform's Qt widgets in shown windows. It covers the four-octet IPv4 field's text,
 * value, typing, keys and tab order, dialog units scaled from a font, the single-shot window
 * timer, and the message boxes and file dialogs while they are modal. ModalDriver polls for the
 * active modal widget and hands each new one to the next scripted step, because Show and Choose
 * return only after their modal loop ends. The file dialog tests run in a temporary current
 * directory so that relative initial names resolve inside it.
 */
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/WindowTimer.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace {

// ---- IPv4 address field

TEST(Ipv4AddressEdit, showsDottedTextAndValue)
{
    // Each row gives what SetText receives, what Text then returns, the 32-bit value with the
    // first octet in the top byte, and whether every octet is empty.
    struct Row {
        const char* shown;
        const char* text;
        uint32_t value;
        bool blank;
    };
    // Octets above 255 clamp to 255 and leading zeros drop. Non-digits leave an octet empty, and a
    // fifth part is ignored. Empty parts count 0 without making the field blank.
    const Row rows[] = {
        {"192.168.1.10", "192.168.1.10", 0xC0A8010Au, false},
        {"1.2.3", "1.2.3.0", 0x01020300u, false},  // a missing octet stays empty and counts 0
        {"", "0.0.0.0", 0, true},
        {"300.1.2.999", "255.1.2.255", 0xFF0102FFu, false},
        {"010.001.000.007", "10.1.0.7", 0x0A010007u, false},
        {"a.b.c.d", "0.0.0.0", 0, true},
        {"1.2.3.4.5", "1.2.3.4", 0x01020304u, false},
        {"..7.", "0.0.7.0", 0x00000700u, false},
    };
    Ipv4AddressEdit edit;
    for (const Row& row : rows) {
        edit.SetText(row.shown);
        EXPECT_EQ(edit.Text(), row.text) << row.shown;
        EXPECT_EQ(edit.Address(), row.value) << row.shown;
        EXPECT_EQ(edit.IsBlank(), row.blank) << row.shown;
    }
    edit.SetText("1.2.3");
    // A part missing from the text leaves the octet empty, not "0".
    EXPECT_EQ(edit.Octet(3)->text(), QString());

    edit.SetAddress(0xC0A80001u);
    EXPECT_EQ(edit.Text(), "192.168.0.1");
    // Unlike SetText with a missing part, SetAddress writes "0" for a zero octet.
    EXPECT_EQ(edit.Octet(2)->text(), QStringLiteral("0"));
    edit.Clear();
    EXPECT_TRUE(edit.IsBlank());
    EXPECT_EQ(edit.Address(), 0u);
}

TEST(Ipv4AddressEdit, typingKeepsDigitsClampsAndMovesOn)
{
    Ipv4AddressEdit edit;
    // Shown and active, so that focus and key clicks reach the octets.
    edit.show();
    QApplication::setActiveWindow(&edit);
    int changes = 0;
    QObject::connect(&edit, &Ipv4AddressEdit::AddressChanged, [&changes] { ++changes; });

    edit.Octet(0)->setFocus();
    // The x is refused, since only digits are kept.
    QTest::keyClicks(edit.Octet(0), "1x0");
    EXPECT_EQ(edit.Octet(0)->text(), QStringLiteral("10"));
    // A dot moves on to the next octet and is not itself entered.
    QTest::keyClick(edit.Octet(0), '.');
    EXPECT_EQ(edit.Octet(0)->text(), QStringLiteral("10"));
    EXPECT_TRUE(edit.Octet(1)->hasFocus());

    // After 25, a further 9 would pass 255, so the octet clamps to 255 and, holding three digits,
    // passes the focus on.
    QTest::keyClicks(edit.Octet(1), "259");
    EXPECT_EQ(edit.Octet(1)->text(), QStringLiteral("255"));
    EXPECT_TRUE(edit.Octet(2)->hasFocus());  // three digits move on
    QTest::keyClicks(edit.Octet(2), "7");
    EXPECT_EQ(edit.Text(), "10.255.7.0");
    EXPECT_EQ(edit.Address(), 0x0AFF0700u);
    EXPECT_GT(changes, 0);

    QTest::keyClick(edit.Octet(2), Qt::Key_Backspace);  // erases the 7
    // The second Backspace finds the octet empty and moves back to octet 1; Text shows the empty
    // octet 2 as 0.
    QTest::keyClick(edit.Octet(2), Qt::Key_Backspace);  // empty: back to the previous octet
    EXPECT_TRUE(edit.Octet(1)->hasFocus());
    EXPECT_EQ(edit.Text(), "10.255.0.0");
}

TEST(Ipv4AddressEdit, keysMoveBetweenOctets)
{
    struct Row {
        const char* name;
        int octet;            // where the cursor starts, in "10.20.30.40" with octet 1 replaced by text
        const char* text;     // octet 1's text
        int cursor;           // cursor position in the starting octet
        const char* typed;    // typed text, else key
        Qt::Key key;
        int focusAfter;       // the octet with the focus afterwards
        int cursorAfter;      // its cursor position; -1: its whole text is selected
        const char* textAfter;
    };
    // An octet passes the focus on once no further digit could fit: 26 and 259 move on, while 25
    // and 0 stay. The last octet keeps the focus even when full, and 400 there clamps to 255.
    // Right at the end, or Left or Backspace at the start, moves to the neighbour with the cursor
    // at its near edge, here the end of "10".
    const Row rows[] = {
        {"dot after digits", 1, "20", 2, ".", Qt::Key_unknown, 2, -1, "10.20.30.40"},
        {"dot in an empty octet stays", 1, "", 0, ".", Qt::Key_unknown, 1, 0, "10.0.30.40"},
        {"three digits", 1, "", 0, "100", Qt::Key_unknown, 2, -1, "10.100.30.40"},
        {"26: no next digit fits", 1, "", 0, "26", Qt::Key_unknown, 2, -1, "10.26.30.40"},
        {"25: a next digit fits", 1, "", 0, "25", Qt::Key_unknown, 1, 2, "10.25.30.40"},
        {"0: a next digit fits", 1, "", 0, "0", Qt::Key_unknown, 1, 1, "10.0.30.40"},
        {"259 is clamped and full", 1, "", 0, "259", Qt::Key_unknown, 2, -1, "10.255.30.40"},
        {"a digit typed before others stays", 1, "6", 0, "2", Qt::Key_unknown, 1, 1, "10.26.30.40"},
        {"the last octet full stays", 3, "20", 2, "0", Qt::Key_unknown, 3, 3, "10.20.30.255"},
        {"Right at the end", 1, "20", 2, nullptr, Qt::Key_Right, 2, 0, "10.20.30.40"},
        {"Right inside", 1, "20", 1, nullptr, Qt::Key_Right, 1, 2, "10.20.30.40"},
        {"Backspace at the start", 1, "20", 0, nullptr, Qt::Key_Backspace, 0, 2, "10.20.30.40"},
        {"Backspace inside erases", 1, "20", 1, nullptr, Qt::Key_Backspace, 1, 0, "10.0.30.40"},
        {"Backspace in an empty octet", 1, "", 0, nullptr, Qt::Key_Backspace, 0, 2, "10.0.30.40"},
        {"Delete leaves a full value in place", 1, "126", 0, nullptr, Qt::Key_Delete, 1, 0, "10.26.30.40"},
        {"Left at the start", 1, "20", 0, nullptr, Qt::Key_Left, 0, 2, "10.20.30.40"},
        {"Left inside", 1, "20", 1, nullptr, Qt::Key_Left, 1, 0, "10.20.30.40"},
    };
    Ipv4AddressEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit.SetText("10.20.30.40");
        // Octet 1 is replaced after SetText, so each row starts from the same four octets with its
        // own second one.
        edit.Octet(1)->setText(QString::fromLatin1(row.text));
        QLineEdit* start = edit.Octet(row.octet);
        start->setFocus(Qt::OtherFocusReason);
        // With the selection cleared, a typed digit goes in at the cursor instead of replacing a
        // selection.
        start->deselect();
        start->setCursorPosition(row.cursor);
        if (row.typed != nullptr)
            QTest::keyClicks(start, QString::fromLatin1(row.typed));
        else
            QTest::keyClick(start, row.key);
        QLineEdit* after = edit.Octet(row.focusAfter);
        EXPECT_TRUE(after->hasFocus());
        // A cursorAfter of -1 means the whole text of the focused octet is selected, as after
        // moving on by digits or a dot.
        if (row.cursorAfter < 0) {
            EXPECT_EQ(after->selectedText(), after->text());
        } else {
            EXPECT_FALSE(after->hasSelectedText());
            EXPECT_EQ(after->cursorPosition(), row.cursorAfter);
        }
        EXPECT_EQ(edit.Text(), row.textAfter);
    }
}

TEST(Ipv4AddressEdit, isOneTabStopEnteredAtItsFirstOctet)
{
    QWidget form;
    auto* before = new QLineEdit(&form);
    auto* field = new Ipv4AddressEdit(&form);
    auto* after = new QLineEdit(&form);
    auto* column = new QVBoxLayout(&form);
    column->addWidget(before);
    column->addWidget(field);
    column->addWidget(after);
    form.show();
    QApplication::setActiveWindow(&form);
    field->SetText("10.20.30.40");

    // From every octet, Tab and Backtab leave the field entirely, so the four octets act as one
    // tab stop.
    for (int octet = 0; octet < 4; ++octet) {
        SCOPED_TRACE(octet);
        field->Octet(octet)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field->Octet(octet), Qt::Key_Tab);
        EXPECT_TRUE(after->hasFocus());
        field->Octet(octet)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field->Octet(octet), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(before->hasFocus());
    }

    // Entered from either side, the field takes the focus at its first octet, all selected.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(field->Octet(0)->hasFocus());
    // All of the first octet is selected, so typing replaces it.
    EXPECT_EQ(field->Octet(0)->selectedText(), QStringLiteral("10"));
    after->setFocus(Qt::OtherFocusReason);
    // Backtab from after also lands on the first octet, not the last.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->Octet(0)->hasFocus());

    // A disabled field is passed over.
    field->setEnabled(false);
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

// ---- dialog units

TEST(DialogUnits, scaleWithTheFont)
{
    const QFont font = DialogFont();
    // DialogFont is 8 points.
    EXPECT_EQ(font.pointSize(), 8);
    const DialogUnits units(font);
    EXPECT_GT(units.BaseX(), 0);
    EXPECT_GT(units.BaseY(), units.BaseX());  // characters are taller than wide
    // X counts quarters of BaseX and Y counts eighths of BaseY: X(4) is one BaseX and Y(8) is one
    // BaseY.
    EXPECT_EQ(units.X(4), units.BaseX());
    EXPECT_EQ(units.Y(8), units.BaseY());
    EXPECT_EQ(units.X(0), 0);
    // Rounding is symmetric about zero, so negative units mirror positive ones.
    EXPECT_EQ(units.X(-40), -units.X(40));
    EXPECT_EQ(units.X(400), units.BaseX() * 100);
    // Example: with a BaseY of 13, Y(2) is (26 + 4) / 8 = 3, which rounds 3.25 to the nearest
    // pixel.
    EXPECT_EQ(units.Y(2), (units.BaseY() * 2 + 4) / 8);  // rounded to the nearest pixel

    QFont large = font;
    large.setPointSize(16);
    const DialogUnits largeUnits(large);
    // Font metrics do not scale exactly with the point size, hence a tolerance of 0.35 on the
    // doubling.
    EXPECT_NEAR(static_cast<double>(largeUnits.BaseX()) / units.BaseX(), 2.0, 0.35);
    EXPECT_NEAR(static_cast<double>(largeUnits.BaseY()) / units.BaseY(), 2.0, 0.35);

    QWidget parent;
    auto* child = new QWidget(&parent);
    // Place sets the child's geometry from x, y, width and height in dialog units; Rect converts
    // the same way without a widget.
    units.Place(child, 410, 87, 65, 14);
    EXPECT_EQ(child->geometry(), QRect(units.X(410), units.Y(87), units.X(65), units.Y(14)));
    EXPECT_EQ(units.Rect(4, 25, 397, 203), QRect(units.X(4), units.Y(25), units.X(397), units.Y(203)));
}

// ---- window timer

TEST(WindowTimer, ticksOnceWithItsIdPerStart)
{
    std::vector<int> ticks;
    // The timer passes its own id, 108, to the callback.
    WindowTimer timer(108, [&ticks](int id) { ticks.push_back(id); });
    timer.Start(10);
    EXPECT_TRUE(timer.IsActive());
    ASSERT_TRUE(RunEventsUntil([&] { return !ticks.empty(); }, 5000));
    EXPECT_EQ(ticks, std::vector<int>{108});
    // After its tick the timer is no longer active.
    EXPECT_FALSE(timer.IsActive());
    // A further 40 of event processing shows that no second tick comes.
    RunEventsFor(40);
    EXPECT_EQ(ticks.size(), 1u);  // single shot until started again
    EXPECT_EQ(timer.Id(), 108);
}

TEST(WindowTimer, stopPreventsTheTickAndRestartingInTheHandlerRepeats)
{
    int ticks = 0;
    // The callback needs the timer it belongs to, which does not exist yet when the lambda is
    // built; self is filled in right after.
    WindowTimer* self = nullptr;
    WindowTimer timer(1, [&](int) {
        if (++ticks < 3)
            self->Start(10);
    });
    self = &timer;
    timer.Start(10);
    // Stopping before the first tick prevents the tick entirely.
    timer.Stop();
    RunEventsFor(40);
    EXPECT_EQ(ticks, 0);

    timer.Start(10);
    // The handler restarts the timer after ticks 1 and 2 but not after 3, so exactly three ticks
    // happen; the later wait confirms there is no fourth.
    ASSERT_TRUE(RunEventsUntil([&] { return ticks == 3; }, 5000));
    RunEventsFor(40);
    EXPECT_EQ(ticks, 3);
}

// ---- message boxes and file dialogs, driven while they are modal

// Calls the next step with the active modal widget each time one is up.
class ModalDriver {
public:
    // Polling starts at construction, so the driver must exist before the Show or Choose call
    // whose modal loop it answers; that loop keeps processing the timer's events.
    explicit ModalDriver(std::deque<std::function<void(QWidget*)>> steps) : steps_(std::move(steps))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Skipped while nothing modal is up, while the widget already answered is still the
            // active one, or once every step is used.
            if (!modal || modal == last_ || steps_.empty())
                return;
            // A modal widget that is not yet shown is left for a later tick.
            if (!modal->isVisible())
                return;
            last_ = modal;
            // The step is moved out and popped before it runs. A step that closes or reopens
            // dialogs lets this timer fire again inside it, and that later call then finds the
            // queue already advanced.
            const std::function<void(QWidget*)> step = std::move(steps_.front());
            steps_.pop_front();
            step(modal);
        });
        timer_.start();
    }
    bool Done() const { return steps_.empty(); }
    // The same dialog may come back (reopened): let the next step take it again.
    void Forget() { last_ = nullptr; }

private:
    std::deque<std::function<void(QWidget*)>> steps_;
    // QPointer turns null when the widget is deleted, so a new widget at the same address is not
    // mistaken for the one already answered.
    QPointer<QWidget> last_;
    QTimer timer_;
};

TEST(QtMessageBoxes, showCaptionTextIconAndButtons)
{
    QtMessageBoxes boxes;
    ModalDriver driver({
        [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("SOCKET ERROR!"));
            // The text given to Show is read as Latin-1, so bytes 0xB0 and 0xFF each become one
            // character.
            EXPECT_EQ(box->text(), QString::fromLatin1("Bytes \xB0\xFF pass!"));
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            // Cancel maps to IDCANCEL, the first Show's expected result.
            box->button(QMessageBox::Cancel)->click();
        },
        [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            // Escape on a box with only OK is expected to give IDOK.
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            box->button(QMessageBox::Ok)->click();
        },
    });
    EXPECT_EQ(boxes.Show(nullptr, "Bytes \xB0\xFF pass!", "SOCKET ERROR!", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
    EXPECT_EQ(boxes.Show(nullptr, "Notice", "DONE", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(boxes.Show(nullptr, "Careful", "RECEIVE ERROR", MB_OKCANCEL | MB_ICONWARNING), IDOK);
    // All three steps ran, so each box appeared.
    EXPECT_TRUE(driver.Done());
}

// Types a file name as the user would (the dialog's name edit).
void TypeName(QFileDialog* dialog, const char* name)
{
    // Found by its object name inside the dialog; only the text is set and no keys are typed.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(name));
}

class QtFileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = QDir::currentPath();
        // Relative initial names such as "./DURiDav.Hex" resolve inside the temporary directory,
        // which QTemporaryDir removes when the fixture is destroyed; TearDown restores the old
        // current directory.
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    }
    void TearDown() override { QDir::setCurrent(saved_); }

    // The absolute path in the temporary directory, in the form Choose is expected to return.
    QString Path(const char* name) const { return QDir(dir_.path()).absoluteFilePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
    QString saved_;
};

TEST_F(QtFileDialogsTest, openProposesTheInitialNameWithTitleAndFilters)
{
    QFile existing(Path("DURiDav.Hex"));
    // The file exists, so the open dialog can accept the proposed name.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    FileDialogRequest request;
    request.title = "Open Input <Hex> File";
    request.initialName = "./DURiDav.Hex";
    request.filter = "Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||";
    ModalDriver driver({[](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Input <Hex> File"));
        // Two filters, one per pair of description and pattern.
        EXPECT_EQ(dialog->nameFilters().size(), 2);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        static_cast<QDialog*>(dialog)->accept();
    }});
    std::string path;
    ASSERT_TRUE(QtFileDialogs().Choose(nullptr, request, path));
    // The relative initial name comes back as an absolute path.
    EXPECT_EQ(QString::fromStdString(path), Path("DURiDav.Hex"));
    EXPECT_TRUE(driver.Done());
}

TEST_F(QtFileDialogsTest, saveAddsTheExtensionAndAsksBeforeCreating)
{
    FileDialogRequest request;
    request.save = true;
    request.title = "Save Clock Configuration";
    request.initialName = "./ZORUvuzeVod.Txt";
    request.filter = "Txt File <*.Txt>|*.Txt|All Files <*.*>|*.*||";
    // Added to a typed name that has no extension, so clock1 becomes clock1.Txt.
    request.defaultExtension = ".Txt";
    // The second step must reach the driver that holds it, which exists only after construction;
    // drive is set before Choose, the first moment any step can run.
    ModalDriver* drive = nullptr;
    ModalDriver driver({
        [](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            TypeName(dialog, "clock1");
            static_cast<QDialog*>(dialog)->accept();
        },
        [&drive](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            // Asks before creating a file that does not exist yet, naming it with the added
            // extension.
            EXPECT_TRUE(box->text().contains(QStringLiteral("clock1.Txt")));
            // Lets the next step take the reopened file dialog.
            drive->Forget();
            // No returns to the file dialog for another name.
            box->button(QMessageBox::No)->click();  // back to the dialog
        },
        [](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            TypeName(dialog, "clock2");
            static_cast<QDialog*>(dialog)->accept();
        },
        [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QStringLiteral("clock2.Txt"))) << box->text().toStdString();
            box->button(QMessageBox::Yes)->click();
        },
    });
    drive = &driver;
    std::string path;
    ASSERT_TRUE(QtFileDialogs().Choose(nullptr, request, path));
    EXPECT_EQ(QString::fromStdString(path), Path("clock2.Txt"));
    EXPECT_FALSE(QFile::exists(Path("clock2.Txt")));  // choosing creates nothing
    EXPECT_TRUE(driver.Done());
}

TEST_F(QtFileDialogsTest, replacingAnExistingFileIsNotQuestionedAndCancelGivesFalse)
{
    QFile existing(Path("old.Txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    FileDialogRequest request;
    request.save = true;
    request.title = "Save Clock Configuration";
    request.initialName = "./old.Txt";
    request.defaultExtension = ".Txt";
    ModalDriver driver({
        [](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            // Accepted at once: an existing file is replaced without a question, so no second step
            // is needed.
            static_cast<QDialog*>(dialog)->accept();
        },
    });
    std::string path;
    ASSERT_TRUE(QtFileDialogs().Choose(nullptr, request, path));
    EXPECT_EQ(QString::fromStdString(path), Path("old.Txt"));

    // Rejecting the dialog makes Choose return false and leave path as it was.
    ModalDriver cancel({[](QWidget* w) { static_cast<QDialog*>(w)->reject(); }});
    path = "unchanged";
    EXPECT_FALSE(QtFileDialogs().Choose(nullptr, request, path));
    EXPECT_EQ(path, "unchanged");
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
