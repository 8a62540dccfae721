/*
 * Runs the fleet window: a menu bar and tool bar sharing one QAction per command, a filter line, a
 * spin box for how many clocks run at once, a table over FleetProxy, and a summary line. Each
 * clock command takes the selected source rows (Read Status takes every row) and a
 * PreparedCommand. RunAction turns these into ClockJobs under a JobRunner that runs at most
 * parallel_ at a time. Job callbacks find each job's clock again by MAC through macOfJob_ and
 * write its state and status into FleetModel. running_ disables the clock commands until
 * ActionEnded. A finished runner waits in retired_ until control returns to the event loop,
 * because its own callback may still be on the stack.
 */
#include "app/FleetView.h"

#include "app/ClockIcon.h"
#include "app/FleetZoneDialog.h"
#include "monitor/CDayLightSaving.h"
#include "monitor/MainWindowLink.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/Text.h"
#include "platform/core/UserFolders.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "protocol/Report.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "transfer/ConfigurationFile.h"
#include "transfer/Csv.h"
#include "transfer/FirmwareBatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>


#include <algorithm>

namespace {

// Initial name and filter of the CSV export's save dialog.
constexpr const char* kCsvFileName = "./fleet.csv";
constexpr const char* kCsvFileFilter = "CSV File <*.csv>|*.csv|All Files <*.*>|*.*||";
// The window's first size in pixels, set at the end of BuildForm.
constexpr int kInitialWidth = 1180;
constexpr int kInitialHeight = 520;
// Rows the first fitting of the columns to their contents looks at.
constexpr int kFitRows = 200;

// One command's action: the command it is filed under, its object name, its menu text and its
// shortcut.
struct CommandText {
    FleetView::Command command;
    const char* name;  // objectName
    const char* text;  // '&&' shows one '&'
    QKeySequence keys;
};

// BuildActions files each action under its command field, so the order here does not decide which
// action a command gets. The static array is built on the first call.
const CommandText* CommandTexts()
{
    static const CommandText texts[FleetView::kCommandCount] = {
        {FleetView::ReadStatus, "fleetReadStatus", "Read Status", QKeySequence(Qt::Key_F5)},
        {FleetView::SetToPcTime, "fleetSetToPcTime", "Set to PC Time", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {FleetView::SetTimeZoneAndDst, "fleetSetTimeZoneAndDst", "Set Time Zone && DST...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {FleetView::LoadFirmware, "fleetLoadFirmware", "Load Firmware...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {FleetView::DumpConfigurations, "fleetDumpConfigurations", "Dump Configurations...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {FleetView::LoadConfiguration, "fleetLoadConfiguration", "Load Configuration...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {FleetView::ReBoot, "fleetReBoot", "ReBoot", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {FleetView::Cancel, "fleetCancel", "Cancel", QKeySequence(Qt::Key_Escape)},
        {FleetView::ExportCsv, "fleetExportCsv", "Export CSV...", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {FleetView::Copy, "fleetCopy", "Copy", QKeySequence(QKeySequence::Copy)},
        {FleetView::FindFilter, "fleetFilter", "Filter", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {FleetView::CloseView, "fleetClose", "Close", QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
    return texts;
}

// 1 gives "1 clock", and 3 gives "3 clocks".
std::string Clocks(size_t count)
{
    return std::to_string(count) + (count == 1 ? " clock" : " clocks");
}

// The fleet view is a window to assistive technology (a plain top-level widget reads as a
// "filler").
QAccessibleInterface* FleetViewAccessible(const QString& className, QObject* object)
{
    // Returning null for every other class lets Qt fall back to its other factories.
    if (className == QLatin1String("FleetView") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// Names the controls Qt makes inside the view's own (the filter's clear button, the tool
// bar's overflow button), which assistive technology reads too, shown or not.
void NameInnerButtons(QLineEdit& filter, QToolBar& toolBar)
{
    // The clear button Qt adds to the line edit is a QToolButton child of it.
    for (auto* button : filter.findChildren<QToolButton*>())
        button->setAccessibleName(QStringLiteral("Clear filter"));
    // Qt's tool bar names its overflow button qt_toolbar_ext_button.
    for (auto* button : toolBar.findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        button->setAccessibleName(QStringLiteral("More actions"));
}

}  // namespace


// ---- The window

FleetView::FleetView(Services& services, MainWindowLink& mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window),
      services_(services),
      mainWindow_(mainWindow),
      log_(LineReports([&mainWindow](const std::string& tag, const std::string& text) {
          // What a clock sent is shown escaped, as qvclock's log shows it.
          mainWindow.StLoLog(EscapedControlChars(ComposeReport(mainWindow.GetMessageMode(), tag, text)));
      }))
{
    setObjectName(QStringLiteral("fleetView"));
    setWindowTitle(QStringLiteral("Fleet View"));
    setWindowIcon(ClockIcon());
    // The proxy takes the model in its constructor, so the model comes first. Both are owned as
    // children of this widget.
    model_ = new FleetModel(this);
    proxy_ = new FleetProxy(*model_, this);
    const QSettings settings(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName));
    // The stored count is clamped into 1 to kMaxParallel, and kDefaultParallel is used when
    // nothing is stored.
    parallel_ = std::clamp(settings.value(QString::fromLatin1(kParallelSetting), kDefaultParallel).toInt(), 1,
                           kMaxParallel);
    // BuildForm places the actions in menus and the tool bar, so they must exist first.
    BuildActions();
    BuildForm();
    // The static initialiser installs the factory once per process, however many views are built.
    [[maybe_unused]] static const bool accessibleAsWindow =
        (QAccessible::installFactory(&FleetViewAccessible), true);
    // Runs after BuildForm, once the filter and the tool bar with their inner buttons exist.
    NameInnerButtons(*filter_, *toolBar_);
    table_->setAccessibleName(QStringLiteral("Clocks"));

    zoneDlg_ = std::make_unique<FleetZoneDialog>(services_, this, [this] { return mainWindow_.GetMessageMode(); });
    // The DST dialog works on dstZone_, which OnSetTimeZoneAndDst seeds before showing it and
    // reads after.
    dayLightSavingDlg_ = std::make_unique<CDayLightSaving>(services_, this, dstZone_,
                                                           [this] { return mainWindow_.GetMessageMode(); });

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { proxy_->SetFilterText(text); });
    connect(parallelBox_, &QSpinBox::valueChanged, this, [this](int value) { SetParallel(value); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateCommands(); });
    // Row counts change whenever filtering or a scan adds or removes rows, and they drive which
    // commands are enabled.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(proxy_, signal, this, [this] { UpdateCommands(); });
    }
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, [this] { UpdateCommands(); });
    // The summary shows the flagged count, which can change only with the Flags column.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (from.column() <= FleetModel::Flags && to.column() >= FleetModel::Flags)
            UpdateSummary();
    });
    UpdateCommands();
}

FleetView::~FleetView()
{
    // The jobs end before the table and the log they report to.
    runner_.reset();
    // Runners kept alive for a pending deferred clear go too.
    retired_.clear();
}

void FleetView::BuildActions()
{
    // FindFilter and CloseView are wired separately below, so only ten commands appear here.
    const std::pair<Command, void (FleetView::*)()> handlers[] = {
        {ReadStatus, &FleetView::OnReadStatus},
        {SetToPcTime, &FleetView::OnSetToPcTime},
        {SetTimeZoneAndDst, &FleetView::OnSetTimeZoneAndDst},
        {LoadFirmware, &FleetView::OnLoadFirmware},
        {DumpConfigurations, &FleetView::OnDumpConfigurations},
        {LoadConfiguration, &FleetView::OnLoadConfiguration},
        {ReBoot, &FleetView::OnReBoot},
        {Cancel, &FleetView::OnCancel},
        {ExportCsv, &FleetView::OnExportCsv},
        {Copy, &FleetView::OnCopy},
    };
    const CommandText* texts = CommandTexts();
    for (int i = 0; i < kCommandCount; ++i) {
        const CommandText& t = texts[i];
        auto* action = new QAction(QString::fromLatin1(t.text), this);
        action->setObjectName(QString::fromLatin1(t.name));
        // The tool bar shows the whole text, its "..." too.
        action->setIconText(action->text());
        action->setShortcut(t.keys);
        // The tooltip shows one '&' and the shortcut, as in "Set Time Zone & DST...
        // (Ctrl+Shift+T)".
        action->setToolTip(QString::fromLatin1(t.text).replace(QStringLiteral("&&"), QStringLiteral("&")) + " ("
                           + t.keys.toString(QKeySequence::NativeText) + ")");
        // Added to the window so its shortcut works wherever focus is inside it.
        addAction(action);
        actions_[t.command] = action;
    }
    for (const auto& [command, handler] : handlers)
        connect(actions_[command], &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    connect(actions_[FindFilter], &QAction::triggered, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    connect(actions_[CloseView], &QAction::triggered, this, &QWidget::close);
}

void FleetView::BuildForm()
{
    auto* layout = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    QMenu* clocks = menuBar_->addMenu(QStringLiteral("&Clocks"));
    clocks->addAction(actions_[ReadStatus]);
    clocks->addSeparator();
    for (Command c : {SetToPcTime, SetTimeZoneAndDst, LoadFirmware, DumpConfigurations, LoadConfiguration, ReBoot})
        clocks->addAction(actions_[c]);
    clocks->addSeparator();
    clocks->addAction(actions_[Cancel]);
    QMenu* table = menuBar_->addMenu(QStringLiteral("&Table"));
    for (Command c : {ExportCsv, Copy, FindFilter})
        table->addAction(actions_[c]);
    // Sorting without the mouse: a column chosen again is sorted the other way.
    QMenu* sortBy = table->addMenu(QStringLiteral("&Sort By"));
    sortBy->setObjectName(QStringLiteral("fleetSortBy"));
    for (int c = 0; c < FleetModel::kColumnCount; ++c) {
        // One entry per column, named by its heading, each sorting through SortBy.
        connect(sortBy->addAction(QString::fromLatin1(FleetModel::Heading(c).c_str())), &QAction::triggered, this,
                [this, c] { SortBy(c); });
    }
    table->addSeparator();
    table->addAction(actions_[CloseView]);
    layout->setMenuBar(menuBar_);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("fleetToolBar"));
    // Text only, as the actions have no icons.
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar_->addAction(actions_[ReadStatus]);
    toolBar_->addSeparator();
    for (Command c : {SetToPcTime, SetTimeZoneAndDst, LoadFirmware, DumpConfigurations, LoadConfiguration, ReBoot})
        toolBar_->addAction(actions_[c]);
    toolBar_->addSeparator();
    toolBar_->addAction(actions_[Cancel]);
    toolBar_->addSeparator();
    toolBar_->addAction(actions_[ExportCsv]);
    toolBar_->addAction(actions_[Copy]);
    layout->addWidget(toolBar_);

    auto* row = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("Filter:"), this);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("fleetFilterText"));
    filter_->setClearButtonEnabled(true);
    filter_->setPlaceholderText(QStringLiteral("text in any column (Ctrl+F)"));
    filterLabel->setBuddy(filter_);
    // Lets eventFilter send Down and Enter on to the table.
    filter_->installEventFilter(this);
    auto* parallelLabel = new QLabel(QStringLiteral("At once:"), this);
    parallelBox_ = new QSpinBox(this);
    parallelBox_->setObjectName(QStringLiteral("fleetParallel"));
    // Same range as the clamp in the constructor and in SetParallel.
    parallelBox_->setRange(1, kMaxParallel);
    parallelBox_->setValue(parallel_);
    parallelBox_->setToolTip(QStringLiteral("Clocks an action runs on at once"));
    parallelLabel->setBuddy(parallelBox_);
    row->addWidget(filterLabel);
    row->addWidget(filter_, 1);
    row->addSpacing(12);
    row->addWidget(parallelLabel);
    row->addWidget(parallelBox_);
    layout->addLayout(row);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("fleetTable"));
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSortingEnabled(true);
    // Initial order is by IP, which Less compares as numeric addresses.
    table_->sortByColumn(FleetModel::Ip, Qt::AscendingOrder);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    // Tab leaves the table for the next control instead of moving between cells.
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of one text line plus 6 pixels.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Fitting columns to contents looks at up to kFitRows rows.
    table_->horizontalHeader()->setResizeContentsPrecision(kFitRows);
    // The status columns stay hidden until the first Read Status calls ShowStatusColumns.
    for (int c = FleetModel::kFirstStatusColumn; c <= FleetModel::kLastStatusColumn; ++c)
        table_->setColumnHidden(c, true);
    layout->addWidget(table_, 1);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("fleetSummary"));
    layout->addWidget(summary_);

    // Tab runs filter, table, then the spin box.
    setTabOrder(filter_, table_);
    setTabOrder(table_, parallelBox_);
    resize(kInitialWidth, kInitialHeight);
}

bool FleetView::eventFilter(QObject* watched, QEvent* event)
{
    // Down or Enter in the filter goes on to the rows it left.
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            table_->setFocus(Qt::TabFocusReason);
            // With no current cell, the first shown row's IP cell becomes current so that arrow
            // keys have a start.
            if (!table_->currentIndex().isValid() && proxy_->rowCount() > 0)
                table_->setCurrentIndex(proxy_->index(0, FleetModel::Ip));
            // The key is consumed, so the line edit never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Choosing the column that is already sorted ascending sorts it descending. Any other choice sorts
// ascending: IP ascending and IP again gives descending, and a third time gives ascending.
void FleetView::SortBy(int column)
{
    const QHeaderView& header = *table_->horizontalHeader();
    const bool again = header.sortIndicatorSection() == column && header.sortIndicatorOrder() == Qt::AscendingOrder;
    table_->sortByColumn(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void FleetView::Open()
{
    show();
    raise();
    activateWindow();
    // Focus goes to the table, so keyboard commands act on rows at once.
    table_->setFocus(Qt::OtherFocusReason);
}

void FleetView::SetRecords(const std::vector<DeviceRecord>& records)
{
    std::vector<NetInterface> interfaces;
    // When the interfaces cannot be read, flags are computed as if the PC had none.
    if (!services_.host.Ipv4Interfaces(interfaces))
        interfaces.clear();
    const bool wasEmpty = model_->Rows() == 0;
    // Set before the records, so the flag pass at the end of SetRecords uses the interfaces just
    // read.
    model_->SetInterfaces(std::move(interfaces));
    model_->SetRecords(records);
    // Columns are fitted only when rows first appear. Later scans keep the widths the user has.
    if (wasEmpty && model_->Rows() > 0)
        table_->resizeColumnsToContents();
    UpdateCommands();
}

void FleetView::SetParallel(int parallel)
{
    parallel = std::clamp(parallel, 1, kMaxParallel);
    if (parallelBox_->value() != parallel)
        parallelBox_->setValue(parallel);  // comes back here
    // When the box changes, its signal re-enters with the clamped value and stores it, so the
    // outer call finds it equal and returns. Setting 20 with a maximum of 16 stores 16 once.
    if (parallel == parallel_)
        return;
    parallel_ = parallel;
    QSettings settings(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName));
    settings.setValue(QString::fromLatin1(kParallelSetting), parallel_);
    // Applies to the running action only.
    if (runner_ && running_)
        runner_->SetParallel(parallel_);
}

// ---- Selection, summary, commands

std::vector<int> FleetView::SelectedRows() const
{
    // Sorted by proxy row, so the clocks come in the order the table shows them, returned as model
    // rows.
    std::vector<std::pair<int, int>> rows;  // proxy row, source row
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.emplace_back(index.row(), proxy_->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    std::vector<int> source;
    source.reserve(rows.size());
    for (const auto& r : rows)
        source.push_back(r.second);
    return source;
}

std::string FleetView::Summary() const
{
    // For example "12 clocks, 2 flagged, 3 selected". selectedCount_ is the value UpdateCommands
    // last counted.
    return std::to_string(model_->Rows()) + " clocks, " + std::to_string(model_->FlaggedCount()) + " flagged, "
           + std::to_string(selectedCount_) + " selected";
}

void FleetView::UpdateSummary()
{
    summary_->setText(Latin1(Summary()));
}

void FleetView::UpdateCommands()
{
    // Cached for Summary, which the dataChanged handler also calls.
    selectedCount_ = static_cast<int>(table_->selectionModel()->selectedRows().size());
    const bool rows = model_->Rows() > 0;
    const bool selected = selectedCount_ > 0;
    // Read Status needs rows, the clock commands need a selection, and all of them wait while an
    // action runs.
    actions_[ReadStatus]->setEnabled(!running_ && rows);
    for (Command c : {SetToPcTime, SetTimeZoneAndDst, LoadFirmware, DumpConfigurations, LoadConfiguration, ReBoot})
        actions_[c]->setEnabled(!running_ && selected);
    actions_[Cancel]->setEnabled(running_);
    actions_[ExportCsv]->setEnabled(rows);
    actions_[Copy]->setEnabled(selected);
    UpdateSummary();
}

void FleetView::ShowStatusColumns()
{
    // Shown once. A user who hides a column later is not overridden.
    if (statusColumnsShown_)
        return;
    statusColumnsShown_ = true;
    for (int c = FleetModel::kFirstStatusColumn; c <= FleetModel::kLastStatusColumn; ++c)
        table_->setColumnHidden(c, false);
}

void FleetView::ViewBox(const std::string& tag, const std::string& text, const std::string& caption, unsigned flags)
{
    services_.boxes.Show(this, ComposeReport(mainWindow_.GetMessageMode(), tag, text), caption, flags);
}

// Tells the user when nothing is selected, and callers stop on the empty result.
std::vector<int> FleetView::ClocksToActOn(const std::string& tag)
{
    std::vector<int> rows = SelectedRows();
    if (rows.empty())
        ViewBox(tag, "NO Device Selected!", "SELECT A DEVICE!", MB_OK | MB_ICONINFORMATION);
    return rows;
}

// ---- Running an action

void FleetView::RunAction(const std::string& action, const std::vector<int>& rows, const PreparedCommand& command)
{
    // clocks[i] is the record of rows[i]. The loop below pairs both with jobs[i].
    std::vector<DeviceRecord> clocks;
    for (int row : rows)
        clocks.push_back(model_->RowAt(row).record);
    std::string why;
    std::vector<std::unique_ptr<ClockJob>> jobs =
        MakeJobs(command, services_.Core(), clocks, [this](size_t) { return &log_; }, why);
    // Without jobs the reason goes to the log and nothing changes state.
    if (jobs.empty()) {
        log_.Log("<FleetView::RunAction()> ", action + ": " + why);
        return;
    }
    if (runner_) {
        // The last action's jobs have all ended, but this may run inside one of its reports.
        retired_.push_back(std::move(runner_));
        // The deferred clear runs only after control returns to the event loop.
        QTimer::singleShot(0, this, [this] { retired_.clear(); });
    }
    macOfJob_.clear();
    actionName_ = action;
    // JobFinished reads statuses only when the command reads them.
    actionReadsStatus_ = command.entry->needs.readsStatus;
    runner_ = std::make_unique<JobRunner>(parallel_);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        ClockJob& job = runner_->Add(std::move(jobs[i]));
        // Keyed by job address and holding the MAC, so a row can be found again after a scan
        // reorders or removes rows mid-action.
        macOfJob_.emplace(&job, clocks[i].MacAddr);
        job.onChange = [this](ClockJob& changed) { JobChanged(changed); };
        // Every chosen row shows Waiting before the first job starts.
        model_->SetJobState(row, action, JobState::Waiting, 0, {});
    }
    runner_->onJobFinished = [this](ClockJob& job) { JobFinished(job); };
    runner_->onAllFinished = [this] { ActionEnded(); };
    log_.Log("<FleetView::RunAction()> ", action + ": " + Clocks(rows.size()) + ", at most "
                                              + std::to_string(parallel_) + " at once");
    // Set before Start, so commands are already disabled when the first callback arrives.
    running_ = true;
    UpdateCommands();
    runner_->Start();
}

void FleetView::JobChanged(ClockJob& job)
{
    const auto it = macOfJob_.find(&job);
    if (it == macOfJob_.end())
        return;
    // -1 when the clock left the table in a scan during the action.
    const int row = model_->RowOf(it->second);
    if (row >= 0)
        model_->SetJobState(row, actionName_, job.State(), job.Percent(), job.Error());
}

void FleetView::JobFinished(ClockJob& job)
{
    const auto it = macOfJob_.find(&job);
    if (it == macOfJob_.end())
        return;
    const int row = model_->RowOf(it->second);
    if (row < 0)
        return;
    if (!actionReadsStatus_)
        return;
    // Done or cancelled jobs without a status keep the row's previous status. Only a failure drops
    // it.
    if (const StatusSummary* status = job.StatusRead())
        model_->SetStatus(row, *status);
    else if (job.State() == JobState::Failed)
        model_->ClearStatus(row);
}

void FleetView::ActionEnded()
{
    size_t done = 0;
    size_t failed = 0;
    size_t cancelled = 0;
    for (const auto& job : runner_->Jobs()) {
        // The bool adds 0 or 1.
        done += job->State() == JobState::Done;
        failed += job->State() == JobState::Failed;
        cancelled += job->State() == JobState::Cancelled;
    }
    log_.Log("<FleetView::ActionEnded()> ", actionName_ + ": " + std::to_string(done) + " done, "
                                                + std::to_string(failed) + " failed, " + std::to_string(cancelled)
                                                + " cancelled");
    running_ = false;
    // The action's name and its results fit their columns; a narrower column stays as wide.
    for (int c : {FleetModel::Action, FleetModel::State}) {
        const int width = table_->columnWidth(c);
        table_->resizeColumnToContents(c);
        // A column the user made wider keeps its width: 120 wide with contents needing 90 stays
        // 120.
        table_->setColumnWidth(c, std::max(width, table_->columnWidth(c)));
    }
    if (!statusColumnsFitted_ && done > 0 && actionReadsStatus_) {
        // The first statuses read give the status columns their widths.
        statusColumnsFitted_ = true;
        for (int c = FleetModel::kFirstStatusColumn; c <= FleetModel::kLastStatusColumn; ++c)
            table_->resizeColumnToContents(c);
    }
    UpdateCommands();
    // Called after the commands are enabled again, so a listener can start another action.
    if (onActionEnded)
        onActionEnded();
}

// ---- The commands

void FleetView::OnReadStatus()
{
    if (running_ || model_->Rows() == 0)
        return;
    // Every clock, those the filter shows first, in the table's order.
    std::vector<int> rows;
    // Marks the rows the filter shows. With 5 rows and the filter showing source rows 3 and 1 in
    // that order, the clocks run in the order 3, 1, 0, 2, 4.
    std::vector<bool> taken(static_cast<size_t>(model_->Rows()), false);
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        const int source = proxy_->mapToSource(proxy_->index(r, 0)).row();
        rows.push_back(source);
        taken[static_cast<size_t>(source)] = true;
    }
    for (int r = 0; r < model_->Rows(); ++r) {
        if (!taken[static_cast<size_t>(r)])
            rows.push_back(r);
    }
    // Shown before the jobs start, so statuses appear as they arrive.
    ShowStatusColumns();
    RunAction("Read Status", rows, Prepared(CommandKind::Status, {}));
}

void FleetView::OnSetToPcTime()
{
    if (running_)
        return;
    const std::vector<int> rows = ClocksToActOn("<FleetView::OnSetToPcTime()> ");
    if (rows.empty())
        return;
    CommandRequest request;
    request.change.time = ClockSettingsChange::TimeSource::Host;
    // Time, zone and DST all come from the PC.
    request.change.zoneFromHost = true;
    request.change.dstFromHost = true;
    request.hostZone = mainWindow_.GetHostTimeZone();
    RunAction("Set to PC Time", rows, Prepared(CommandKind::Set, request));
}

void FleetView::OnSetTimeZoneAndDst()
{
    if (running_)
        return;
    const std::vector<int> rows = ClocksToActOn("<FleetView::OnSetTimeZoneAndDst()> ");
    if (rows.empty())
        return;
    if (!dstZoneSeeded_) {
        // First offered: the PC's zone, its rules as this year's dates.
        const TimeZoneRecord& host = mainWindow_.GetHostTimeZone();
        // The sign is turned, so a ZoneSeconds of 3600 offers -3600.
        zoneDlg_->secondsEast = -host.ZoneSeconds;
        CalendarTime now;
        services_.clock.LocalNow(now);
        dstZone_.DstBiasSeconds = host.DstBiasSeconds;
        // Dates are converted only when the PC uses DST. Otherwise dstZone_ keeps its dates and a
        // zero shift.
        if (host.DstBiasSeconds != 0) {
            dstZone_.DstBegin = RuleDateInYear(host.DstBegin, now.Year);
            dstZone_.DstEnd = RuleDateInYear(host.DstEnd, now.Year);
        }
        // Seeded once. Later openings offer what was last entered.
        dstZoneSeeded_ = true;
    }
    // The DST dialog opens only after the zone dialog is accepted. Cancelling either stops the
    // action.
    if (zoneDlg_->DoModal() != QDialog::Accepted || dayLightSavingDlg_->DoModal() != QDialog::Accepted)
        return;
    CommandRequest request;
    ClockSettingsChange& change = request.change;
    change.time = ClockSettingsChange::TimeSource::Clock;
    change.zoneSecondsEast = zoneDlg_->secondsEast;
    // A zero shift turns DST off on the clocks, and any other value sends the rules with that
    // shift.
    if (dstZone_.DstBiasSeconds == 0) {
        change.dstOff = true;
    } else {
        change.dstRules = std::make_pair(dstZone_.DstBegin, dstZone_.DstEnd);
        change.dstShiftSeconds = dstZone_.DstBiasSeconds;
    }
    request.hostZone = mainWindow_.GetHostTimeZone();
    RunAction("Set Time Zone & DST", rows, Prepared(CommandKind::Set, request));
}

void FleetView::OnLoadFirmware()
{
    if (running_)
        return;
    const std::string tag = "<FleetView::OnLoadFirmware()> ";
    const std::vector<int> rows = ClocksToActOn(tag);
    if (rows.empty())
        return;
    FileDialogRequest request;
    request.title = "Load Firmware";
    request.initialName = kFirmwareFileName;
    request.filter = kFirmwareFileFilter;
    std::string path;
    if (!services_.files.Choose(this, request, path))
        return;
    // The whole image, once, before anything goes to any clock.
    CommandRequest commandRequest;
    commandRequest.file = path;
    PreparedCommand command;
    CommandFileRefusal refused;
    // A refused file is logged and shown, and no job starts.
    if (!PrepareCommand(*EntryOf(CommandKind::Firmware), commandRequest, services_.Core(), command, refused)) {
        log_.Log(tag, path + ": " + refused.reason);
        ViewBox(tag, path + ": " + refused.reason, "FIRMWARE FILE REFUSED!", MB_OK | MB_ICONERROR);
        return;
    }
    // Logged once for the action, as the image is shared by every clock.
    log_.Log(tag, path + ": " + std::to_string(command.image->summary.sentRecords) + " records in "
                      + std::to_string(command.image->summary.batches) + " batches");
    RunAction("Load Firmware", rows, command);
}

void FleetView::OnDumpConfigurations()
{
    if (running_)
        return;
    const std::string tag = "<FleetView::OnDumpConfigurations()> ";
    const std::vector<int> rows = ClocksToActOn(tag);
    if (rows.empty())
        return;
    FileDialogRequest request;
    // Chooses a folder, not a file.
    request.folder = true;
    request.title = "Dump Configurations Into Folder";
    request.initialName = ".";
    std::string folder;
    if (!services_.files.Choose(this, request, folder))
        return;
    CommandRequest commandRequest;
    commandRequest.dir = folder;
    PreparedCommand command;
    CommandFileRefusal refused;
    if (!PrepareCommand(*EntryOf(CommandKind::Dump), commandRequest, services_.Core(), command, refused)) {
        // The refusal names its own path, which may be a file inside the chosen folder.
        ViewBox(tag, refused.path + ": " + refused.reason, "CONFIGURATION DUMP FAILED!", MB_OK | MB_ICONERROR);
        return;
    }
    RunAction("Dump Configurations", rows, command);
}

void FleetView::OnLoadConfiguration()
{
    if (running_)
        return;
    const std::string tag = "<FleetView::OnLoadConfiguration()> ";
    const std::vector<int> rows = ClocksToActOn(tag);
    if (rows.empty())
        return;
    FileDialogRequest request;
    request.title = "Load Clock Configuration";
    request.initialName = kConfigurationFileName;
    request.filter = kConfigurationFileFilter;
    request.defaultExtension = kConfigurationFileExtension;
    std::string path;
    if (!services_.files.Choose(this, request, path))
        return;
    CommandRequest commandRequest;
    commandRequest.file = path;
    PreparedCommand command;
    CommandFileRefusal refused;
    if (!PrepareCommand(*EntryOf(CommandKind::Load), commandRequest, services_.Core(), command, refused)) {
        ViewBox(tag, path + ": " + refused.reason, "LOAD CONFIGURATION FAILED!", MB_OK | MB_ICONERROR);
        return;
    }
    RunAction("Load Configuration", rows, command);
}

void FleetView::OnReBoot()
{
    if (running_)
        return;
    const std::string tag = "<FleetView::OnReBoot()> ";
    const std::vector<int> rows = ClocksToActOn(tag);
    if (rows.empty())
        return;
    const int answer = services_.boxes.Show(
        this, ComposeReport(mainWindow_.GetMessageMode(), tag, "ReBoot " + Clocks(rows.size()) + "?"),
        "REBOOT CLOCKS?", MB_OKCANCEL | MB_ICONQUESTION);
    // Anything but OK leaves the clocks alone.
    if (answer != IDOK)
        return;
    RunAction("ReBoot", rows, Prepared(CommandKind::Reboot, {}));
}

PreparedCommand FleetView::Prepared(CommandKind kind, const CommandRequest& request)
{
    // A command without a file to check is always prepared.
    PreparedCommand command;
    CommandFileRefusal refused;
    // The success flag is not checked.
    PrepareCommand(*EntryOf(kind), request, services_.Core(), command, refused);
    return command;
}

void FleetView::OnCancel()
{
    if (!running_ || !runner_)
        return;
    log_.Log("<FleetView::OnCancel()> ", actionName_ + ": Cancel");
    // The runner ends the jobs. running_ stays set until ActionEnded runs.
    runner_->Cancel();
}

// ---- Export and copy

std::string FleetView::Csv() const
{
    // Headers match the table's headings, including the columns that are hidden.
    std::vector<std::string> header;
    for (int c = 0; c < FleetModel::kColumnCount; ++c)
        header.push_back(FleetModel::Heading(c));
    std::string text = CsvRecord(header);
    // Rows come as the proxy shows them, filtered and sorted, and each is written by source row.
    for (int r = 0; r < proxy_->rowCount(); ++r)
        text += CsvRecord(model_->CsvFields(proxy_->mapToSource(proxy_->index(r, 0)).row()),
                          FleetModel::CsvNumberFields());
    return text;
}

QString FleetView::TabSeparated(const std::vector<int>& rows) const
{
    QString text;
    for (int row : rows) {
        bool first = true;
        for (int c = 0; c < FleetModel::kColumnCount; ++c) {
            // Only the columns shown are copied.
            if (table_->isColumnHidden(c))
                continue;
            if (!first)
                text += QLatin1Char('\t');
            first = false;
            QString cell = model_->RowAt(row).cells[static_cast<size_t>(c)];
            for (QChar& ch : cell) {
                // Control characters become spaces, so a tab or line feed in a cell cannot split a
                // cell or a row.
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                    ch = QLatin1Char(' ');
            }
            text += cell;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void FleetView::OnExportCsv()
{
    const std::string tag = "<FleetView::OnExportCsv()> ";
    FileDialogRequest request;
    request.save = true;
    request.title = "Export CSV";
    request.initialName = kCsvFileName;
    request.filter = kCsvFileFilter;
    request.defaultExtension = ".csv";
    std::string path;
    if (!services_.files.Choose(this, request, path))
        return;
    const std::string text = Csv();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    const auto size = static_cast<qint64>(text.size());
    // Stops at the first failing step, and errorString tells which one failed.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text.data(), size) == size && file.commit();
    if (!written) {
        const std::string why = file.errorString().toStdString();
        log_.Log(tag, path + ": " + why);
        ViewBox(tag, path + ": " + why, "EXPORT CSV FAILED!", MB_OK | MB_ICONERROR);
        return;
    }
    // The count is the rows the filter showed, which is exactly what Csv wrote.
    log_.Log(tag, path + ": " + Clocks(static_cast<size_t>(proxy_->rowCount())) + " exported");
}

void FleetView::OnCopy()
{
    // Copies in the table's shown order.
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    QGuiApplication::clipboard()->setText(TabSeparated(rows));
}
