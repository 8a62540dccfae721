// The Scan Ranges dialog: ranges read as they are added, a bad one refused naming it, a range
// larger than a /16 taken only when confirmed, the list kept in the user's settings on OK
// alone; and the main window's scan asks the kept ranges.
#include "app/ScanRangesDialog.h"

#include "client/ScanSettings.h"
#include "platform/widgets/ControlName.h"
#include "protocol/Report.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/DialogInput.h"
#include "tests/support/SentDatagram.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <netinet/in.h>

namespace {

using D = ScanRangesDialog;

// Each test starts from empty settings. The helpers reach every control through findChild with
// ControlName of the dialog's control IDs, and they press buttons through click().
class ScanRangesTest : public MainWindowFixture {
protected:
    // Clearing QSettings and saving an empty ScanSettings means no test sees ranges kept by
    // another. The bad-range test relies on this when it expects Kept() to be empty after its own
    // OK.
    ScanRangesTest() { QSettings().clear(); SaveScanSettings({}); }

    // Runs the dialog with `step` in place of the user; the dialog's result.
    int RunDialog(std::function<void(D&)> step)
    {
        // The dialog gets the fixture's services, no parent, and a callback that returns Friendly
        // as an int.
        D dialog(services_.services(), nullptr, [] { return static_cast<int>(Friendly); });
        // The queued step stands in for the user when DoModal runs. It returns d.result(), so
        // DoModal hands back whatever the step's button press set, such as Accepted after PressOk.
        // The step is captured by reference, which holds because DoModal returns before RunDialog
        // does.
        services_.dialogs.steps.push_back([&](QDialog& d) {
            step(static_cast<D&>(d));
            return d.result();
        });
        return dialog.DoModal();
    }

