#pragma once

#include "client/ClockSession.h"
#include "client/EngineReports.h"
#include "platform/widgets/ModalDialog.h"
#include "protocol/ClockCommand.h"
#include "protocol/ClockStatus.h"
#include "protocol/DeviceRecord.h"
#include "protocol/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class CDate_Time;
class CDayLightSaving;
class Ipv4AddressEdit;
class MainWindowLink;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class WindowTimer;
struct Services;

// Control ids of the monitor's form (dialog 136). Each control's objectName is "id<N>".
namespace MonitorId {
enum : int {
    Status = 1002,
    DeviceAddress = 1005,
    Intensity = 1011,
    GetStatus = 1016,
    SetClock = 1020,
    Configure = 1021,
    FirmwareLoad = 1045,
    ReBoot = 1046,
    HostTime = 1086,
    ClockTime = 1087,
    Format12 = 1088,
    Format24 = 1089,
    ColonOff = 1090,
    ColonOn = 1091,
    ColonFlash = 1092,
    Build = 1093,
    DateTimeGroup = 1094,
    FormatGroup = 1095,
    ColonGroup = 1096,
    IntensityGroup = 1097,
    Less = 1098,
    More = 1099,
    NtpInterval = 1100,
    NtpUpdate = 1101,
    NtpServer = 1102,
    TimeZoneGroup = 1103,
    UtcGroup = 1104,
    UtcMinus = 1105,
    UtcPlus = 1106,
    UtcHours = 1107,
    UtcMinutes = 1108,
    DstHours = 1109,
    DstMinutes = 1110,
    BeginMonth = 1111,
    EndMonth = 1112,
    BeginWeek = 1113,
    EndWeek = 1114,
    BeginDay = 1115,
    EndDay = 1116,
    BeginTime = 1117,
    EndTime = 1118,
    NtpNow = 1119,
    UseHostTz = 1120,
    ConfigLoad = 1121,
    ConfigDump = 1122,
    FirmwareVersion = 1123,
    Battery = 1124,
    NtpEpoch = 1125,
};
}  // namespace MonitorId

// Most characters each text field of the form accepts.
namespace MonitorLimit {
inline constexpr int TimeText = 21;
inline constexpr int IntensityText = 8;
inline constexpr int UtcHours = kCommandUtcChars;
inline constexpr int UtcMinutes = kCommandUtcChars;
inline constexpr int DstHours = kCommandUtcChars;
inline constexpr int DstMinutes = kCommandUtcChars;
inline constexpr int MonthName = 15;
inline constexpr int Week = 1;
inline constexpr int DayName = 15;
inline constexpr int RuleTime = 8;
inline constexpr int NtpInterval = kCommandNtpIntervalChars;
inline constexpr int NtpServer = kCommandNtpServerChars;
inline constexpr int NtpEpoch = kCommandNtpEpochChars;
inline constexpr int InfoText = 32;  // build, firmware, battery
}  // namespace MonitorLimit

// The monitor's settings model, exchanged with the form by PushForm / ReadForm.
struct MonitorModel {
    DeviceRecord device;   // the selected device at the last opening
    std::string deviceAddress;     // IPAddr as the address control shows it
    std::string hostTimeText;      // 1086
    std::string clockTimeText;     // 1087
    int format = Format12;         // radio group 1088
    int colon = ColonOff;          // radio group 1090
    int intensityLevel = kIntensityDim;  // 0 = Dim, 1-15, 16 = Auto
    std::string intensityText;     // 1011
    int utcSign = UtcMinus;        // radio group 1105
    std::string utcHours, utcMinutes;  // 1107, 1108
    std::string dstHours, dstMinutes;  // 1109, 1110
    std::string beginMonth, endMonth;  // 1111, 1112
    std::string beginWeek, endWeek;    // 1113, 1114
    std::string beginDay, endDay;      // 1115, 1116
    std::string beginTime, endTime;    // 1117, 1118
    bool ntpUpdate = false;        // 1101
    std::string ntpInterval;       // 1100, hours
    bool ntpNow = false;           // 1119
    std::string ntpServer;         // 1102
    std::string ntpEpoch;          // 1125, "MM/DD/YYYY"
    bool useHostTimeZone = false;  // 1120
    std::string buildText;         // 1093
    std::string firmwareText;      // 1123
    std::string batteryText;       // 1124
    std::string statusText;        // 1002
    CalendarTime hostTime;         // local time last shown in 1086
    TimeZoneRecord hostZone;       // the main window's HostTimeZone at opening
    TimeZoneRecord clockZone;      // UTC offset magnitude (sign in utcSign), DST and rules
    CalendarTime clockTime;        // what Set Clock sends
    bool dstConfigured = false;
};

// The monitor window on one clock: its settings form over the clock's engines (the TCP
// channel, status queries, clock commands, firmware load and configuration transfer).
// Created once with the main window and run again for every opening.
class CMonitorDlg final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMonitorDlg)

