/*
 * Checks the main window built on the fixture's fake services: its controls' texts, enable states
 * and dialog-unit geometry, its icon and menus, the title taken from host addresses, the boxes for
 * failed host and zone reads, the timer's spinner and wake-up intervals, the message modes, exit,
 * and the keys and double-click on the device list. Most tests take InitialisedWindow, which runs
 * OnInitDialog once. Tests that vary the fake host or zone first call DestroyWindow, then change
 * services_, then build a new window, so each window reads the services as they stand when it
 * initialises. Boxes and dialog runs are recorded in services_, and the tests read them back from
 * there.
 */
#include "app/Log.h"
#include "monitor/CMonitorDlg.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/WindowTimer.h"
#include "protocol/Discovery.h"
#include "tests/app/MainWindowTestSupport.h"

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <map>

namespace {

using W = REReVurudovIva;

// One expected control: x, y, width and height are dialog units, which DialogUnits turns into
// pixels. The buttons loop checks enabled; the labels loop ignores it.
struct ControlCase {
    int id;
    const char* text;
    int x, y, width, height;
    bool enabled;
};

// Builds the std::string from the byte array's data and explicit size, so the result keeps every
// byte toLatin1 produced, including any embedded zero.
std::string Latin(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Items of a menu as "text=id", separators as "-".
std::vector<std::string> MenuItems(const QMenu* menu)
{
    // Each action gives one entry in menu order, so comparing whole vectors also checks the order
    // and the separators' places.
    std::vector<std::string> items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            items.push_back("-");
        else
            items.push_back(Latin(action->text()) + "=" + Latin(action->objectName()));
    }
    return items;
}

// The bounds of the pixels that differ from the bottom right one, the background.
QRect InkBounds(const QImage& image)
{
    // Compares every pixel with this one, so the image's bottom right corner must show the
    // background.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    // Starts as a null QRect and grows by union with each 1x1 rect that differs from the
    // background; it stays null when every pixel matches.
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

}  // namespace

class MainWindowTest : public MainWindowFixture {};

// The expected numbers are dialog units in the dialog font; each geometry is compared in pixels
// after du converts them, so a font change moves both sides together.
TEST_F(MainWindowTest, formHasItsControlsTextsEnableStatesAndDialogUnitGeometry)
{
    REReVurudovIva& w = InitialisedWindow();
    const DialogUnits du(DialogFont());
    // After initialisation only Scan is enabled; the other three buttons wait for a scan's result.
    const ControlCase buttons[] = {
        {W::IDC_SCAN, "Scan", 410, 87, 65, 14, true},
        {W::IDC_MANUFACTURING, "Manufacturing", 410, 70, 65, 14, false},
        {W::IDC_MONITOR, "Monitor", 410, 53, 65, 14, false},
        {W::IDC_NETCONFIGURE, "Network Configure", 410, 36, 65, 14, false},
    };
    for (const ControlCase& c : buttons) {
        auto* button = w.findChild<QPushButton*>(ControlName(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(Latin(button->text()), c.text);
        EXPECT_EQ(button->geometry(), du.Rect(c.x, c.y, c.width, c.height)) << c.id;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.id;
    }
    const ControlCase labels[] = {
        {W::IDC_STATUS, "Ready!", 4, 234, 472, 25, true},
        {W::IDC_PROGRESS, "", 4, 264, 472, 25, true},
        {W::IDC_SPINNER, "/", 453, 8, 14, 14, true},
        {W::IDC_LOG_SIZE, "Log:27 ", 399, 10, 52, 8, true},
    };
    for (const ControlCase& c : labels) {
        // The labels are found by control id through OwnControl, and their texts read through
        // LabelText, rather than by a widget type.
        const QWidget* label = OwnControl(w, c.id);
        ASSERT_NE(label, nullptr) << c.id;
        EXPECT_EQ(LabelText(w, c.id), c.text) << c.id;
        EXPECT_EQ(label->geometry(), du.Rect(c.x, c.y, c.width, c.height)) << c.id;
    }
    // The status label is the one label here that must be drawn with a frame.
    EXPECT_NE(w.findChild<QLabel*>(ControlName(W::IDC_STATUS))->frameShape(), QFrame::NoFrame);
    // The spinner label is grabbed as an image so the test measures where its character is
    // actually drawn, not only the label's geometry.
    const QRect ink = InkBounds(OwnControl(w, W::IDC_SPINNER)->grab().toImage());
    const QSize box = du.Rect(453, 8, 14, 14).size();
    // Compares the blank columns on either side of the glyph: for a 21-pixel box with ink in
    // columns 8 to 12, the left gap is 8 and the right gap is 20 - 12 = 8, so the difference 0
    // passes.
    EXPECT_LE(std::abs(ink.left() - (box.width() - 1 - ink.right())), 1) << "the spinner's character is centred";
    EXPECT_LT(ink.top(), box.height() / 4) << "at the top of its box";

    // The device list is a Log widget; its threshold, auto-select and tab stops are set when the
    // form is built.
    auto* list = w.findChild<Log*>(ControlName(W::IDC_DEVICE_LIST));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->geometry(), du.Rect(4, 25, 397, 203));
    EXPECT_EQ(list->Threshold(), 1);
    EXPECT_TRUE(list->AutoSelect());
    // Tab stops are converted with the list's own font, not the dialog font, so the expected
    // pixels follow whichever font the list uses.
    const DialogUnits listUnits(list->font());
    std::vector<int> stops;
    for (int d : {4, 64, 144, 220, 272, 340})
        stops.push_back(listUnits.X(d));
    EXPECT_EQ(list->TabStopPixels(), stops);

    // Each heading, named heading0 to heading5, sits at the dialog-unit x shown and at y 10 in the
    // dialog font; only its top left corner is checked.
    const std::pair<const char*, int> headings[] = {{"Product Type", 5},  {"IP Address", 69},  {"MAC Address", 148},
                                                    {"Serial Number", 223}, {"Device Name", 276}, {"Firmware", 345}};
    for (size_t i = 0; i < std::size(headings); ++i) {
        auto* heading = w.findChild<QLabel*>(QStringLiteral("heading%1").arg(i));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(Latin(heading->text()), headings[i].first);
        EXPECT_EQ(heading->geometry().topLeft(), QPoint(du.X(headings[i].second), du.Y(10)));
    }
    std::vector<QRect> frames;
    // findChildren also returns group boxes inside the dialogs the window owns, which are their
    // own top-level windows, so only boxes whose window() is this one are kept.
    for (const QGroupBox* box : w.findChildren<QGroupBox*>()) {
        if (box->window() == &w)  // not those of the dialogs the window owns
            frames.push_back(box->geometry());
    }
    EXPECT_EQ(frames, (std::vector<QRect>{du.Rect(4, 0, 476, 26), du.Rect(405, 26, 75, 81)}));

    // The menu bar's height is measured, not assumed, and it is then added to every vertical
    // position below.
    const QMenuBar* menu = w.findChild<QMenuBar*>(ControlName(W::IDR_MENU));
    const int menuHeight = menu->height();
    EXPECT_GT(menuHeight, QFontMetrics(menu->font()).height()) << "the menu bar has room for its titles";
    // The client area is 484 by 297 dialog units; the window is taller by the menu bar's height.
    EXPECT_EQ(w.size(), QSize(du.X(484), menuHeight + du.Y(297)));
    // mapTo gives the list's position relative to the window, so the menu bar's height shows in
    // its y offset.
    EXPECT_EQ(w.findChild<Log*>(ControlName(W::IDC_DEVICE_LIST))->mapTo(&w, QPoint(0, 0)),
              QPoint(du.X(4), menuHeight + du.Y(25)));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
}

// Every size listed must be among the icon's own sizes, so Qt does not produce it by scaling
// another.
TEST_F(MainWindowTest, iconHasEveryInstalledSizeDrawnFromTheDesktopPicture)
{
    const QIcon icon = InitialisedWindow().windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(sizes.contains(QSize(size, size)));
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Pixel (0, 0) must be fully transparent and the centre pixel fully opaque, at every size.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the tile's rounded corner is transparent";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "the clock face is opaque";
    }
}

// Window() is enough here: the menus exist before OnInitDialog runs.
TEST_F(MainWindowTest, menuHoldsEveryItemWithItsIdAndNoCheckMarks)
{
    REReVurudovIva& w = Window();
    const QMenuBar* bar = w.findChild<QMenuBar*>(ControlName(W::IDR_MENU));
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> items;
    for (const QAction* top : bar->actions()) {
        titles.push_back(Latin(top->text()));
        items.push_back(MenuItems(top->menu()));
        // No menu item is checkable, including the two message-mode items, so the current mode
        // shows on no item.
        for (const QAction* action : top->menu()->actions())
            EXPECT_FALSE(action->isCheckable());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "Message", "&Help"}));
    // Each entry is the item's text and then its object name, which holds the id.
    EXPECT_EQ(items[0], (std::vector<std::string>{"&Scan=id32774", "Scan &Ranges...=id32791", "Fleet View...=id32790", "-", "E&xit=id32773"}));
    EXPECT_EQ(items[1], (std::vector<std::string>{"Friendy=id32777", "Verbose=id32778"}));
    EXPECT_EQ(items[2], (std::vector<std::string>{"&www.velorand.example=id32775", "-", "&About=id32776"}));

    // The system menu is found by its object name, not by a control id.
    const QMenu* system = w.findChild<QMenu*>(QStringLiteral("systemMenu"));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(MenuItems(system), (std::vector<std::string>{"-", "&About QV POE Display Utility...=id16"}));
}

