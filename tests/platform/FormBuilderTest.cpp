/*
 * Tests FormBuilder, which creates child controls on a form at positions given in dialog units,
 * names each by its id, and registers it in FormControls for lookup by id and type. It also tests
 * the style defaults for labels, edits and buttons, and the order of steps around a ModalDialog
 * run through ScriptedDialogRunner instead of a real modal loop. The fixture gives the form the
 * dialog font before anything is built, because DialogUnits converts from a font and the expected
 * rectangles are computed from form_.font().
 */
#include "platform/widgets/FormBuilder.h"

#include "platform/widgets/ControlName.h"
#include "platform/widgets/ModalDialog.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FormBuilderTest : public ::testing::Test {
protected:
    FormBuilderTest() { form_.setFont(DialogFont()); }

    QWidget form_;
    FormControls controls_;
};

// Each control with an id must get the geometry du.Rect gives, the name ControlName(id), and be
// found under that id. A label without an id gets no name and is not registered, and Get<T>
// returns null when the control under an id has another type.
TEST_F(FormBuilderTest, eachControlIsPlacedNamedAndFoundByItsIdAndLiesAboveAndTabsAfterThoseBefore)
{
    FormBuilder form(form_, controls_);
    const DialogUnits du(form_.font());
    QGroupBox* group = form.Group(10, "Frame", {4, 4, 200, 100});
    QLabel* label = form.Label("Name:", {8, 14, 30, 8});
    QLineEdit* edit = form.Edit(11, {40, 12, 60, 12});
    QPushButton* button = form.Button(12, "OK", {8, 30, 50, 14});
    QCheckBox* check = form.Check(13, "Every", {8, 50, 50, 10});
    QRadioButton* radio = form.Radio(14, "On", {8, 64, 50, 10});
    QLineEdit* own = form.Add(15, new QLineEdit(&form_), {8, 80, 60, 12});

    const struct {
        int id;
        QWidget* control;
        QRect at;
    } placed[] = {{10, group, du.Rect(4, 4, 200, 100)},  {11, edit, du.Rect(40, 12, 60, 12)},
                  {12, button, du.Rect(8, 30, 50, 14)},  {13, check, du.Rect(8, 50, 50, 10)},
                  {14, radio, du.Rect(8, 64, 50, 10)},   {15, own, du.Rect(8, 80, 60, 12)}};
    for (const auto& p : placed) {
        EXPECT_EQ(p.control->objectName(), ControlName(p.id));
        EXPECT_EQ(p.control->geometry(), p.at) << p.id;
        EXPECT_EQ(controls_.Control(p.id), p.control) << p.id;
    }
    EXPECT_EQ(label->geometry(), du.Rect(8, 14, 30, 8));
    EXPECT_TRUE(label->objectName().isEmpty()) << "id 0 names nothing";
    EXPECT_EQ(controls_.Control(0), nullptr);
    EXPECT_EQ(controls_.Control(16), nullptr);
    EXPECT_EQ(controls_.Get<QPushButton>(12), button);
    EXPECT_EQ(controls_.Get<QPushButton>(11), nullptr) << "an edit is no button";

    // childAt considers only visible children, so the form is shown. The button lies inside the
    // earlier group, so finding the button there shows that later controls are stacked above.
    form_.show();
    // The group made first lies below the controls inside it.
    EXPECT_EQ(form_.childAt(button->geometry().center()), button);
    std::vector<QWidget*> tabOrder;
    // Walks the focus chain from the edit and keeps only the widgets that take tab focus. The
    // group and the label do not, so five steps give the expected order.
    for (QWidget* w = edit; tabOrder.size() < 5; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder.push_back(w);
    }
    EXPECT_EQ(tabOrder, (std::vector<QWidget*>{edit, button, check, radio, own}));
}

TEST_F(FormBuilderTest, stylesCentreVerticallyUnlessTheyNameAVerticalAlignment)
{
    FormBuilder form(form_, controls_);
    const DuRect at{0, 0, 40, 12};
    QLabel* plain = form.Label("\xB0 C", at);
    EXPECT_EQ(plain->text(), QString(QChar(0xB0)) + QStringLiteral(" C")) << "texts are Latin-1";
    EXPECT_EQ(plain->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(plain->textFormat(), Qt::AutoText);
    EXPECT_FALSE(plain->wordWrap());
    // A style that names only a horizontal alignment still gets AlignVCenter added. A style that
    // names AlignTop keeps it.
    EXPECT_EQ(form.Label(":", at, {.align = Qt::AlignHCenter})->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    QLabel* status = form.Label(20, "", at, {.align = Qt::AlignLeft | Qt::AlignTop, .format = Qt::PlainText,
                                              .wordWrap = true});
    EXPECT_EQ(status->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->wordWrap());

    QLineEdit* typed = form.Edit(21, at);
    EXPECT_EQ(typed->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_FALSE(typed->isReadOnly());
    // Without maxLength, the edit keeps the limit of a freshly made QLineEdit.
    EXPECT_EQ(typed->maxLength(), QLineEdit().maxLength()) << "no limit given keeps the edit's own";
    QLineEdit* shown = form.Edit(22, at, {.align = Qt::AlignRight, .readOnly = true, .maxLength = 8});
    EXPECT_EQ(shown->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->maxLength(), 8);

    EXPECT_FALSE(form.Button(23, "Cancel", at)->isDefault());
    EXPECT_TRUE(form.Button(24, "OK", at, {.isDefault = true})->isDefault());
}

// Records the steps of its openings.
class RecordingDialog final : public ModalDialog {
public:
    explicit RecordingDialog(DialogRunner& runner) : ModalDialog(runner, nullptr) {}
    void OnInitDialog() override { steps.push_back("init"); }
    std::vector<std::string> steps;

protected:
    void OnEndDialog() override { steps.push_back("end"); }
};

TEST(ModalDialog, initialisesThenRunsAsCancelledUntilItEndsThenEndsWhateverTheResult)
{
    ScriptedDialogRunner runner;
    RecordingDialog dialog(runner);
    // Records whether the dialog's result is Rejected at the moment the runner runs it. The test
    // pushes one step before each DoModal.
    const auto recordRun = [&](QDialog& d) {
        dialog.steps.push_back(d.result() == QDialog::Rejected ? "run as cancelled" : "run as accepted");
    };
    // The first step accepts, so DoModal returns Accepted. The second does nothing, and the
    // Rejected it returns shows that the result was reset when the dialog opened.
    runner.steps.push_back([&](QDialog& d) {
        recordRun(d);
        d.accept();
        return d.result();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    // A second opening starts as cancelled again, so that closing the window cancels it.
    runner.steps.push_back([&](QDialog& d) {
        recordRun(d);
        return d.result();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_EQ(dialog.steps, (std::vector<std::string>{"init", "run as cancelled", "end", "init", "run as cancelled",
                                                      "end"}));
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
