/*
 * Keeps the fleet table as a vector of rows, each holding a clock's record, its optional last
 * status, its flags, its action state, ready-made cell texts and a lower-case filter text, with
 * rowOfMac_ mapping each MAC address to its row position. SetRecords merges a scan into the rows.
 * SetStatus, ClearStatus and SetJobState change one row at a time. Each change refreshes the
 * cached cells and emits dataChanged only over the columns it touched. Flags come from a
 * FleetContext built over every row and the PC's interfaces, so anything that changes addresses or
 * versions recomputes every row's flags. FleetProxy sorts through Less and filters through
 * Matches, which read those cached texts.
 */
#include "app/FleetModel.h"

#include "platform/core/Text.h"
#include "protocol/ClockStatus.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"
#include "transfer/Csv.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_set>

namespace {

// Each flag's short name in the flags column, in the order of the FleetFlag bits.
struct FlagName {
    unsigned bit;
    const char* name;
};
// FlagNames walks this array in order, so the flags column lists names in this order whichever
// bits are set.
constexpr FlagName kFlagNames[] = {
    {kFlagSharedAddress, "shared IP"},  {kFlagLinkLocal, "link-local"}, {kFlagOutsideInterfaceNetwork, "off network"},
    {kFlagGatewayOutsideSubnet, "gateway"}, {kFlagTimeOff, "time"},   {kFlagOldFirmware, "old firmware"},
};

// Indexed by Column value, both by Heading and by headerData.
constexpr const char* kHeadings[FleetModel::kColumnCount] = {
    "Flags", "IP",   "MAC", "Serial",      "Name",    "Firmware", "DHCP",  "Interface",
    "Offset (s)", "Zone", "DST Rule", "NTP", "Battery (V)", "Display", "Action", "State",
};

// Hands the global FirmwareOf the status only when one has been read, and null otherwise.
const std::string& FirmwareOf(const FleetModel::Row& row)
{
    return ::FirmwareOf(row.record, row.status ? &*row.status : nullptr);
}

// The texts of the status columns (Latin-1), empty before a status read.
std::string StatusCell(const FleetModel::Row& row, int column)
{
    // Before any successful read, and again after ClearStatus, every status column is empty.
    if (!row.status)
        return {};
    const StatusSummary& s = *row.status;
    switch (column) {
    case FleetModel::Offset:
        // The offset always carries a sign, so 3600 shows "+3600", 0 shows "+0" and -5 shows "-5".
        // A status without an offset shows "?".
        return s.hasOffset ? Format("%+lld", static_cast<long long>(s.offsetSeconds)) : "?";
    case FleetModel::Zone:
        return s.zone;
    case FleetModel::DstRule:
        // With no DST rule the cell reads "off". Otherwise it is the rule, " +" and the shift text
        // as the status gives them.
        return s.dstRule.empty() ? "off" : s.dstRule + " +" + s.dstShift;
    case FleetModel::Ntp:
        // With NTP updates on, the cell shows the server and the interval in hours, for example
        // "SERVER every 24 h".
        return s.shown.ntpUpdate ? s.shown.ntpServer + " every " + s.record.NTPInterval + " h" : "off";
    case FleetModel::Battery:
        // Two decimals, so 3.1 volts shows "3.10".
        return Format("%.2f", s.batteryVolts);
    case FleetModel::Display:
        return std::string(s.shown.format == Format12 ? "12 h" : "24 h") + ", colon " + ColonName(s.shown.colon)
               + ", intensity " + IntensityName(s.shown.intensityLevel);
    // Refresh asks only for the status columns, so other columns never reach this branch with
    // data.
    default:
        return {};
    }
}

// Joins the names of the set bits with ", ". The shared-address and time bits give "shared IP,
// time", and no bit set gives an empty string.
std::string FlagNames(const FleetFlags& flags)
{
    std::string names;
    for (const FlagName& f : kFlagNames) {
        if ((flags.bits & f.bit) == 0)
            continue;
        if (!names.empty())
            names += ", ";
        names += f.name;
    }
    return names;
}

}  // namespace

// ---- FleetModel

FleetModel::FleetModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Taken from the application's style once, so a QApplication must exist before the model is
    // built.
    flagIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

FleetModel::~FleetModel() = default;

