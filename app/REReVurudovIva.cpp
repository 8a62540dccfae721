#include "app/REReVurudovIva.h"

#include "app/ClockIcon.h"
#include "app/FleetView.h"
#include "app/Log.h"
#include "app/MainWindowTags.h"
#include "platform/core/LogFile.h"
#include "app/SpinnerLabel.h"
#include "client/HostZone.h"
#include "monitor/CMonitorDlg.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/HostZoneRules.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/core/Text.h"
#include "platform/core/WindowTimer.h"
#include "protocol/ChangePacket.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/SocketErrors.h"
#include "protocol/TextParsers.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr const char* kProgramName = "Velorand POE Clock Utility";
constexpr const char* kAboutMenuText = "&About QV POE Display Utility...";  // string 101
constexpr size_t kTitleSize = 256;

// Dialog 102, in dialog units.
constexpr int kDialogWidthDu = 484;
constexpr int kDialogHeightDu = 297;

struct Heading {
    const char* text;
    int x;
};
constexpr Heading kHeadings[] = {{"Product Type", 5},  {"IP Address", 69},  {"MAC Address", 148},
                                 {"Serial Number", 223}, {"Device Name", 276}, {"Firmware", 345}};
constexpr int kHeadingY = 10;
constexpr int kHeadingHeight = 8;
constexpr int kHeadingsRight = 397;

// Tab stops of the device list, in dialog template units.
const std::vector<int> kDeviceListTabStops{4, 64, 144, 220, 272, 340};

}  // namespace

