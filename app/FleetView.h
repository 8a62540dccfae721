#pragma once

#include "app/FleetModel.h"
#include "client/ClockJobs.h"
#include "client/CommandCatalogue.h"
#include "client/EngineReports.h"
#include "protocol/DeviceRecord.h"
#include "protocol/Types.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDayLightSaving;
class FleetZoneDialog;
class MainWindowLink;
class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QSpinBox;
class QTableView;
class QToolBar;
struct Services;

// The fleet view: every clock of the last scan in one table, with status columns after a
// status read, flags that say what is wrong, and actions run on many clocks at once by the
// same clock jobs as qvclock's, their reports going to the main window's log. A window of
// its own, not modal, made once by the main window and shown again on every opening.
class FleetView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetView)

public:
    // The view's commands, each a QAction with its shortcut (objectName "fleet<Name>").
    enum Command : int {
        ReadStatus,
        SetToPcTime,
        SetTimeZoneAndDst,
        LoadFirmware,
        DumpConfigurations,
        LoadConfiguration,
        ReBoot,
        Cancel,
        ExportCsv,
        Copy,
        FindFilter,
        CloseView,
        kCommandCount,
    };

    // Clocks an action runs on at once: its default, its limits, and where it is kept.
    static constexpr int kDefaultParallel = JobRunner::kDefaultParallel;
    static constexpr int kMaxParallel = 64;
    static constexpr const char* kParallelSetting = "fleet/parallel";

    FleetView(Services& services, MainWindowLink& mainWindow, QWidget* parent = nullptr);
    ~FleetView() override;

    // A scan ended with these records: the table follows them.
    void SetRecords(const std::vector<DeviceRecord>& records);
    // Shows the window, raised and active.
    void Open();

    // The commands (the actions call them; tests may too).
    void OnReadStatus();
    void OnSetToPcTime();
    void OnSetTimeZoneAndDst();
    void OnLoadFirmware();
    void OnDumpConfigurations();
    void OnLoadConfiguration();
    void OnReBoot();
    void OnCancel();
    void OnExportCsv();
    void OnCopy();

    // Sorts by the column, upward; the column it is sorted by upward already, downward.
    void SortBy(int column);

    // Clocks an action runs on at once (1-64); kept in the user's settings.
    int Parallel() const { return parallel_; }
    void SetParallel(int parallel);

    // An action is running (Cancel is enabled).
    bool Running() const { return running_; }
    // "N clocks, K flagged, S selected".
    std::string Summary() const;

    FleetModel& Model() { return *model_; }
    FleetProxy& Proxy() { return *proxy_; }
    QTableView& Table() { return *table_; }
    QLineEdit& Filter() { return *filter_; }
    QSpinBox& ParallelBox() { return *parallelBox_; }
    QAction& CommandAction(Command command) { return *actions_[command]; }
    FleetZoneDialog& ZoneDialog() { return *zoneDlg_; }
    CDayLightSaving& DayLightSavingDialog() { return *dayLightSavingDlg_; }
    // The last action's jobs; null before the first.
    const JobRunner* Runner() const { return runner_.get(); }

    // The source rows of the selection, in the table's order.
    std::vector<int> SelectedRows() const;
    // The rows as tab-separated lines, what Copy puts on the clipboard: the columns shown,
    // control characters (tabs and line breaks in names) as blanks.
    QString TabSeparated(const std::vector<int>& rows) const;
    // The whole table as RFC 4180 CSV in UTF-8: a header row, then every row in the table's
    // order (every column, the flags' reasons and the last action's result).
    std::string Csv() const;

    // An action ended (all its jobs done, failed or cancelled).
    std::function<void()> onActionEnded;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildForm();
    // Runs the command's job for each row, at most Parallel() at once; the rows show their state.
    void RunAction(const std::string& action, const std::vector<int>& rows, const PreparedCommand& command);
    // A command of the catalogue with no file to check, ready to run.
    PreparedCommand Prepared(CommandKind kind, const CommandRequest& request);
    void JobChanged(ClockJob& job);
    void JobFinished(ClockJob& job);
    void ActionEnded();
    void UpdateCommands();
    void UpdateSummary();
    void ShowStatusColumns();
    // A box of the view (its tag and the main window's message mode).
    void ViewBox(const std::string& tag, const std::string& text, const std::string& caption, unsigned flags);
    // The selected clocks, or nothing after a box saying none is selected.
    std::vector<int> ClocksToActOn(const std::string& tag);

    Services& services_;
    MainWindowLink& mainWindow_;
    // Every report of the view's jobs becomes a line of the main window's log, as qvclock
    // logs them: the texts the windows show, and boxes as "CAPTION: text".
    ReportFunctions log_;
    FleetModel* model_ = nullptr;
    FleetProxy* proxy_ = nullptr;

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QSpinBox* parallelBox_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QAction* actions_[kCommandCount] = {};

    std::unique_ptr<FleetZoneDialog> zoneDlg_;
    TimeZoneRecord dstZone_;  // what the daylight-saving dialog edits for the fleet
    bool dstZoneSeeded_ = false;
    std::unique_ptr<CDayLightSaving> dayLightSavingDlg_;

    int parallel_ = kDefaultParallel;
    bool running_ = false;
    bool statusColumnsShown_ = false;
    bool statusColumnsFitted_ = false;
    int selectedCount_ = 0;
    std::string actionName_;
    bool actionReadsStatus_ = false;  // the action's jobs read statuses, which fill the status columns
    std::unordered_map<const ClockJob*, std::string> macOfJob_;
    // The last action's jobs, kept until the next action starts; then until the event loop
    // runs again.
    std::unique_ptr<JobRunner> runner_;
    std::vector<std::unique_ptr<JobRunner>> retired_;
};