// Every case builds a new window on a freshly reset fake host and reads the address from its
// title.
TEST_F(MainWindowTest, titleNamesTheLastInterfaceAddressElseTheLastResolvedOne)
{
    struct Case {
        const char* expected;
        std::vector<NetInterface> interfaces;
        std::vector<uint32_t> resolved;
        bool failInterfaces;
        bool failName;
        bool asksName;  // the host name is looked up only when no interface gives an address
    };
    // The rows show the rule. An interface address is taken when an interface gives one: the last
    // one whose flag is true, as in rows one to three. Only when no interface gives one, or
    // listing them fails as in the last row, is the host name resolved, and then the last resolved
    // address outside 127.x is used. If every resolved address is in 127.x, or none resolves, the
    // title shows 0.0.0.0.
    const Case cases[] = {
        // A laptop, wired and wireless, whose host name resolves to 127.0.1.1 only.
        {"10.0.0.7", {{"eth0", 0xC0A80105u, true}, {"wlan0", 0x0A000007u, true}}, {0x7F000101u}, false, false, false},
        {"10.0.0.7", {{"eth0", 0xC0A80105u, true}, {"wlan0", 0x0A000007u, true}}, {}, false, true, false},
        {"192.168.1.5", {{"eth0", 0xC0A80105u, true}, {"tun0", 0x7F000002u, false}}, {}, false, false, false},
        {"0.0.0.0", {}, {0x7F000001u, 0x7F000101u}, false, false, true},
        {"0.0.0.0", {}, {}, false, false, true},
        {"192.168.1.5", {}, {0x0A010101u, 0x7F000001u, 0xC0A80105u, 0x7F000001u}, false, false, true},
        {"10.1.1.1", {{"eth0", 0xC0A80105u, true}}, {0x0A010101u}, true, false, true},
    };
    // Group 1 captures whatever stands between "IP:" and the two blanks before the next field, so
    // an address of any length matches; the creation stamp only has to have the shape of a date
    // and a time.
    const QRegularExpression pattern(QStringLiteral(
        "^Velorand POE Clock Utility V1\\.2\\.3\\.21  Created [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
        "[0-9]{2}:[0-9]{2}:[0-9]{2}   IP:(.*)  Full!   !AnyThing Goes!$"));
    for (const Case& c : cases) {
        // The old window is destroyed before services_ changes, so the new window's OnInitDialog
        // is the only one that reads them.
        DestroyWindow();
        services_.host = FakeHostInfo{};
        services_.host.interfaces = c.interfaces;
        services_.host.addresses = c.resolved;
        services_.host.failInterfaces = c.failInterfaces;
        services_.host.failName = c.failName;
        REReVurudovIva& w = InitialisedWindow();
        const QRegularExpressionMatch match = pattern.match(w.windowTitle());
        ASSERT_TRUE(match.hasMatch()) << Latin(w.windowTitle());
        EXPECT_EQ(Latin(match.captured(1)), c.expected) << c.expected;
        // lookedUp records each name lookup, so it is empty exactly when the case expects no
        // lookup.
        EXPECT_EQ(services_.host.lookedUp.empty(), !c.asksName) << c.expected;
        // Each start of the host services must be matched by an end, even on the paths that fail.
        EXPECT_EQ(services_.host.starts, services_.host.ends);
        EXPECT_TRUE(services_.boxes.boxes.empty());
    }
}