REReVurudovIva::REReVurudovIva(Services& services, QWidget* parent)
    : QDialog(parent),
      exitProcess([](int code) { std::_Exit(code); }),
      services_(services),
      logFile_(std::make_unique<LogFile>(services.clock)),
      scanner_(services.Core(), reports_, kMainWindowTags),
      manufacture_(services.Core(), reports_, kMainWindowTags),
      configDlg_(services, this),
      aboutDlg_(services, this),
      manufacturingStation_(ManufacturingStation())
{
    BuildForm();
    monitorDlg_ = std::make_unique<CMonitorDlg>(services, *this, this);
    BuildMenu();
    PlaceClientBelowMenu();
    mainTimer_ = new WindowTimer(kMainTimerId, [this](int id) { OnTimerFired(id); }, this);
    WireEngines();

    connect(scan_, &QPushButton::clicked, this, [this] { OnButtonScan(); });
    connect(netConfigure_, &QPushButton::clicked, this, [this] { OnClickedNetconfigure(); });
    connect(monitor_, &QPushButton::clicked, this, [this] { OnButtonMonitor(); });
    connect(manufacturing_, &QPushButton::clicked, this, [this] { OnManufacturing(); });
    connect(list_, &CHListBox::SelChange, this, [this] { OnSelchangeDeviceList(); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnDblclkDeviceList(); });
    const std::pair<int, void (REReVurudovIva::*)()> commands[] = {
        {ID_FILE_SCAN, &REReVurudovIva::OnButtonScan},     {ID_FILE_EXIT, &REReVurudovIva::OnExit},
        {ID_FILE_SCAN_RANGES, &REReVurudovIva::OnScanRanges},
        {ID_FILE_FLEET, &REReVurudovIva::OnFleetView},
        {ID_MESSAGE_FRIENDLY, &REReVurudovIva::OnFriendly}, {ID_MESSAGE_VERBOSE, &REReVurudovIva::OnVerbose},
        {ID_HELP_WEBSITE, &REReVurudovIva::OpenWebSite},    {ID_HELP_ABOUT, &REReVurudovIva::OnAbout},
    };
    for (const auto& [id, handler] : commands) {
        auto* action = menuBar_->findChild<QAction*>(ControlName(id));
        connect(action, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    }
}

REReVurudovIva::~REReVurudovIva()
{
    // A scan under way ends with its reports; none starts after it.
    scanPending_ = false;
    manufacture_.onScanAgain = nullptr;
    scanner_.Stop();
    scanner_.onEnded = nullptr;
    ClearDeviceList();
}

void REReVurudovIva::WireEngines()
{
    // The main timer counts the scan's ticks with the spinner's and the manufacturing test's.
    scanner_.SetOwnerTicks(true);
    scanner_.onRecord = [this](const DeviceRecord& record) { AddDevice(record); };
    scanner_.onEnded = [this](ScanState state) { ScanEnded(state); };
    manufacture_.onScanAgain = [this] {
        RearmForCountdown();
        OnButtonScan();
    };
}

void REReVurudovIva::BuildForm()
{
    setObjectName(ControlName(IDD));
    setWindowTitle(QString::fromLatin1(kInitialTitle));
    setFont(DialogFont());

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(ControlName(IDR_MENU));
    client_ = new QWidget(this);

    // Frames first, so that the controls lie above them.
    FormBuilder form(*client_, controls_);
    form.Group(0, "", {4, 0, 476, 26});
    form.Group(0, "", {405, 26, 75, 81});

    // Device data and reports are never taken for markup.
    constexpr LabelStyle kPlain{.format = Qt::PlainText};
    for (size_t i = 0; i < std::size(kHeadings); ++i) {
        const int right = i + 1 < std::size(kHeadings) ? kHeadings[i + 1].x : kHeadingsRight;
        QLabel* heading =
            form.Label(kHeadings[i].text, {kHeadings[i].x, kHeadingY, right - kHeadings[i].x, kHeadingHeight}, kPlain);
        heading->setObjectName(QStringLiteral("heading%1").arg(i));
    }

    list_ = form.Add(IDC_DEVICE_LIST, new Log(client_), {4, 25, 397, 203});
    list_->setFont(font());
    list_->setAccessibleName(QStringLiteral("Clocks found"));

    constexpr int kButtonX = 410;
    constexpr int kButtonWidth = 65;
    constexpr int kButtonHeight = 14;
    netConfigure_ = form.Button(IDC_NETCONFIGURE, "Network Configure", {kButtonX, 36, kButtonWidth, kButtonHeight});
    monitor_ = form.Button(IDC_MONITOR, "Monitor", {kButtonX, 53, kButtonWidth, kButtonHeight});
    manufacturing_ = form.Button(IDC_MANUFACTURING, "Manufacturing", {kButtonX, 70, kButtonWidth, kButtonHeight});
    scan_ = form.Button(IDC_SCAN, "Scan", {kButtonX, 87, kButtonWidth, kButtonHeight});
    netConfigure_->setEnabled(false);
    monitor_->setEnabled(false);

    constexpr LabelStyle kStatusLine{.align = Qt::AlignLeft | Qt::AlignTop, .format = Qt::PlainText, .wordWrap = true};
    status_ = form.Label(IDC_STATUS, "", {4, 234, 472, 25}, kStatusLine);
    progress_ = form.Label(IDC_PROGRESS, "", {4, 264, 472, 25}, kStatusLine);
    for (QLabel* line : {status_, progress_})
        line->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    spinner_ = form.Add(IDC_SPINNER, new SpinnerLabel('/', client_), {453, 8, 14, 14});
    spinner_->setAccessibleName(QStringLiteral("Activity"));
    logSize_ = form.Label(IDC_LOG_SIZE, "Log:", {399, 10, 52, 8}, kPlain);
}

void REReVurudovIva::PlaceClientBelowMenu()
{
    // As with a dialog template, the form's size is the client area below the menu.
    const DialogUnits du(font());
    const int menuHeight = menuBar_->sizeHint().height();
    const QSize clientSize(du.X(kDialogWidthDu), du.Y(kDialogHeightDu));
    menuBar_->setGeometry(0, 0, clientSize.width(), menuHeight);
    client_->setGeometry(0, menuHeight, clientSize.width(), clientSize.height());
    setFixedSize(clientSize.width(), menuHeight + clientSize.height());
}

void REReVurudovIva::BuildMenu()
{
    auto addItem = [this](QMenu* menu, int id, const char* text) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(ControlName(id));
        action->setData(id);
        return action;
    };
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    addItem(file, ID_FILE_SCAN, "&Scan");
    addItem(file, ID_FILE_SCAN_RANGES, "Scan &Ranges...");
    addItem(file, ID_FILE_FLEET, "Fleet View...")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    file->addSeparator();
    addItem(file, ID_FILE_EXIT, "E&xit");
    QMenu* message = menuBar_->addMenu(QStringLiteral("Message"));
    addItem(message, ID_MESSAGE_FRIENDLY, "Friendy");
    addItem(message, ID_MESSAGE_VERBOSE, "Verbose");
    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    addItem(help, ID_HELP_WEBSITE, kMakerWebMenuText);
    help->addSeparator();
    addItem(help, ID_HELP_ABOUT, "&About");

    // The window manager owns the system menu; its added item lives in the window's own
    // context menu and, as there, choosing it does nothing.
    systemMenu_ = new QMenu(this);
    systemMenu_->setObjectName(QStringLiteral("systemMenu"));
    if (*kAboutMenuText != '\0') {
        systemMenu_->addSeparator();
        addItem(systemMenu_, IDM_ABOUTBOX, kAboutMenuText);
    }
}

