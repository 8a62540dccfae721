#pragma once

#include "app/CConfigDlg.h"
#include "app/CMyAboutDlg.h"
#include "client/EngineReports.h"
#include "client/ManufactureRun.h"
#include "client/Scanner.h"
#include "monitor/MainWindowLink.h"
#include "platform/widgets/FormBuilder.h"
#include "protocol/DeviceRecord.h"
#include "protocol/Report.h"
#include "protocol/Settings.h"
#include "protocol/Types.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMonitorDlg;
class FleetView;
class LogFile;
class Log;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class SpinnerLabel;
class WindowTimer;
struct Services;

// The main window (dialog 102): device list, scan, status lines and log, the host's address
// and time zone, the 10 ms timer, over the scan and manufacturing engines. The dialogs reach
// it through MainWindowLink.
class REReVurudovIva final : public QDialog, public MainWindowLink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(REReVurudovIva)

public:
    static constexpr int IDD = 102;
    static constexpr int IDR_MENU = 144;
    // Controls of dialog 102.
    static constexpr int IDC_DEVICE_LIST = 1000;
    static constexpr int IDC_SCAN = 1001;
    static constexpr int IDC_STATUS = 1002;
    static constexpr int IDC_NETCONFIGURE = 1003;
    static constexpr int IDC_MONITOR = 1005;
    static constexpr int IDC_PROGRESS = 1006;
    static constexpr int IDC_MANUFACTURING = 1057;
    static constexpr int IDC_SPINNER = 1058;
    static constexpr int IDC_LOG_SIZE = 1063;
    // Commands of menu 144 and the system menu.
    static constexpr int IDM_ABOUTBOX = 16;
    static constexpr int ID_FILE_EXIT = 32773;
    static constexpr int ID_FILE_SCAN = 32774;
    static constexpr int ID_HELP_WEBSITE = 32775;
    static constexpr int ID_HELP_ABOUT = 32776;
    static constexpr int ID_MESSAGE_FRIENDLY = 32777;
    static constexpr int ID_MESSAGE_VERBOSE = 32778;
    static constexpr int ID_FILE_SCAN_RANGES = 32791;
    static constexpr int ID_FILE_FLEET = 32790;

    static constexpr int kMainTimerId = 1;
    static constexpr int kTimerPeriodMs = 10;
    static constexpr int kSpinnerTicks = 7;
    static constexpr const char* kVersion = kProductVersion;
    static constexpr const char* kInitialTitle = "QV POE Clock Utility";

    explicit REReVurudovIva(Services& services, QWidget* parent = nullptr);
    ~REReVurudovIva() override;

    // Initialisation; false when the socket layer or host look-up failed (a box was shown):
    // the title, mode and time zone then stay as constructed, but the dialogs are linked and
    // MainTimer runs, so that a scan still ends.
    bool OnInitDialog();

    // Reporting: status line 1002, second line 1006, message box.
    void ReportStatus(const std::string& sourceTag, const std::string& text);
    void ReportProgress(const std::string& sourceTag, const std::string& text);
    // A line of the log file alone, composed like the reports.
    void LogOnly(const std::string& sourceTag, const std::string& text);
    int ReportBox(const std::string& sourceTag, const std::string& text, const std::string& caption, unsigned flags);
    // The same text on the status line and the log, then in a box: the box's button.
    int ReportStatusAndBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                           unsigned flags);

    // MainWindowLink
    int GetMessageMode() const override { return MessageMode; }
    void StLoLog(const std::string& text) override;
    const DeviceRecord& GetSelectedDevice() const override { return SelectedDevice; }
    char GetSelectedDeviceKind() const override { return SelectedDeviceKind; }
    const TimeZoneRecord& GetHostTimeZone() const override { return HostTimeZone; }
    void SetDeviceRebooted() override { DeviceRebooted = true; }
    void SetFirmwareLoaded(uint32_t loadOffset, int32_t loadTotal, int64_t loadSeconds) override;
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t wsaCode) override;

    // Commands.
    void OnButtonScan();
    // Copies the selected clock into SelectedDevice; without one, empties the list, reports
    // "NO Device Selected!" under tag and scans again (false).
    bool SelectClockFor(const std::string& tag);
    void OnClickedNetconfigure();
    void OnButtonMonitor();
    void OnManufacturing();
    // File > Scan Ranges...: the ranges beyond the local segments that every scan also asks.
    void OnScanRanges();
    // File > Fleet View... (Ctrl+L): the fleet view, made at the first opening, on the last
    // scan's clocks; every scan that ends hands it its records.
    void OnFleetView();
    FleetView* Fleet() { return fleetView_.get(); }
    void OpenWebSite();
    void OnAbout();
    void OnExit();
    void OnFriendly();
    void OnVerbose();
    void OnSelchangeDeviceList();
    // Enter on the device list, or a double-click on a row: the Monitor button's command on
    // the selected row, when that button is enabled.
    void OnDblclkDeviceList();
    // One tick of MainTimer (tests call it directly).
    void OnTimer(int id);
    // MainTimer fired: runs the ticks it was armed for (one, or while only the spinner
    // counts, all those up to the spinner's next step).
    void OnTimerFired(int id);
    void RotateSpinner();

    // Discovery (REReVurudovIvaScan.cpp): the scan engine's round and the device list.
    // Appends a record to the DeviceList (the step for each new device).
    void AddDevice(DeviceRecord record);
    void FillDeviceRows();
    // selection: the selected row or -1; count: the number of rows. 0 for a clock.
    unsigned CurSelDev(int& selection, int& count, DeviceRecord& record);
    void DisableScanControls();
    void EnableScanControls();

    // A scan round is running; a Scan request now waits for it.
    bool ScanRunning() const { return scanner_.Running(); }
    bool ScanPending() const { return scanPending_; }
    const std::vector<DeviceRecord>& DeviceListCopy() const { return DeviceList; }
    // Figures of the last scan, for diagnostics and benchmarks.
    const ScanFigures& LastScanFigures() const { return scanner_.Figures(); }
    Scanner& ScanEngine() { return scanner_; }

    Log& DeviceListBox() { return *list_; }
    CConfigDlg& ConfigDialog() { return configDlg_; }
    CMyAboutDlg& AboutDialog() { return aboutDlg_; }
    CMonitorDlg& MonitorDialog() { return *monitorDlg_; }
    WindowTimer& MainTimer() { return *mainTimer_; }

    // The manufacturing test (REReVurudovIvaManufacture.cpp): one step per tick.
    ManufactureRun& Manufacturing() { return manufacture_; }

    // Ends the process at once (Exit); tests replace it.
    std::function<void(int exitCode)> exitProcess;

    // The model.
    int MessageMode = Friendly;
    DeviceRecord SelectedDevice;
    char SelectedDeviceKind = '?';
    bool DeviceRebooted = false;
    bool FirmwareLoaded = false;
    uint32_t LoadOffset = 0;
    int32_t LoadTotal = 0;
    int64_t LoadSeconds = 0;
    uint32_t HostAddress = 0;  // first octet most significant
    TimeZoneRecord HostTimeZone;
    char Spinner = '/';
    int SpinnerCountdown = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Hidden or minimised, the spinner is not painted and the idle timer rests.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The engines' reports, shown on the main window's status lines, log and boxes.
    ReportFunctions WindowReports();

    void BuildForm();
    void BuildMenu();
    void PlaceClientBelowMenu();
    // The one block that connects the engines to the form.
    void WireEngines();
    // HostAddress from the interfaces, else from the host name; false after a failure's box.
    bool ReadHostAddress(const std::string& tag);
    void ReadHostTimeZone();
    // The last step of initialisation, taken whatever happened before it.
    void LinkDialogsAndStartTimer();
    void ClearDeviceList();
    void ScanEnded(ScanState state);
    void ArmMainTimer();
    // True while no countdown but the spinner's runs: the idle timer may sleep several ticks.
    bool OnlySpinnerCounts() const;
    // A countdown starts: a timer armed for several idle ticks, or resting, is armed for one.
    void RearmForCountdown();
    // The window was hidden, minimised, shown or restored.
    void SetSpinnerOnScreen(bool onScreen);
    void SetControlText(QWidget* control, const std::string& text);

    Services& services_;
    std::unique_ptr<LogFile> logFile_;
    ReportFunctions reports_ = WindowReports();
    Scanner scanner_;
    ManufactureRun manufacture_;
    // Created with the window and run again for every opening.
    std::unique_ptr<CMonitorDlg> monitorDlg_;

    FormControls controls_;  // the form's controls by id, as the form builder keeps them
    QMenuBar* menuBar_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QWidget* client_ = nullptr;
    Log* list_ = nullptr;
    QPushButton* scan_ = nullptr;
    QPushButton* manufacturing_ = nullptr;
    QPushButton* monitor_ = nullptr;
    QPushButton* netConfigure_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* progress_ = nullptr;
    SpinnerLabel* spinner_ = nullptr;
    QLabel* logSize_ = nullptr;
    WindowTimer* mainTimer_ = nullptr;

    int ticksArmed_ = 1;  // ticks of 10 ms the armed MainTimer stands for
    // Set by hiding or minimising the window, cleared by showing or restoring it.
    bool hiddenOrMinimised_ = false;
    // MainTimer is left stopped: the window is off screen and only the spinner counts.
    bool timerResting_ = false;
    bool scanPending_ = false;

    std::vector<DeviceRecord> DeviceList;

    // Created with the window, reused for every opening.
    CConfigDlg configDlg_;
    CMyAboutDlg aboutDlg_;

    // The manufacturing test: button 1057 is enabled after every scan only on a factory
    // station (QV_MANUFACTURING=1 in the environment).
    bool manufacturingStation_ = false;

    // Last, so that its jobs end while the log is still there.
    std::unique_ptr<FleetView> fleetView_;
};