// Each case makes exactly one host step fail and checks the box, the default title, the timer and
// the untouched time zone.
TEST_F(MainWindowTest, failedHostStepsBoxLeaveTheTitleAndStillStartTheTimer)
{
    struct Case {
        // A pointer to a bool member of FakeHostInfo, so each case sets a different failure flag
        // on the same fake host.
        bool FakeHostInfo::*failure;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {&FakeHostInfo::failStart, "WSAStartup()> Failed!", "WSA STARTUP FAILED"},
        {&FakeHostInfo::failName, "<gethostname()> Failed!", "GET HOST NAME FAILED"},
        {&FakeHostInfo::failLookup, "<gethostbyname()> Failed!", "GET HOST BY NAME FAILED"},
    };
    for (const Case& c : cases) {
        DestroyWindow();
        services_.boxes.boxes.clear();
        services_.host = FakeHostInfo{};
        // Clearing the interfaces forces the name lookup path, so the name and lookup failures can
        // happen at all.
        services_.host.interfaces.clear();  // no interface address: the host name is asked
        services_.host.*c.failure = true;
        REReVurudovIva& w = Window();
        // OnInitDialog returns false when a host step fails, and its error box must be the only
        // box it shows.
        EXPECT_FALSE(w.OnInitDialog());
        ASSERT_EQ(services_.boxes.boxes.size(), 1u) << c.text;
        EXPECT_EQ(services_.boxes.boxes[0].text, c.text);
        EXPECT_EQ(services_.boxes.boxes[0].caption, c.caption);
        EXPECT_EQ(services_.boxes.boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(services_.boxes.boxes[0].owner, &w);
        EXPECT_EQ(Latin(w.windowTitle()), "QV POE Clock Utility");
        // The timer still runs after the failure, because a later scan needs its ticks to count
        // down and end.
        EXPECT_TRUE(w.MainTimer().IsActive()) << "a later scan must end";
        EXPECT_EQ(w.HostTimeZone, TimeZoneRecord{});
        EXPECT_EQ(Status(), "");
        // The box text is not written to the log, and no status line precedes the failure, so the
        // log file is never created.
        EXPECT_FALSE(std::filesystem::exists("QVPcUtility.Log")) << "boxes are not logged";
    }
    // The box shows its tag in the Verbose mode, which initialisation has not reset yet.
    DestroyWindow();
    services_.boxes.boxes.clear();
    services_.host = FakeHostInfo{};
    services_.host.interfaces.clear();
    services_.host.failName = true;
    // Setting Verbose before OnInitDialog makes the failure box carry the method tag, since the
    // mode is reset to Friendly only later in a successful initialisation.
    Window().MessageMode = Verbose;
    Window().OnInitDialog();
    EXPECT_EQ(services_.boxes.boxes.at(0).text, "<REReVurudovIva::OnInitDialog()> <gethostname()> Failed!");
}

// A successful OnInitDialog reports Ready!, resets the mode, starts the timer with id 1 and leaves
// the manufacturing run idle.
TEST_F(MainWindowTest, initialisationReportsReadyAndStartsTheTimer)
{
    REReVurudovIva& w = Window();
    w.MessageMode = Verbose;
    ASSERT_TRUE(w.OnInitDialog());
    // The tag shows because Ready! is reported while the mode is still Verbose; the mode is reset
    // to Friendly afterwards.
    EXPECT_EQ(Status(), "<REReVurudovIva::OnInitDialog()> Ready!") << "reported before the mode is reset";
    EXPECT_EQ(w.MessageMode, Friendly);
    // Each log line begins with the fake clock's time, then the reported text, tag included.
    EXPECT_EQ(LogContents(), "2015/04/21 12:00:00 <REReVurudovIva::OnInitDialog()> Ready!\n");
    EXPECT_TRUE(w.MainTimer().IsActive());
    EXPECT_EQ(w.MainTimer().Id(), 1);
    // The spinner's countdown starts at 7, the number of ticks between its steps.
    EXPECT_EQ(w.SpinnerCountdown, 7);
    EXPECT_EQ(w.Manufacturing().step, ManufactureStep::Idle);
    EXPECT_EQ(w.Manufacturing().countdown, 0);
    EXPECT_EQ(w.SelectedDevice.IPAddr, "");
    EXPECT_EQ(w.HostAddress, 0x0A4D0001u);
    EXPECT_TRUE(services_.boxes.boxes.empty());
}

TEST_F(MainWindowTest, spinnerTurnsOneStepPerSevenTicks)
{
    REReVurudovIva& w = InitialisedWindow();
    std::string shown;
    // Twenty-eight ticks give four spinner steps, and the label is sampled only at every seventh
    // tick, just after each step.
    for (int tick = 1; tick <= 28; ++tick) {
        w.OnTimer(W::kMainTimerId);
        if (tick % 7 == 0)
            shown += LabelText(w, W::IDC_SPINNER);
    }
    // Starting from the "/" shown after initialisation, the steps run "-", "\", "|" and "/", back
    // to the start.
    EXPECT_EQ(shown, "-\\|/");
    EXPECT_TRUE(w.MainTimer().IsActive()) << "each tick starts the timer again";

    // A tick with another id neither steps the spinner nor moves its countdown, so six main ticks
    // leave "/" and the seventh shows "-".
    w.OnTimer(2);  // another id: no step
    for (int tick = 0; tick < 6; ++tick)
        w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(LabelText(w, W::IDC_SPINNER), "/");
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(LabelText(w, W::IDC_SPINNER), "-");
}

// The timer sleeps for as many 10 ms periods as are left before the spinner's next step, but
// counts only one tick per period when a countdown is running.
TEST_F(MainWindowTest, idleTimerWakesOnlyForTheSpinnerAndEveryCountedTickIsOnePeriod)
{
    REReVurudovIva& w = InitialisedWindow();
    w.OnTimer(W::kMainTimerId);
    EXPECT_EQ(w.SpinnerCountdown, 6);
    // After one tick the countdown is 6, and 6 ticks of 10 ms give the 60 ms interval.
    EXPECT_EQ(w.MainTimer().IntervalMs(), 60) << "armed for the six ticks up to the spinner's step";
    w.OnTimerFired(W::kMainTimerId);
    // When the timer fires after its long interval, all the ticks it slept through run at once, so
    // the spinner steps.
    EXPECT_EQ(LabelText(w, W::IDC_SPINNER), "-") << "the six ticks ran when the timer fired";
    EXPECT_EQ(w.MainTimer().IntervalMs(), 70);

    // A countdown started while the timer slept for seven ticks (a manufacturing step's wait).
    ManufactureRun& run = w.Manufacturing();
    run.step = ManufactureStep::AwaitConnect;
    run.countdown = 100;
    // A firing counts one tick only, even though the timer had been set for seven, so the
    // manufacturing countdown goes from 100 to 99.
    w.OnTimerFired(W::kMainTimerId);
    EXPECT_EQ(run.countdown, 99) << "one period, one counted tick";
    EXPECT_EQ(w.MainTimer().IntervalMs(), 10);
    w.OnTimerFired(W::kMainTimerId);
    EXPECT_EQ(run.countdown, 98);

    run.step = ManufactureStep::Idle;
    run.countdown = 0;
    w.OnTimerFired(W::kMainTimerId);
    EXPECT_GT(w.MainTimer().IntervalMs(), 10) << "idle again";
    // Scans go through the fake loopback interface and send nothing, so OnButtonScan can run
    // without network traffic.
    ScansSendNothing();
    w.OnButtonScan();
    EXPECT_TRUE(w.MainTimer().IsActive());
    EXPECT_EQ(w.MainTimer().IntervalMs(), 10) << "a scan re-arms the timer the moment it starts";
}

// The Verbose and Friendly actions switch the mode; in Verbose mode every report keeps its tag.
TEST_F(MainWindowTest, messageModesShowTheTagOnlyWhenVerbose)
{
    REReVurudovIva& w = InitialisedWindow();
    QAction* verbose = w.findChild<QAction*>(ControlName(W::ID_MESSAGE_VERBOSE));
    QAction* friendly = w.findChild<QAction*>(ControlName(W::ID_MESSAGE_FRIENDLY));
    verbose->trigger();
    w.ReportStatus("<REReVurudovIva::OnButtonScan()> ", "Scanning For Devices!");
    EXPECT_EQ(Status(), "<REReVurudovIva::OnButtonScan()> Scanning For Devices!");
    w.ReportProgress("<X::Y()> ", "step");
    EXPECT_EQ(Progress(), "<X::Y()> step");
    // Boxes follow the same rule, but their texts are never written to the log, as the expected
    // LogLines show.
    w.ReportBox("<X::Y()> ", "Boxed!", "CAPTION", MB_OK | MB_ICONINFORMATION);
    friendly->trigger();
    w.ReportStatus("<REReVurudovIva::OnButtonScan()> ", "Scanning For Devices!");
    EXPECT_EQ(Status(), "Scanning For Devices!");
    w.ReportProgress("<X::Y()> ", "step");
    EXPECT_EQ(Progress(), "step");
    w.ReportBox("<X::Y()> ", "Boxed!", "CAPTION", MB_OK | MB_ICONINFORMATION);

    // The first line is initialisation's Ready!; the status and the progress reports are logged in
    // the form each one showed.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Ready!", "<REReVurudovIva::OnButtonScan()> Scanning For Devices!",
                                                    "<X::Y()> step", "Scanning For Devices!", "step"}));
    ASSERT_EQ(services_.boxes.boxes.size(), 2u);
    EXPECT_EQ(services_.boxes.boxes[0].text, "<X::Y()> Boxed!");
    EXPECT_EQ(services_.boxes.boxes[1].text, "Boxed!");
    EXPECT_EQ(services_.boxes.boxes[1].caption, "CAPTION");
    EXPECT_EQ(services_.boxes.boxes[1].flags, MB_OK | MB_ICONINFORMATION);
}