bool REReVurudovIva::OnInitDialog()
{
    const std::string tag = "<REReVurudovIva::OnInitDialog()> ";
    const QIcon icon = ClockIcon();
    setWindowIcon(icon);
    manufacturing_->setEnabled(false);
    list_->SetLevel(1, true);
    list_->SetTabStops(kDeviceListTabStops);
    list_->SetBoxes(&services_.boxes);

    char title[kTitleSize];
    std::snprintf(title, sizeof title, "%s V%s  Created %s %s ", kProgramName, kVersion, __DATE__, __TIME__);
    std::string titleText = title;

    SelectedDevice.IPAddr.clear();
    HostAddress = 0;
    const bool started = ReadHostAddress(tag);
    if (started) {
        titleText += "  IP:" + DottedIp(HostAddress) + "  Full!" + "   !AnyThing Goes!";
        setWindowTitle(Latin1(titleText));
        ReportStatus(tag, "Ready!");
        MessageMode = Friendly;
        manufacture_.step = ManufactureStep::Idle;
        manufacture_.countdown = 0;
        ReadHostTimeZone();
    }
    // The timer runs whatever the start-up met, so that a later scan still ends.
    LinkDialogsAndStartTimer();
    return started;
}

bool REReVurudovIva::ReadHostAddress(const std::string& tag)
{
    HostInfo& host = services_.host;
    if (!host.StartSocketLayer()) {
        ReportBox(tag, "WSAStartup()> Failed!", "WSA STARTUP FAILED", MB_OK | MB_ICONERROR);
        return false;
    }
    // The interfaces know the PC's addresses; the host name often resolves to a 127.x
    // address only (the hosts file), so it is asked only when they give none.
    std::vector<NetInterface> interfaces;
    if (host.Ipv4Interfaces(interfaces)) {
        for (const NetInterface& i : interfaces) {
            if (!NamesThisPc(i.address))
                HostAddress = i.address;
        }
    }
    if (HostAddress == 0) {
        std::string hostName;
        if (!host.HostName(hostName)) {
            ReportBox(tag, "<gethostname()> Failed!", "GET HOST NAME FAILED", MB_OK | MB_ICONERROR);
            host.EndSocketLayer();
            return false;
        }
        std::vector<uint32_t> addresses;
        if (!host.Ipv4Addresses(hostName, addresses)) {
            ReportBox(tag, "<gethostbyname()> Failed!", "GET HOST BY NAME FAILED", MB_OK | MB_ICONERROR);
            host.EndSocketLayer();
            return false;
        }
        for (uint32_t address : addresses) {
            if (!IsLoopbackAddress(address))
                HostAddress = address;
        }
    }
    host.EndSocketLayer();
    return true;
}

void REReVurudovIva::LinkDialogsAndStartTimer()
{
    configDlg_.SetOwner(this);
    timerResting_ = false;
    mainTimer_->Start(kTimerPeriodMs);
    SpinnerCountdown = kSpinnerTicks;
}

void REReVurudovIva::ReadHostTimeZone()
{
    const std::string tag = "<REReVurudovIva::OnInitDialog()> ";
    // The offset's and the bias's failures are told in the order they are read.
    const HostZoneReading reading = ReadHostZone(services_.Core());
    if (reading.zoneFailed) {
        ReportStatusAndBox(tag, "_get_timezone() FAILED!", "_get_timezone() FAILED!", MB_OK | MB_ICONERROR);
    }
    if (reading.biasFailed) {
        ReportStatusAndBox(tag, "_get_dstbias() FAILED!", "_get_dstbias() FAILED!", MB_OK | MB_ICONERROR);
    }
    HostTimeZone = reading.zone;
}

// ---- Reporting

void REReVurudovIva::SetControlText(QWidget* control, const std::string& text)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(Latin1(text));
}

void REReVurudovIva::ReportStatus(const std::string& sourceTag, const std::string& text)
{
    const std::string shown = ComposeReport(MessageMode, sourceTag, text);
    SetControlText(status_, shown);
    StLoLog(shown);
}

void REReVurudovIva::ReportProgress(const std::string& sourceTag, const std::string& text)
{
    const std::string shown = ComposeReport(MessageMode, sourceTag, text);
    SetControlText(progress_, shown);
    StLoLog(shown);
}

void REReVurudovIva::LogOnly(const std::string& sourceTag, const std::string& text)
{
    StLoLog(ComposeReport(MessageMode, sourceTag, text));
}