std::string FleetModel::Heading(int column)
{
    // A column outside 0 to kColumnCount-1 gets an empty heading.
    return column >= 0 && column < kColumnCount ? kHeadings[column] : "";
}

std::string FleetModel::StateText(const Row& row)
{
    // A row that never took part in an action shows no state, even though its state defaults to
    // Waiting.
    if (row.action.empty())
        return {};
    return JobStateText(row.state, row.percent, row.error);
}

void FleetModel::SetInterfaces(std::vector<NetInterface> interfaces)
{
    interfaces_ = std::move(interfaces);
    // The interfaces are part of the flag context, so every row's flags are evaluated again.
    RecomputeFlags();
}

int FleetModel::RowOf(const std::string& mac) const
{
    const auto it = rowOfMac_.find(mac);
    return it == rowOfMac_.end() ? -1 : it->second;
}

// Row positions shift after an erase, so the map is built again from scratch. emplace keeps the
// first row for a repeated MAC.
void FleetModel::RebuildIndex()
{
    rowOfMac_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        rowOfMac_.emplace(rows_[i].record.MacAddr, static_cast<int>(i));
}

void FleetModel::SetRecords(const std::vector<DeviceRecord>& records)
{
    std::unordered_map<std::string, const DeviceRecord*> found;
    // When a MAC appears twice in the scan, emplace keeps the first record, both here and in the
    // additions below.
    for (const DeviceRecord& r : records)
        found.emplace(r.MacAddr, &r);

    // Clocks no longer found go, run by run from the end.
    for (int row = Rows() - 1; row >= 0;) {
        if (found.count(rows_[static_cast<size_t>(row)].record.MacAddr) != 0) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && found.count(rows_[static_cast<size_t>(row)].record.MacAddr) == 0)
            --row;
        beginRemoveRows({}, row + 1, last);
        const auto first = rows_.begin() + row + 1;
        const auto end = rows_.begin() + last + 1;
        // flagged_ counts rows whose flags are set, so it loses the flagged rows of the run.
        flagged_ -= static_cast<int>(std::count_if(first, end, [](const Row& r) { return r.flags.Any(); }));
        rows_.erase(first, end);
        endRemoveRows();
    }
    RebuildIndex();

    // Clocks found again take their new record.
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        // Every row left after the removals has its MAC in found, so at() cannot miss.
        const DeviceRecord& fresh = *found.at(row.record.MacAddr);
        // When none of these fields differ, the record is replaced without refreshing cells or
        // signalling the view.
        if (fresh.IPAddr == row.record.IPAddr && fresh.SerialNum == row.record.SerialNum
            && fresh.DevName == row.record.DevName && fresh.FirmWareVer == row.record.FirmWareVer
            && fresh.DHCP == row.record.DHCP && fresh.Interface == row.record.Interface
            && fresh.SubnetMask == row.record.SubnetMask && fresh.Gateway == row.record.Gateway
            && fresh.Range == row.record.Range && fresh.CMDPort == row.record.CMDPort) {
            row.record = fresh;
            continue;
        }
        // A clock with other firmware has restarted since its status was read.
        const bool restarted = fresh.FirmWareVer != row.record.FirmWareVer;
        row.record = fresh;
        if (restarted)
            row.status.reset();
        Refresh(row);
        // Signals Ip through Interface, or through the last status column when the status was
        // dropped. The Flags cell is left to RecomputeFlags at the end.
        CellsChanged(static_cast<int>(i), Ip, restarted ? kLastStatusColumn : Interface);
    }

    // New clocks, in the scan's order.
    std::vector<const DeviceRecord*> added;
    std::unordered_set<std::string> seen;
    for (const DeviceRecord& r : records) {
        // seen keeps a MAC listed twice in one scan from adding two rows.
        if (rowOfMac_.count(r.MacAddr) == 0 && seen.insert(r.MacAddr).second)
            added.push_back(&r);
    }
    if (!added.empty()) {
        beginInsertRows({}, Rows(), Rows() + static_cast<int>(added.size()) - 1);
        for (const DeviceRecord* r : added) {
            Row row;
            row.record = *r;
            Refresh(row);
            // Rows() before push_back is the position this row is about to take.
            rowOfMac_.emplace(r->MacAddr, Rows());
            rows_.push_back(std::move(row));
        }
        endInsertRows();
    }
    // Removals, changed records and additions all change the fleet context, so every row is
    // flagged again.
    RecomputeFlags();
}

