// Every window and dialog walked as assistive technology walks it (QAccessible, which AT-SPI
// reads on Linux): each interactive control has a name, each picture a name, each edit the
// label that stands beside it as its label, and each window is a window.
#include "app/CConfigDlg.h"
#include "app/CMyAboutDlg.h"
#include "app/FleetView.h"
#include "app/FleetZoneDialog.h"
#include "app/ScanRangesDialog.h"
#include "monitor/CDate_Time.h"
#include "monitor/CDayLightSaving.h"
#include "monitor/CMonitorDlg.h"
#include "protocol/Report.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/monitor/FakeMainWindowLink.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QRegularExpression>

#include <string>
#include <vector>

namespace {

// Roles a user acts on: each needs a name.
bool IsInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

bool IsEdit(QAccessible::Role role)
{
    return role == QAccessible::EditableText || role == QAccessible::SpinBox;
}

// A picture, or a widget of its own drawing with nothing inside (a frame, a bare widget):
// it is read by its name, or not at all. A tool bar's separator, which Qt gives no role of
// its own, is no picture.
bool IsPicture(const QAccessibleInterface& node)
{
    const QAccessible::Role role = node.role();
    if (role == QAccessible::Graphic || role == QAccessible::Animation)
        return true;
    const bool bare = (role == QAccessible::Client || role == QAccessible::Border) && node.childCount() == 0;
    return bare && !node.object()->inherits("QToolBarSeparator");
}

QRect InWindow(const QWidget& widget)
{
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// The worded label that stands right before the edit on its row: its middle within the
// edit's height, its right edge at most the edit's height to the left of the edit.
const QLabel* LabelBeside(const QWidget& edit)
{
    static const QRegularExpression kWorded(QStringLiteral("[A-Za-z]"));
    const QRect at = InWindow(edit);
    const QLabel* beside = nullptr;
    for (const QLabel* label : edit.window()->findChildren<QLabel*>()) {
        if (label->window() != edit.window() || !label->isVisibleTo(edit.window()) || !label->text().contains(kWorded))
            continue;
        const QRect l = InWindow(*label);
        const int gap = at.left() - l.right();
        if (l.center().y() >= at.top() && l.center().y() <= at.bottom() && gap > 0 && gap <= at.height()
            && (beside == nullptr || l.right() > InWindow(*beside).right()))
            beside = label;
    }
    return beside;
}

// Whether the node, or the field it is part of (an ancestor below the window), has the label
// as its label.
bool LabelledBy(QAccessibleInterface* node, const QLabel& label)
{
    for (QAccessibleInterface* at = node; at != nullptr && at->parent() != nullptr; at = at->parent()) {
        if (at->role() == QAccessible::Window || at->role() == QAccessible::Dialog)
            break;
        for (const auto& [other, relation] : at->relations(QAccessible::Label)) {
            if (other != nullptr && other->object() == &label)
                return true;
        }
    }
    return false;
}

std::string Describe(const QAccessibleInterface& node)
{
    const QObject* object = node.object();
    std::string what = object != nullptr ? object->metaObject()->className() : "?";
    if (object != nullptr && !object->objectName().isEmpty())
        what += " " + object->objectName().toStdString();
    return what + " (role 0x" + QString::number(node.role(), 16).toStdString() + ")";
}

// Walks the tree under node; each fault found is a line. The items of lists and tables are
// their content, not controls, and are not walked.
void Walk(QAccessibleInterface* node, const std::string& path, std::vector<std::string>& faults)
{
    const std::string here = path + " > " + Describe(*node);
    const QString name = node->text(QAccessible::Name).trimmed();
    if ((IsInteractive(node->role()) || IsPicture(*node)) && name.isEmpty())
        faults.push_back(here + ": no name");
    if (IsEdit(node->role())) {
        if (const auto* edit = qobject_cast<const QWidget*>(node->object())) {
            const QLabel* label = LabelBeside(*edit);
            if (label != nullptr && !LabelledBy(node, *label))
                faults.push_back(here + ": label \"" + label->text().toStdString() + "\" beside it is not its label");
        }
    }
    const QAccessible::Role role = node->role();
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i))
            Walk(child, here, faults);
    }
}

// The faults of one window, shown as it is to the user; its own role must be a window's.
std::vector<std::string> FaultsOf(QWidget& window)
{
    window.show();
    std::vector<std::string> faults;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    if (root == nullptr)
        return {"no accessible interface"};
    if (root->role() != QAccessible::Window && root->role() != QAccessible::Dialog)
        faults.push_back(Describe(*root) + ": not a window");
    if (root->text(QAccessible::Name).trimmed().isEmpty())
        faults.push_back(Describe(*root) + ": no name");
    Walk(root, window.windowTitle().toStdString(), faults);
    return faults;
}

class AccessibilityTest : public MainWindowFixture {
protected:
    static int Mode() { return Friendly; }
};

TEST_F(AccessibilityTest, everyWindowAndDialogNamesItsControlsAndLinksItsLabels)
{
    using Faults = std::vector<std::string>;
    REReVurudovIva& main = InitialisedWindow();
    EXPECT_EQ(FaultsOf(main), Faults{}) << "main window";

    FakeMainWindowLink link;
    CMonitorDlg monitor(services_.services(), link);
    EXPECT_EQ(FaultsOf(monitor), Faults{}) << "monitor";
    CDate_Time dateTime(services_.services(), monitor);
    EXPECT_EQ(FaultsOf(dateTime), Faults{}) << "date and time";
    TimeZoneRecord zone;
    CDayLightSaving daylightSaving(services_.services(), nullptr, zone, &AccessibilityTest::Mode);
    EXPECT_EQ(FaultsOf(daylightSaving), Faults{}) << "daylight saving";
    monitor.reject();

    CConfigDlg configure(services_.services());
    EXPECT_EQ(FaultsOf(configure), Faults{}) << "network configure";
    ScanRangesDialog ranges(services_.services(), nullptr, &AccessibilityTest::Mode);
    ranges.OnInitDialog();
    EXPECT_EQ(FaultsOf(ranges), Faults{}) << "scan ranges";
    CMyAboutDlg about(services_.services());
    about.OnInitDialog();
    EXPECT_EQ(FaultsOf(about), Faults{}) << "about";

    FleetView fleet(services_.services(), link);
    EXPECT_EQ(FaultsOf(fleet), Faults{}) << "fleet view";
    FleetZoneDialog fleetZone(services_.services(), &fleet, &AccessibilityTest::Mode);
    EXPECT_EQ(FaultsOf(fleetZone), Faults{}) << "fleet zone";
}

}  // namespace