TEST_F(MainWindowTest, hostZoneRulesBecomeDstRules)
{
    // Builds a CalendarTime from the five fields a rule sets; every other field keeps its default
    // value.
    auto rule = [](int month, int weekday, int day, int hour, int year) {
        CalendarTime t;
        t.Month = month;
        t.Weekday = weekday;
        t.Day = day;
        t.Hour = hour;
        t.Year = year;
        return t;
    };
    {
        // The default fake zone is five hours west, with one hour of daylight saving.
        REReVurudovIva& w = InitialisedWindow();  // New York
        EXPECT_EQ(w.HostTimeZone.ZoneSeconds, 18000);
        EXPECT_EQ(w.HostTimeZone.DstBiasSeconds, 3600);
        CalendarTime begin = rule(3, 0, 8, 2, 2015);
        // DstBegin keeps the current local time's YearDay and DstFlag, whereas DstEnd leaves them
        // at their defaults, as the comparison below shows.
        begin.YearDay = services_.clock.local.YearDay;  // the rest of the current local time
        begin.DstFlag = services_.clock.local.DstFlag;
        EXPECT_EQ(w.HostTimeZone.DstBegin, begin);
        EXPECT_EQ(w.HostTimeZone.DstEnd, rule(11, 0, 1, 2, 2015));
        // The day of a week-based rule must fall in its week: day 8 gives (8 - 1) / 7 + 1 = 2, the
        // second week.
        EXPECT_EQ((w.HostTimeZone.DstBegin.Day - 1) / 7 + 1, 2);
        EXPECT_TRUE(services_.boxes.boxes.empty());
    }
    {
        // Last Sunday of March at 01:00 (week 5), a rule with week 0, an east zone.
        DestroyWindow();
        services_.zone.zoneSeconds = -3600;
        // Week 5 means the last such weekday of the month, which the test expects on the 29th of
        // March of the clock's year.
        services_.zone.daylight = ZoneTransition{3, 5, 0, 1, 0, 0};
        services_.zone.standard = ZoneTransition{10, 0, 6, 3, 30, 15};
        REReVurudovIva& w = InitialisedWindow();
        EXPECT_EQ(w.HostTimeZone.ZoneSeconds, -3600);
        EXPECT_EQ(w.HostTimeZone.DstBegin.Day, 29);
        // The rule with week 0 is expected to end on day 7, with the standard transition's minutes
        // and seconds kept.
        CalendarTime end = rule(10, 6, 7, 3, 2015);
        end.Minute = 30;
        end.Second = 15;
        EXPECT_EQ(w.HostTimeZone.DstEnd, end);
    }
    {
        DestroyWindow();
        // The fake zone is reset first, so only the fields set below differ from the defaults.
        services_.zone = FakeZoneRules{};
        services_.zone.zoneSeconds = -19800;
        services_.zone.dstBiasSeconds = 0;
        services_.zone.hasRules = false;
        REReVurudovIva& w = InitialisedWindow();
        // Without rules, both DST dates stay default-constructed, and the zone and bias are copied
        // as they are.
        EXPECT_EQ(w.HostTimeZone, (TimeZoneRecord{-19800, 0, CalendarTime{}, CalendarTime{}}));
    }
}