void FleetModel::SetStatus(int row, const StatusSummary& summary)
{
    Row& r = rows_[static_cast<size_t>(row)];
    // The firmware shown before the change, to tell whether the version moved.
    const std::string firmware = FirmwareOf(r);
    r.status = summary;
    Refresh(r);
    // Firmware and the status columns are not adjacent (5 versus 8 to 13), hence two signals.
    CellsChanged(row, Firmware, Firmware);
    CellsChanged(row, kFirstStatusColumn, kLastStatusColumn);
    // A new version changes which clocks are older than the newest.
    if (FirmwareOf(r) != firmware)
        RecomputeFlags();
    else
        RecomputeFlags(row);
}

// Works like SetStatus. A row with no status has nothing to drop and emits nothing.
void FleetModel::ClearStatus(int row)
{
    Row& r = rows_[static_cast<size_t>(row)];
    if (!r.status)
        return;
    const std::string firmware = FirmwareOf(r);
    r.status.reset();
    Refresh(r);
    CellsChanged(row, Firmware, Firmware);
    CellsChanged(row, kFirstStatusColumn, kLastStatusColumn);
    if (FirmwareOf(r) != firmware)
        RecomputeFlags();
    else
        RecomputeFlags(row);
}

// The fields are always stored. The view is signalled only when the visible action or state text
// changed: running at 40% reported again at 40% emits nothing.
void FleetModel::SetJobState(int row, const std::string& action, JobState state, int percent,
                             const std::string& error)
{
    Row& r = rows_[static_cast<size_t>(row)];
    const std::string before = r.action + '\n' + StateText(r);
    r.action = action;
    r.state = state;
    r.percent = percent;
    r.error = error;
    if (r.action + '\n' + StateText(r) == before)
        return;
    r.cells[Action] = Latin1(r.action);
    r.cells[State] = Latin1(StateText(r));
    // The filter text holds the Action and State cells too, so it is rebuilt with them.
    RefreshFilterText(r);
    CellsChanged(row, Action, State);
}

FleetClock FleetModel::ClockOf(const Row& row) const
{
    return FleetClockOf(row.record, row.status ? &*row.status : nullptr);
}

// Builds the context over every row first, so each row is judged against the whole table. Only
// rows whose flags changed emit dataChanged.
void FleetModel::RecomputeFlags()
{
    std::vector<FleetClock> clocks;
    clocks.reserve(rows_.size());
    for (const Row& r : rows_)
        clocks.push_back(ClockOf(r));
    context_ = MakeFleetContext(clocks, interfaces_);
    for (int i = 0; i < Rows(); ++i)
        RecomputeFlags(i);
}

void FleetModel::RecomputeFlags(int row)
{
    Row& r = rows_[static_cast<size_t>(row)];
    FleetFlags flags = FlagsOf(ClockOf(r), context_);
    if (flags == r.flags)
        return;
    // Adjusts the flagged count by the row's change alone: flagged before and clean now gives -1,
    // clean before and flagged now gives +1.
    flagged_ += (flags.Any() ? 1 : 0) - (r.flags.Any() ? 1 : 0);
    r.flags = std::move(flags);
    r.cells[Flags] = Latin1(FlagNames(r.flags));
    RefreshFilterText(r);
    CellsChanged(row, Flags, Flags);
}

void FleetModel::Refresh(Row& row)
{
    const DeviceRecord& d = row.record;
    // An IP that does not parse becomes 0, so such rows sort first by IP.
    row.address = ParseIpv4(d.IPAddr).value_or(0);
    // Uses the flags the row already has. New rows get theirs when RecomputeFlags runs afterwards.
    row.cells[Flags] = Latin1(FlagNames(row.flags));
    row.cells[Ip] = Latin1(d.IPAddr);
    row.cells[Mac] = Latin1(d.MacAddr);
    row.cells[Serial] = Latin1(d.SerialNum);
    row.cells[Name] = Latin1(d.DevName);
    row.cells[Firmware] = Latin1(FirmwareOf(row));
    row.cells[Dhcp] = Latin1(d.DHCP);
    row.cells[Interface] = Latin1(FoundBy(d));
    for (int c = kFirstStatusColumn; c <= kLastStatusColumn; ++c)
        row.cells[static_cast<size_t>(c)] = Latin1(StatusCell(row, c));
    row.cells[Action] = Latin1(row.action);
    row.cells[State] = Latin1(StateText(row));
    RefreshFilterText(row);
}

