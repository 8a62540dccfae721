#pragma once

#include "client/ClockJobs.h"
#include "client/FleetRules.h"
#include "platform/core/NetInterfaces.h"
#include "protocol/DeviceRecord.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The fleet view's table: one row per clock of the last scan, known by its MAC address, with
// its last status read, its flags and its last action's state. Rows change cell by cell
// (dataChanged on the cells that changed); a new scan is merged in, never rebuilt.
class FleetModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetModel)

public:
    enum Column : int {
        Flags,
        Ip,
        Mac,
        Serial,
        Name,
        Firmware,
        Dhcp,
        Interface,
        Offset,  // the status columns, from Offset to Display
        Zone,
        DstRule,
        Ntp,
        Battery,
        Display,
        Action,
        State,
        kColumnCount,
    };
    static constexpr int kFirstStatusColumn = Offset;
    static constexpr int kLastStatusColumn = Display;

    // One clock.
    struct Row {
        DeviceRecord record;
        std::optional<StatusSummary> status;  // the last status read that succeeded
        FleetFlags flags;
        std::string action;  // the last action's name; empty before any
        JobState state = JobState::Waiting;
        int percent = 0;
        std::string error;
        // What the view shows, kept with the row: each cell's text and the row's text for the
        // filter (every cell and the flags' reasons, lower case).
        std::array<QString, kColumnCount> cells;
        QString filterText;
        uint32_t address = 0;  // the IP address's value, for sorting
    };

    explicit FleetModel(QObject* parent = nullptr);
    ~FleetModel() override;

    // The PC's interfaces, for the flag of a clock outside its interface's network.
    void SetInterfaces(std::vector<NetInterface> interfaces);
    // A scan ended: rows of clocks it did not find go, rows of those it found again keep their
    // status and state and take the new record, new clocks are added in the scan's order.
    void SetRecords(const std::vector<DeviceRecord>& records);

    int Rows() const { return static_cast<int>(rows_.size()); }
    const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The row of the clock with this MAC address; -1 when none.
    int RowOf(const std::string& mac) const;
    int FlaggedCount() const { return flagged_; }

    // A status read succeeded or failed (the status kept is then dropped).
    void SetStatus(int row, const StatusSummary& summary);
    void ClearStatus(int row);
    // A row's part in an action: the action's name, its job's state, percent and error.
    void SetJobState(int row, const std::string& action, JobState state, int percent, const std::string& error);

    // "waiting", "running 40%", "done", "failed: REASON", "cancelled"; empty before any action.
    static std::string StateText(const Row& row);
    // The column's heading, as the table and the CSV file give it.
    static std::string Heading(int column);

    // Sorting and filtering (the proxy's questions).
    bool Less(int column, int left, int right) const;
    // needle: lower case, not empty.
    bool Matches(int row, const QString& needle) const { return RowAt(row).filterText.contains(needle); }

    // The cells of a row as the file gets them (UTF-8; the flags column holds the reasons).
    std::vector<std::string> CsvFields(int row) const;
    // The columns whose cells are numbers this model writes itself (offset, battery): CSV
    // keeps them as numbers; every other cell is text.
    static std::vector<size_t> CsvNumberFields() { return {Offset, Battery}; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    FleetClock ClockOf(const Row& row) const;
    void Refresh(Row& row);
    void RefreshFilterText(Row& row);
    void RebuildIndex();
    // Flags of every row again (the table's addresses or versions changed); dataChanged for
    // the rows whose flags changed.
    void RecomputeFlags();
    // Flags of one row with the table as it is.
    void RecomputeFlags(int row);
    void CellsChanged(int row, int first, int last);

    std::vector<Row> rows_;
    std::unordered_map<std::string, int> rowOfMac_;
    FleetContext context_;
    std::vector<NetInterface> interfaces_;
    int flagged_ = 0;
    QIcon flagIcon_;
};

// The fleet view's proxy: the model's own order for each column (numbers as numbers), and
// one filter text matched against every column.
class FleetProxy final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetProxy)

public:
    FleetProxy(FleetModel& model, QObject* parent = nullptr);
    // Rows holding the text in any column, in any case; every row when it is empty.
    void SetFilterText(const QString& text);
    const QString& FilterText() const { return needle_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    FleetModel& model_;
    QString needle_;
};