int REReVurudovIva::ReportBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                              unsigned flags)
{
    return services_.boxes.Show(this, ComposeReport(MessageMode, sourceTag, text), caption, flags);
}

int REReVurudovIva::ReportStatusAndBox(const std::string& sourceTag, const std::string& text,
                                       const std::string& caption, unsigned flags)
{
    ReportStatus(sourceTag, text);
    return ReportBox(sourceTag, text, caption, flags);
}

ReportFunctions REReVurudovIva::WindowReports()
{
    ReportFunctions reports;
    reports.status = [this](const std::string& tag, const std::string& text) { ReportStatus(tag, text); };
    reports.progress = [this](const std::string& tag, const std::string& text) { ReportProgress(tag, text); };
    reports.log = [this](const std::string& tag, const std::string& text) { LogOnly(tag, text); };
    reports.box = [this](const std::string& tag, const std::string& text, const std::string& caption,
                         unsigned flags) { return ReportBox(tag, text, caption, flags); };
    reports.socketErrorBox = [this](const std::string& tag, const std::string& text, const std::string& caption,
                                    int32_t wsaCode) { return SocketErrorBox(tag, text, caption, wsaCode); };
    return reports;
}

void REReVurudovIva::StLoLog(const std::string& text)
{
    const char* tag = "<REReVurudovIva::StLoLog()> ";
    const LogFile::Result result = logFile_->Append(text);
    // The log went to the user's state folder: the status line says where, as its first line does.
    if (!result.note.empty() && result.outcome != LogFile::Outcome::OpenFailed)
        SetControlText(status_, tag + result.note);
    switch (result.outcome) {
    case LogFile::Outcome::Written: {
        char size[32];
        std::snprintf(size, sizeof size, "Log:%u ", static_cast<unsigned>(logFile_->LastWrittenSize()));
        SetControlText(logSize_, size);
        break;
    }
    case LogFile::Outcome::Restarting:
        break;
    case LogFile::Outcome::OpenFailed:
        SetControlText(status_, tag + std::string("Error Creating Status.Locate Log File! ") + result.note);
        break;
    case LogFile::Outcome::WriteFailed:
        SetControlText(status_, "<REReVurudovIva::StLoLog()> Error Writing Status.Locate Log File!");
        break;
    }
}

void REReVurudovIva::SetFirmwareLoaded(uint32_t loadOffset, int32_t loadTotal, int64_t loadSeconds)
{
    FirmwareLoaded = true;
    LoadOffset = loadOffset;
    LoadTotal = loadTotal;
    LoadSeconds = loadSeconds;
}

int REReVurudovIva::SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                                   int32_t wsaCode)
{
    const SocketErrorRow& row = LookupSocketError(wsaCode);
    ReportStatus(sourceTag, row.description);
    const std::string boxText = ComposeReport(MessageMode, sourceTag, text + row.description);
    return services_.boxes.Show(this, boxText, caption, MB_OK | MB_ICONERROR);
}

// ---- Commands

bool REReVurudovIva::SelectClockFor(const std::string& tag)
{
    int selection = -1;
    int count = 0;
    DeviceRecord record;
    if (CurSelDev(selection, count, record) != kResultOk) {
        list_->ResetContent();
        ReportStatusAndBox(tag, "NO Device Selected!", "SELECT A DEVICE!", MB_OK | MB_ICONINFORMATION);
        OnButtonScan();
        return false;
    }
    SelectedDevice = record;
    return true;
}

void REReVurudovIva::OnClickedNetconfigure()
{
    const std::string tag = "<REReVurudovIva::OnClickedNetconfigure()> ";
    if (!SelectClockFor(tag))
        return;
    if (configDlg_.DoModal() != QDialog::Accepted)
        return;
    list_->ResetContent();
    ReportStatusAndBox(tag, "Device ReBoot, allow several seconds for connection!", "CONFIGURATION UPDATED!",
                       MB_OK | MB_ICONINFORMATION);
    OnButtonScan();
}

void REReVurudovIva::OnButtonMonitor()
{
    const std::string tag = "<REReVurudovIva::OnButtonMonitor()> ";
    if (!SelectClockFor(tag))
        return;
    DeviceRebooted = false;
    FirmwareLoaded = false;
    services_.dialogs.Run(*monitorDlg_);
    if (!DeviceRebooted && !FirmwareLoaded)
        return;
    list_->ResetContent();
    if (FirmwareLoaded) {
        char text[1024];
        std::snprintf(text, sizeof text, "Load Offset=0x%04x, Total=%d, Time=%lld Seconds!", LoadOffset, LoadTotal,
                      static_cast<long long>(LoadSeconds));
        ReportStatus(tag, text);
    }
    ReportBox(tag, "Device ReBoot, allow several seconds for connection!", "DEVICE REBOOTED!",
              MB_OK | MB_ICONINFORMATION);
    OnButtonScan();
}