public:
    static constexpr int kTimerId = 108;
    static constexpr int kTimerPeriodMs = 10;
    static constexpr int kStartTicks = 50;  // before the first query
    // Dialog units below the form's 400 that hold the firmware load's progress bar.
    static constexpr int kProgressStripDu = 14;

    CMonitorDlg(Services& services, MainWindowLink& mainWindow, QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    // Showing the window starts it up (OnInitDialog): it is opened by the DialogRunner or
    // show(), never by DoModal (hidden below), which would start it twice.
    void setVisible(bool visible) override;
    void done(int result) override;

    MonitorModel& Model() { return model_; }
    // The clock's session and its engines.
    ClockChannel& Channel() { return session_.Channel(); }
    StatusQuery& Query() { return session_.Query(); }
    FirmwareLoader& Loader() { return session_.Loader(); }
    StatusQueryData& QueryState() { return session_.Query().Data(); }
    const SendState& Connection() const { return session_.Channel().State(); }
    const FirmwareLoadState& FirmwareLoad() const { return session_.Loader().State(); }
    const HexReader& Reader() const { return session_.Loader().Reader(); }
    QProgressBar* FirmwareProgressBar() const { return progress_; }

    // Reports: the mode-dependent text becomes the status text (the whole model is pushed)
    // and goes to the log; the box is owned by the monitor.
    void ReportStatus(const std::string& sourceTag, const std::string& text);
    int ReportBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                  unsigned flags);
    // The same text as the status and in the log, then in a box: the box's button.
    int ReportStatusAndBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                           unsigned flags);
    // The main window's MessageMode, for the boxes of the monitor's dialogs.
    int MessageMode() const;

    void EnableCommands(bool on);
    void ShowHostTime();
    void ShowTimeZone();
    void ShowIntensity();
    void UpdateNtpControls();
    // Pushes the whole model to the form.
    void PushForm();
    // Reads the form into the model; false (after the box) on a text over its limit.
    bool ReadForm();

    // Start-up, run each time the window opens.
    void OnInitDialog() override;
    void OnTimer(int id);

    // The connection (MonitorConnection.cpp).
    void ConnectClock();
    void OnConnect();
    void OnReceive();
    void CloseConnection();

    // Status query (MonitorStatus.cpp).
    void OnButtonStatus();
    void SQUpdateForm();

    // Firmware load (MonitorFirmware.cpp).
    void OnFirmwareLoad();

    // Configuration dump and load (MonitorConfiguration.cpp).
    void OnClickedConfigload();
    void OnClickedConfigdump();
    const std::string& ConfigurationPath() const { return configPath_; }

    // Form events.
    void OnFormatClicked(int format);
    void OnColonClicked(int colon);
    void OnUtcSignClicked(int sign);
    void OnButtonLess();
    void OnButtonMore();
    void OnNtpCheckClicked();
    void OnEnKillfocusUtcHours();
    void OnEnKillfocusUtcMinutes();
    void OnEnKillfocusNtpepoch();

    // Setting the clock (MonitorClockSetting.cpp).
    void OnButtonSetClock();
    void OnButtonConfigure();
    void OnCheckUseHostTz();
    // Builds and sends the ClockCommand: the channel's send result, or kResultFail when the
    // command does not fit its packet buffer and nothing was sent.
    unsigned DoButtonTime();
    CDate_Time& DateTimeDialog() { return *dateTimeDlg_; }
    CDayLightSaving& DayLightSavingDialog() { return *dayLightSavingDlg_; }

    // Reboot (MonitorReboot.cpp): the ReBoot packet, then the monitor closes.
    void OnButtonReBoot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using ModalDialog::DoModal;
    // The engines' reports, shown as the monitor's own.
    ReportFunctions MonitorReports();

    void CreateControls();
    void WireHandlers();
    // The one block that connects the engines to the form.
    void WireEngines();
    // Closes the window from code: CloseConnection, read the form, end with OK.
    void CloseMonitor();
    // Firmware load: the progress bar below the status field; back to no load at opening.
    void CreateFirmwareProgress();
    void ResetFirmwareLoad();
    void ShowFirmwareProgress(size_t sent, size_t total);
    // Runs a focus-loss validator unless one is already running or the window is closed.
    void Validate(void (CMonitorDlg::*validator)());
    // A validator's failure: status and box, the kept value back, the focus in the field.
    void RejectField(const char* sourceTag, const char* text, const char* caption, int id, std::string& field,
                     const std::string& kept);
    QLineEdit* Edit(int id) const;

    Services& services_;
    MainWindowLink& mainWindow_;
    MonitorModel model_;
    ReportFunctions reports_ = MonitorReports();
    ClockSession session_;
    std::string configPath_;  // the configuration file chosen last (dump or load)
    std::unique_ptr<WindowTimer> timer_;
    std::unique_ptr<CDate_Time> dateTimeDlg_;
    std::unique_ptr<CDayLightSaving> dayLightSavingDlg_;
    bool running_ = false;     // between OnInitDialog and the end of the dialog
    bool validating_ = false;  // a validator is showing its box

    Ipv4AddressEdit* address_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QButtonGroup* formatGroup_ = nullptr;
    QButtonGroup* colonGroup_ = nullptr;
    QButtonGroup* utcGroup_ = nullptr;
    QProgressBar* progress_ = nullptr;
};