    static void Press(D& d, int id) { d.findChild<QPushButton*>(ControlName(id))->click(); }
    // The directed box is set on every call, ticked or not, so a tick left by an earlier call or
    // by a selected row never carries into this range. Add is where the dialog checks the range
    // and lists it.
    static void Add(D& d, const std::string& range, bool directed = false)
    {
        Type(d, D::IDC_RANGE, range);
        d.findChild<QCheckBox*>(ControlName(D::IDC_DIRECTED))->setChecked(directed);
        Press(d, D::IDC_ADD);
    }
    static std::vector<std::string> Rows(D& d)
    {
        std::vector<std::string> rows;
        auto* list = d.findChild<QListWidget*>(ControlName(D::IDC_RANGE_LIST));
        for (int i = 0; i < list->count(); ++i)
            rows.push_back(list->item(i)->text().toStdString());
        return rows;
    }
    static std::vector<std::string> Kept()
    {
        std::vector<std::string> texts;
        for (const ScanRange& r : LoadScanSettings().ranges)
            texts.push_back(ScanRangeSetting(r));
        return texts;
    }
};

TEST_F(ScanRangesTest, addedRangesAndThePaceAreKeptOnOkAndReadBackByTheNextDialog)
{
    const int result = RunDialog([](D& d) {
        Add(d, "10.20.0.0/22");
        Add(d, " 10.30.1.10-10.30.1.50 ");
        Add(d, "10.40.8.0/21", true);
        Add(d, "10.20.0.0/22");  // listed already: selected, not added twice
        d.findChild<QSpinBox*>(ControlName(D::IDC_RATE))->setValue(500);
        PressOk(d);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(services_.boxes.boxes.empty());
    // The ranges keep the order they were added in, the repeated /22 is kept once, and only the
    // range added ticked carries the directed suffix.
    EXPECT_EQ(Kept(), (std::vector<std::string>{"10.20.0.0/22", "10.30.1.10-10.30.1.50", "10.40.8.0/21 directed"}));
    EXPECT_EQ(LoadScanSettings().rate, 500);

    RunDialog([](D& d) {
        EXPECT_EQ(Rows(d), (std::vector<std::string>{"10.20.0.0/22   (1022 addresses)",
                                                     "10.30.1.10-10.30.1.50   (41 addresses)",
                                                     "10.40.8.0/21   (directed broadcast to 10.40.15.255)"}));
        EXPECT_EQ(d.findChild<QSpinBox*>(ControlName(D::IDC_RATE))->value(), 500);
        // Replace the second with a /24, remove the first, and cancel: nothing is kept.
        d.findChild<QListWidget*>(ControlName(D::IDC_RANGE_LIST))->setCurrentRow(1);
        // Selecting a row copies its range text into the range field, ready to be edited for
        // Replace.
        EXPECT_EQ(d.findChild<QLineEdit*>(ControlName(D::IDC_RANGE))->text(), "10.30.1.10-10.30.1.50");
        Type(d, D::IDC_RANGE, "10.30.2.0/24");
        Press(d, D::IDC_REPLACE);
        d.findChild<QListWidget*>(ControlName(D::IDC_RANGE_LIST))->setCurrentRow(0);
        Press(d, D::IDC_REMOVE);
        // Replace left the new /24 in the second row's place, with 256 - 2 = 254 hosts. Remove
        // then dropped row 0.
        EXPECT_EQ(Rows(d), (std::vector<std::string>{"10.30.2.0/24   (254 addresses)",
                                                     "10.40.8.0/21   (directed broadcast to 10.40.15.255)"}));
        Press(d, D::IDC_CANCEL);
    });
    // Only the three ranges saved by the first OK remain; the replace and remove vanish with
    // Cancel.
    EXPECT_EQ(Kept().size(), 3u) << "Cancel keeps nothing";
}

TEST_F(ScanRangesTest, aNewRangeStartsUntickedWhateverTheListHolds)
{
    RunDialog([](D& d) {
        // The first dialog keeps a directed range at row 0, so the second dialog has a ticked row
        // to select.
        Add(d, "10.40.8.0/21", true);
        Add(d, "10.20.0.0/22");
        PressOk(d);
    });
    RunDialog([](D& d) {
        auto* list = d.findChild<QListWidget*>(ControlName(D::IDC_RANGE_LIST));
        auto* directed = d.findChild<QCheckBox*>(ControlName(D::IDC_DIRECTED));
        // Opened again: no range selected, the field empty and unticked, ready for a new one.
        EXPECT_EQ(list->currentRow(), -1);
        EXPECT_TRUE(d.findChild<QLineEdit*>(ControlName(D::IDC_RANGE))->text().isEmpty());
        EXPECT_FALSE(directed->isChecked());
        Type(d, D::IDC_RANGE, "10.50.0.0/24");
        Press(d, D::IDC_ADD);

        // The directed range selected shows its tick; a new range typed over it loses it...
        list->setCurrentRow(0);
        EXPECT_TRUE(directed->isChecked());
        Type(d, D::IDC_RANGE, "10.60.0.0/24");
        // Typing clears the tick, although the directed row is still the current one.
        EXPECT_FALSE(directed->isChecked());
        Press(d, D::IDC_ADD);
        // ...and is directed only when the user ticks the box.
        list->setCurrentRow(0);
        Type(d, D::IDC_RANGE, "10.70.0.0/24");
        // click() toggles the box, which typing has just left unticked, so it becomes ticked.
        directed->click();
        Press(d, D::IDC_ADD);
        PressOk(d);
    });
    // New ranges are appended after the kept ones. Only the first and the last carry the suffix,
    // matching the state of the box at each Add.
    EXPECT_EQ(Kept(), (std::vector<std::string>{"10.40.8.0/21 directed", "10.20.0.0/22", "10.50.0.0/24",
                                                "10.60.0.0/24", "10.70.0.0/24 directed"}));
}

// Every label and check box shows its whole text at the screen's scale. ctest runs this test
// again on screens scaled to 125 %, 150 % and 200 % (QV_TEST_SCALE), where the text is laid
// out at other device pixels.
TEST_F(ScanRangesTest, everyLabelShowsItsWholeTextAtTheScreensScale)
{
    // The dialog is shown rather than run modally, so its widgets get real geometry to measure.
    D dialog(services_.services(), nullptr, [] { return static_cast<int>(Friendly); });
    dialog.show();
    // When QV_TEST_SCALE is set, the screen must really be at that ratio. Otherwise the run would
    // measure the unscaled layout and pass without checking the scale it was asked for.
    if (const QByteArray scale = qgetenv("QV_TEST_SCALE"); !scale.isEmpty()) {
        ASSERT_DOUBLE_EQ(dialog.devicePixelRatioF(), scale.toDouble()) << "the screen is not at the scale asked for";
    }
    // Appended to each failure message, so a clipped text names the scale it was clipped at.
    const QString at = QStringLiteral(" at scale %1").arg(dialog.devicePixelRatioF());
    // A preferred width wider than the laid-out width means the text is cut; e.g. a sizeHint of
    // 120 against a width of 110 fails.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_LE(label->sizeHint().width(), label->width()) << (label->text() + at).toStdString();
    for (const QCheckBox* check : dialog.findChildren<QCheckBox*>())
        EXPECT_LE(check->sizeHint().width(), check->width()) << (check->text() + at).toStdString();
}

TEST_F(ScanRangesTest, aBadRangeIsRefusedWithABoxNamingItAndIsNotListed)
{
    // Each case gives the text typed, whether the directed box is ticked, and the exact box text
    // expected.
    const struct {
        const char* typed;
        bool directed;
        const char* text;
    } cases[] = {
        {"10.20.0.0/33", false, "range 10.20.0.0/33: the prefix length is from 1 to 32"},
        {"10.20.0.5/22", false, "range 10.20.0.5/22: 10.20.0.5 is no network address of a /22 (that is 10.20.0.0)"},
        {"10.30.1.50-10.30.1.10", false, "range 10.30.1.50-10.30.1.10: the first address comes after the last"},
        {"10.30.1.0-10.30.1.50", false, "range 10.30.1.0-10.30.1.50: 10.30.1.0 is a network or broadcast address, not a host"},
        {"10.30.1.10-10.30.1.255", false, "range 10.30.1.10-10.30.1.255: 10.30.1.255 is a network or broadcast address, not a host"},
        {"clocks", false, "range clocks: not a range (a.b.c.d/n or first-last)"},
        {"10.30.1.10-10.30.1.50", true,
         "range 10.30.1.10-10.30.1.50: a directed broadcast needs a subnet of /30 or wider in a.b.c.d/n form"},
    };
    RunDialog([&](D& d) {
        for (const auto& c : cases) {
            // Cleared per case, so the size check counts only the box this Add raised.
            services_.boxes.boxes.clear();
            Add(d, c.typed, c.directed);
            // ASSERT stops at the first case that raises no box or more than one, before boxes[0]
            // is read.
            ASSERT_EQ(services_.boxes.boxes.size(), 1u) << c.typed;
            EXPECT_EQ(services_.boxes.boxes[0].text, c.text);
            EXPECT_EQ(services_.boxes.boxes[0].caption, "INVALID RANGE!");
            EXPECT_EQ(services_.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONERROR});
        }
        // No refused range is listed. This includes the last case, a valid host range refused only
        // because the directed box was ticked.
        EXPECT_TRUE(Rows(d).empty());
        PressOk(d);
    });
    EXPECT_TRUE(Kept().empty());
}

TEST_F(ScanRangesTest, aRangeLargerThanASlash16IsTakenOnlyWhenConfirmed)
{
    RunDialog([&](D& d) {
        // The scripted box answers IDCANCEL, so this first /8 is refused.
        services_.boxes.answers = {IDCANCEL};
        Add(d, "10.0.0.0/8");
        ASSERT_EQ(services_.boxes.boxes.size(), 1u);
        const ScriptedMessageBoxes::Box box = services_.boxes.boxes[0];
        EXPECT_EQ(box.caption, "LARGE RANGE!");
        // 16777214 is 2^24 - 2, the hosts of a /8.
        EXPECT_EQ(box.text, "range 10.0.0.0/8 holds 16777214 addresses, more than a /16.\n"
                            "Every scan would take about 8388 s to sweep it.\n\nScan it all the same?");
        EXPECT_EQ(box.flags, unsigned{MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2}) << "Cancel is the default";
        EXPECT_TRUE(Rows(d).empty());

        // 2^16 - 2 = 65534 is not more than a /16, so a /16 is the largest range taken without
        // asking.
        Add(d, "10.77.0.0/16");  // 65,534 addresses: no box
        Add(d, "10.0.0.0/8", true);  // one datagram, whatever the size: no box
        // Still one box: neither the /16 nor the directed /8 asked.
        EXPECT_EQ(services_.boxes.boxes.size(), 1u);
        services_.boxes.answers = {IDOK};
        Add(d, "10.0.0.0/8");
        EXPECT_EQ(services_.boxes.boxes.size(), 2u);
        // The directed /8 and the plain /8 are both listed, so the directed flag counts when
        // telling a repeat from a new range.
        EXPECT_EQ(Rows(d).size(), 3u);
        PressOk(d);
    });
    EXPECT_EQ(Kept(), (std::vector<std::string>{"10.77.0.0/16", "10.0.0.0/8 directed", "10.0.0.0/8"}))
        << "a confirmed range reads back without asking again";
}

TEST_F(ScanRangesTest, theMainWindowsScanAsksTheKeptRangesAtTheKeptPace)
{
    ScanSettings kept;
    std::string why;
    // The parser takes the saved text form. The " directed" suffix makes the second range directed
    // even though the flag passed is false, and `why` would receive the reason a text is refused.
    kept.ranges.push_back(*ParseScanRangeSetting("10.30.1.10-10.30.1.13", false, why));
    kept.ranges.push_back(*ParseScanRangeSetting("10.40.8.0/21 directed", false, why));
    kept.rate = 1000;
    ASSERT_TRUE(SaveScanSettings(kept));

    ScansSendNothing();
    std::vector<SentDatagram> sent;
    // Records each datagram sent through sendmsg and reports all its bytes as sent.
    services_.sockets.calls.sendmsg = [&](int, const msghdr* message, int) -> ssize_t {
        sent.push_back(DecodeSendmsg(message));
        return static_cast<ssize_t>(sent.back().bytes.size());
    };
    // A datagram sent through sendto is wrapped in a one-part msghdr with its destination. Both
    // send calls are then decoded alike into `sent`, in the order they were sent.
    services_.sockets.calls.sendto = [&](int, const void* data, size_t length, int, const sockaddr* to,
                                         socklen_t toLength) -> ssize_t {
        msghdr message{};
        iovec part{const_cast<void*>(data), length};
        message.msg_name = const_cast<sockaddr*>(to);
        message.msg_namelen = toLength;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        sent.push_back(DecodeSendmsg(&message));
        return static_cast<ssize_t>(length);
    };
    REReVurudovIva& w = InitialisedWindow();
    // Through the File menu: the dialog opens on the kept list; OK keeps it as it is.
    QAction* item = w.findChild<QMenuBar*>()->findChild<QAction*>(ControlName(REReVurudovIva::ID_FILE_SCAN_RANGES));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Scan &Ranges...");
    // The step checks that the dialog opened on both kept ranges, then presses OK, which saves the
    // list unchanged.
    services_.dialogs.steps.push_back([](QDialog& d) {
        EXPECT_EQ(d.findChild<QListWidget*>(ControlName(D::IDC_RANGE_LIST))->count(), 2);
        return PressOk(d);
    });
    item->trigger();
    ASSERT_EQ(services_.dialogs.dialogsRun.size(), 1u);

    w.OnButtonScan();
    ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning(); }, 10000));
    std::vector<std::string> to;
    for (const SentDatagram& d : sent)
        to.push_back(d.to);
    EXPECT_EQ(to, (std::vector<std::string>{"255.255.255.255:10004", "10.40.15.255:10004", "10.30.1.10:10004",
                                            "10.30.1.11:10004", "10.30.1.12:10004", "10.30.1.13:10004"}));
}

}  // namespace