void REReVurudovIva::OnFleetView()
{
    if (!fleetView_) {
        fleetView_ = std::make_unique<FleetView>(services_, *this, this);
        fleetView_->SetRecords(DeviceList);
    }
    fleetView_->Open();
}

void REReVurudovIva::OnDblclkDeviceList()
{
    if (monitor_->isEnabled() && list_->SelectedRow() >= 0)
        OnButtonMonitor();
}

void REReVurudovIva::OpenWebSite()
{
    aboutDlg_.OpenWebSite();
}

void REReVurudovIva::OnAbout()
{
    aboutDlg_.DoModal();
}

void REReVurudovIva::OnExit()
{
    exitProcess(0);
}

void REReVurudovIva::OnFriendly()
{
    MessageMode = Friendly;
}

void REReVurudovIva::OnVerbose()
{
    MessageMode = Verbose;
}

void REReVurudovIva::OnTimer(int id)
{
    if (id != kMainTimerId)
        return;
    mainTimer_->Stop();
    scanner_.Tick();
    if (SpinnerCountdown != 0 && --SpinnerCountdown == 0) {
        RotateSpinner();
        SpinnerCountdown = kSpinnerTicks;
    }
    manufacture_.Tick();
    ArmMainTimer();
}

void REReVurudovIva::OnTimerFired(int id)
{
    const int ticks = std::max(1, ticksArmed_);
    for (int i = 0; i < ticks; ++i) {
        // A countdown that started since the timer was armed counts one tick per period.
        if (i > 0 && !OnlySpinnerCounts())
            break;
        OnTimer(id);
    }
}

bool REReVurudovIva::OnlySpinnerCounts() const
{
    return !ScanRunning() && manufacture_.Idle();
}

void REReVurudovIva::ArmMainTimer()
{
    // Off screen nobody sees the spinner: with no countdown running the timer rests until
    // the window returns or a countdown starts.
    timerResting_ = hiddenOrMinimised_ && OnlySpinnerCounts();
    if (timerResting_)
        return;
    // While nothing but the spinner counts ticks, one wake-up serves the ticks up to its next
    // step: they are run together when the timer fires. Waking every 10 ms for nothing would
    // cost about 1% of a core on an idle machine.
    ticksArmed_ = OnlySpinnerCounts() && SpinnerCountdown > 0 ? SpinnerCountdown : 1;
    mainTimer_->Start(kTimerPeriodMs * ticksArmed_);
}

void REReVurudovIva::RearmForCountdown()
{
    if (timerResting_) {
        timerResting_ = false;
        ticksArmed_ = 1;
        mainTimer_->Start(kTimerPeriodMs);
        return;
    }
    if (!mainTimer_->IsActive() || ticksArmed_ <= 1)
        return;
    ticksArmed_ = 1;
    mainTimer_->Start(kTimerPeriodMs);
}

void REReVurudovIva::SetSpinnerOnScreen(bool onScreen)
{
    hiddenOrMinimised_ = !onScreen;
    spinner_->SetOnScreen(onScreen);
    if (onScreen && timerResting_)
        ArmMainTimer();
}

void REReVurudovIva::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SetSpinnerOnScreen(!isMinimized());
}

void REReVurudovIva::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    SetSpinnerOnScreen(false);
}

void REReVurudovIva::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        SetSpinnerOnScreen(isVisible() && !isMinimized());
}

void REReVurudovIva::RotateSpinner()
{
    switch (Spinner) {
    case '-': Spinner = '\\'; break;
    case '/': Spinner = '-'; break;
    case '\\': Spinner = '|'; break;
    default: Spinner = '/'; break;
    }
    spinner_->SetGlyph(Spinner);
}

void REReVurudovIva::keyPressEvent(QKeyEvent* event)
{
    // A main window is not ended by a key: Escape does nothing, and Enter that reaches the
    // window (a push button with the focus takes its own) acts only on the device list.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == list_)
        OnDblclkDeviceList();
    if (enter || event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void REReVurudovIva::contextMenuEvent(QContextMenuEvent* event)
{
    systemMenu_->exec(event->globalPos());
}