// Each failed read shows its own error box and leaves its value at 0, and initialisation still
// succeeds.
TEST_F(MainWindowTest, failingZoneReadsAreBoxedAndLeaveZero)
{
    services_.zone.failZone = true;
    services_.zone.failBias = true;
    REReVurudovIva& w = InitialisedWindow();
    EXPECT_EQ(w.HostTimeZone.ZoneSeconds, 0);
    EXPECT_EQ(w.HostTimeZone.DstBiasSeconds, 0);
    // The rules are read after the failed zone and bias reads, so DstBegin still gets its month.
    EXPECT_EQ(w.HostTimeZone.DstBegin.Month, 3) << "the rules are still read";
    ASSERT_EQ(services_.boxes.boxes.size(), 2u);
    EXPECT_EQ(services_.boxes.boxes[0].text, "_get_timezone() FAILED!");
    EXPECT_EQ(services_.boxes.boxes[0].caption, "_get_timezone() FAILED!");
    EXPECT_EQ(services_.boxes.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(services_.boxes.boxes[1].text, "_get_dstbias() FAILED!");
    EXPECT_EQ(services_.boxes.boxes[1].caption, "_get_dstbias() FAILED!");
    // Unlike the host boxes, these failures also reach the log, after initialisation's Ready!.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Ready!", "_get_timezone() FAILED!", "_get_dstbias() FAILED!"}));
    EXPECT_TRUE(w.MainTimer().IsActive());
}

TEST_F(MainWindowTest, exitEndsTheProcessWithCodeZeroAndKeepsTheLog)
{
    REReVurudovIva& w = InitialisedWindow();
    w.ReportStatus("<T::T()> ", "last words");
    w.findChild<QAction*>(ControlName(W::ID_FILE_EXIT))->trigger();
    // The fixture's exitProcess hook records the code rather than ending the test process.
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
    // Nothing is held in a buffer: the line is in the file while the window still lives.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Ready!", "last words"}));
}

// ---- keys of the main window

namespace {

// The window shown and active, with one clock in its list (row 0 selected) and the controls
// a finished scan leaves; the device list has the focus.
QListWidget* ShowWithClockRow(REReVurudovIva& w)
{
    // One clock record, whose product type makes the row a clock.
    DeviceRecord clock;
    clock.PacketType = "Response";
    clock.ProductName = "ZEVuzUradaz";
    clock.ProductType = kClockProductType;
    clock.MacAddr = "02:4D:01:00:00:01";
    clock.SerialNum = "001000001";
    clock.IPAddr = "10.77.0.11";
    clock.CMDPort = "30998";
    // The timer is stopped first so no tick can change the list or the controls while the test
    // sends keys.
    w.MainTimer().Stop();
    w.AddDevice(clock);
    w.FillDeviceRows();
    w.DeviceListBox().SelectRow(0);
    w.EnableScanControls();
    w.show();
    // The window is shown and made active so QTest's key events reach the focused list.
    QApplication::setActiveWindow(&w);
    QListWidget* list = &w.DeviceListBox();
    list->setFocus(Qt::OtherFocusReason);
    return list;
}

// A double-click on the row as a mouse makes it: press, release, double-click, release.
void DoubleClickRow(QListWidget* list, int row)
{
    // The row's centre in viewport coordinates, where mouse events for a list view are delivered.
    const QPoint centre = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace

// None of these keys or clicks may close the window, run a dialog or show a box.
TEST_F(MainWindowTest, keysThatOpenNothingLeaveTheWindowOpenAndItsCloseBoxStillEndsIt)
{
    REReVurudovIva& w = InitialisedWindow();
    QListWidget* list = ShowWithClockRow(w);
    ASSERT_TRUE(list->hasFocus());
    // Checks all three conditions after each step, naming the step in any failure.
    const auto stillOpen = [&](const char* what) {
        EXPECT_TRUE(w.isVisible()) << what;
        EXPECT_TRUE(services_.dialogs.dialogsRun.empty()) << what;
        EXPECT_TRUE(services_.boxes.boxes.empty()) << what;
    };

    // Escape would close a plain dialog; here the window stays open, whether the list or a button
    // has the focus.
    QTest::keyClick(list, Qt::Key_Escape);
    stillOpen("Escape on a selected row");
    QTest::keyClick(w.findChild<QPushButton*>(ControlName(W::IDC_SCAN)), Qt::Key_Escape);
    stillOpen("Escape sent to a button");

    // Row -1 clears the selection while the row stays in the list.
    w.DeviceListBox().SelectRow(-1);
    QTest::keyClick(list, Qt::Key_Return);
    stillOpen("Enter with no row selected");

    // ResetContent empties the list, so Enter has no row at all to act on.
    w.DeviceListBox().ResetContent();
    QTest::keyClick(list, Qt::Key_Return);
    stillOpen("Enter on an empty list");

    // While the Monitor button is disabled (during a scan) neither Enter nor a double-click
    // opens the monitor.
    w.FillDeviceRows();
    // The row is filled and selected again, so only the disabled Monitor button stands in the way.
    w.DeviceListBox().SelectRow(0);
    w.DisableScanControls();
    // Keypad Enter is Key_Enter with the keypad modifier, which differs from Return.
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    DoubleClickRow(list, 0);
    stillOpen("Enter and double-click with the Monitor button disabled");

    // The close box still ends it.
    EXPECT_TRUE(w.close());
    // close() returned true and hid the window, so the window's own close path still ends it.
    EXPECT_FALSE(w.isVisible());
}

// Return, keypad Enter and a double-click each run the monitor dialog for the selected clock, as
// the Monitor button would.
TEST_F(MainWindowTest, enterOnASelectedRowAndADoubleClickOpenTheMonitorAsItsButtonDoes)
{
    REReVurudovIva& w = InitialisedWindow();
    QListWidget* list = ShowWithClockRow(w);
    // The dialog run must be the window's own MonitorDialog instance, compared by its address.
    const std::vector<QDialog*> monitor{&w.MonitorDialog()};

    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(services_.dialogs.dialogsRun, monitor);
    EXPECT_EQ(w.SelectedDevice.IPAddr, "10.77.0.11");
    EXPECT_TRUE(w.isVisible());

    // The second key adds a second run to the record, so the dialog can open again after it has
    // closed.
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(services_.dialogs.dialogsRun.size(), 2u);
    EXPECT_TRUE(w.isVisible());

    services_.dialogs.dialogsRun.clear();
    DoubleClickRow(list, 0);
    EXPECT_EQ(services_.dialogs.dialogsRun, monitor);
    EXPECT_TRUE(w.isVisible());
    // Opening the monitor also reports that the selected device is a clock.
    EXPECT_EQ(Status(), "Device Is QV POE Clock!");

    // A push button with the focus takes Enter itself.
    services_.dialogs.dialogsRun.clear();
    QPushButton* netConfigure = w.findChild<QPushButton*>(ControlName(W::IDC_NETCONFIGURE));
    netConfigure->setFocus(Qt::OtherFocusReason);
    // A push button with the focus handles Enter itself, running the configuration dialog instead
    // of the monitor.
    QTest::keyClick(netConfigure, Qt::Key_Return);
    EXPECT_EQ(services_.dialogs.dialogsRun, std::vector<QDialog*>{&w.ConfigDialog()});
    EXPECT_TRUE(w.isVisible());
}