void FleetModel::RefreshFilterText(Row& row)
{
    // Cells apart, so that a text never matches across two of them.
    QString text;
    for (const QString& cell : row.cells) {
        text += cell;
        text += QChar(0x1F);
    }
    // The flags' reasons follow the cells, so a filter can find a row by a reason that the Flags
    // cell shows only as a short name.
    text += Latin1(row.flags.Reasons("\n"));
    // Lower case to match the needle, which FleetProxy lowers before calling Matches.
    row.filterText = text.toLower();
}

void FleetModel::CellsChanged(int row, int first, int last)
{
    emit dataChanged(index(row, first), index(row, last));
}

bool FleetModel::Less(int column, int left, int right) const
{
    const Row& a = RowAt(left);
    const Row& b = RowAt(right);
    // A row with no status sorts lowest, a status without an offset sorts just above it, and the
    // rest sort by seconds.
    constexpr int64_t kNoStatus = std::numeric_limits<int64_t>::min();
    const auto offset = [&](const Row& r) {
        return !r.status ? kNoStatus : r.status->hasOffset ? r.status->offsetSeconds : kNoStatus + 1;
    };
    // Without a status a row counts as -1 volt, below any reading.
    const auto volts = [](const Row& r) { return r.status ? r.status->batteryVolts : -1.0; };
    switch (column) {
    case Flags:
        // Flags sort by how many are set, not by which ones.
        return std::popcount(a.flags.bits) < std::popcount(b.flags.bits);
    case Ip:
        return a.address < b.address;
    case Firmware:
        return CompareFirmwareVersions(FirmwareOf(a), FirmwareOf(b)) < 0;
    case Offset:
        return offset(a) < offset(b);
    case Battery:
        return volts(a) < volts(b);
    default:
        // Every other column compares its shown text, ignoring case.
        return a.cells[static_cast<size_t>(column)].compare(b.cells[static_cast<size_t>(column)], Qt::CaseInsensitive)
               < 0;
    }
}

std::vector<std::string> FleetModel::CsvFields(int row) const
{
    const Row& r = RowAt(row);
    std::vector<std::string> fields;
    fields.reserve(kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        if (c == Flags)
            fields.push_back(Utf8FromLatin1(r.flags.Reasons("; ")));
        else
            fields.push_back(r.cells[static_cast<size_t>(c)].toStdString());
    }
    return fields;
}

int FleetModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invalid root has rows or columns.
    return parent.isValid() ? 0 : Rows();
}

int FleetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FleetModel::data(const QModelIndex& index, int role) const
{
    // Negative rows and columns are left to QModelIndex validity.
    if (!index.isValid() || index.row() >= Rows() || index.column() >= kColumnCount)
        return {};
    const Row& r = RowAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return r.cells[static_cast<size_t>(column)];
    case Qt::DecorationRole:
        if (column == Flags && r.flags.Any())
            return flagIcon_;
        return {};
    case Qt::ToolTipRole:
        if (column == Flags && r.flags.Any())
            return Latin1(r.flags.Reasons("\n"));
        if (column == State && !r.cells[State].isEmpty())
            return r.cells[State];
        return {};
    case Qt::TextAlignmentRole:
        if (column == Offset || column == Battery)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(kHeadings[section]);
}

// ---- FleetProxy

FleetProxy::FleetProxy(FleetModel& model, QObject* parent) : QSortFilterProxyModel(parent), model_(model)
{
    setSourceModel(&model);
    // With dynamic sorting and filtering, rows move and appear as dataChanged arrives from the
    // model.
    setDynamicSortFilter(true);
}

void FleetProxy::SetFilterText(const QString& text)
{
    const QString needle = text.toLower();
    // An unchanged lower-case needle, such as one differing only in case, does not filter again.
    if (needle == needle_)
        return;
    needle_ = needle;
    invalidateFilter();
}

bool FleetProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // QSortFilterProxyModel passes source indexes here, so these rows are model rows.
    return model_.Less(left.column(), left.row(), right.row());
}

bool FleetProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // An empty needle lets every row through.
    return needle_.isEmpty() || model_.Matches(sourceRow, needle_);
}
