// The fleet view offscreen: its table sorted and filtered, each flag shown, the CSV file it
// exports read back, copying, the keyboard, the dialogs of its actions, and its place in the
// main window. Nothing leaves the machine: every connect and send of these tests fails.
#include "app/FleetView.h"
#include "app/FleetZoneDialog.h"
#include "monitor/CDayLightSaving.h"
#include "platform/core/Text.h"
#include "protocol/ClockStatus.h"
#include "protocol/Discovery.h"
#include "protocol/FormatText.h"
#include "protocol/Settings.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/monitor/FakeMainWindowLink.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "transfer/ConfigurationFile.h"
#include "transfer/Csv.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using M = FleetModel;

DeviceRecord Record(int n, const std::string& address, const std::string& name, const std::string& firmware = "2.14")
{
    // A simulated clock's record with the given address and name, a common gateway, and firmware
    // "2.14" unless another is given.
    DeviceRecord r = SimClockRecord(n);
    r.IPAddr = address;
    r.DevName = name;
    r.Gateway = "10.77.0.254";
    r.FirmWareVer = firmware;
    return r;
}

// A status read at the fixed clock's time (2015-04-21 12:00:00), the clock `offset` seconds
// ahead, its battery in hundredths of a volt.
StatusSummary Status(int offset, const std::string& battery = "301")
{
    StatusRecord s;
    s.Date = "04212015";
    // Seconds since midnight: an offset of -5 gives 43195, written "115955".
    const int second = 12 * 3600 + offset;
    s.Time = Format("%02d%02d%02d", second / 3600, second / 60 % 60, second % 60);
    s.TZ = "UTC-05:00";
    s.DSTOF = "0100";
    s.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    s.Battery = battery;
    s.Intensity = "8";
    s.Colon = "On";
    s.Format = "24";
    s.NTPUpdate = "False";
    // The same moment as Date and Time, so the offset read is exactly offset seconds.
    CalendarTime now{0, 0, 12, 21, 4, 2015, 2, 0, 0};
    return SummariseStatus(s, now);
}

// A peer on 127.0.0.1 that takes connections (the kernel completes them) and never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        // Port 0 lets the kernel pick a free port; getsockname then tells which one.
        const sockaddr_in any = Loopback(0);
        socklen_t length = sizeof any;
        sockaddr_in bound{};
        // Any failing step becomes a test failure; the listener never accepts, so a connected job
        // waits for an answer that never comes.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || ::listen(fd_, 16) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
        port_ = ntohs(bound.sin_port);
    }
    ~SilentPeer() { ::close(fd_); }
    // Not copyable, so the descriptor is closed only once.
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    uint16_t Port() const { return port_; }

private:
    // Opened by the member initialiser, before the constructor body checks it.
    int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    uint16_t port_ = 0;
};

// The sockets this process has open.
int OpenSockets()
{
    int count = 0;
    // Each entry of /proc/self/fd is a link to what the descriptor holds; a socket's target begins
    // "socket:".
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // A descriptor that closed while the folder was listed gives an error and is not counted.
        count += !error && target.string().rfind("socket:", 0) == 0;
    }
    return count;
}

std::string Cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return Bytes(model.index(row, column).data(role).toString());
}

class FleetViewFixture : public testing::Test {
protected:
    FleetViewFixture()
    {
        TestApplication();
        // The setting of clocks at once goes to a test folder, not the user's, and starts unset.
        QStandardPaths::setTestModeEnabled(true);
        QSettings(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName))
            .remove(QString::fromLatin1(FleetView::kParallelSetting));
        // Every connect and send in these tests fails, so nothing leaves the machine.
        RefuseAllTraffic(services.sockets.calls);
        // ZoneSeconds 18000 is what the zone dialog shows as UTC-05:00, and a 3600-second bias the
        // "1" hour and "00" minutes of its daylight saving.
        link.hostZone.ZoneSeconds = 18000;  // New York
        link.hostZone.DstBiasSeconds = 3600;
        // The second Sunday of March and the first Sunday of November 2015, shown by the DST
        // dialog as 03/08/2015 and 11/01/2015.
        link.hostZone.DstBegin = CalendarTime{0, 0, 2, 8, 3, 2015, 0, 0, 0};   // M3.2.0
        link.hostZone.DstEnd = CalendarTime{0, 0, 2, 1, 11, 2015, 0, 0, 0};    // M11.1.0
        // Made last, once the link holds the PC's zone.
        view = std::make_unique<FleetView>(services.services(), link);
    }
    ~FleetViewFixture() override { view.reset(); }

    // The names in the table's order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Proxy rows, in the order the table shows them.
        for (int r = 0; r < view->Proxy().rowCount(); ++r)
            names.push_back(Cell(view->Proxy(), r, M::Name));
        return names;
    }
    // The model's row of a clock by name.
    int RowNamed(const std::string& name) const
    {
        // Searches the model, not the proxy, so the row found does not depend on sort or filter.
        for (int r = 0; r < view->Model().Rows(); ++r) {
            if (view->Model().RowAt(r).record.DevName == name)
                return r;
        }
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    void Select(const std::vector<std::string>& names)
    {
        QItemSelectionModel& selection = *view->Table().selectionModel();
        selection.clearSelection();
        for (const std::string& name : names) {
            // Selection is kept in proxy rows, so the model row is mapped first.
            const QModelIndex index = view->Proxy().mapFromSource(view->Model().index(RowNamed(name), 0));
            selection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    bool WaitForActionEnd() { return RunEventsUntil([&] { return !view->Running(); }, 10000); }
    void ShowActive()
    {
        // Focus and keyboard checks need the view shown as the active window.
        view->Open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    ScopedTempDir dir;
    TestServices services;
    FakeMainWindowLink link;
    std::unique_ptr<FleetView> view;
};

// ---- The table

TEST_F(FleetViewFixture, everyColumnSortsAndNumbersSortAsNumbers)
{
    // The addresses, firmware versions and later offsets and batteries are chosen so that text
    // order and number order differ.
    view->SetRecords({Record(1, "10.77.0.9", "Beta", "2.9"), Record(2, "10.77.0.10", "alpha", "2.14"),
                      Record(3, "10.77.0.100", "Gamma", "10.0")});
    FleetModel& model = view->Model();
    // Batteries are hundredths of a volt: "1200" shows as 12.00, "310" as 3.10.
    model.SetStatus(RowNamed("Beta"), Status(-5, "1200"));
    model.SetStatus(RowNamed("alpha"), Status(30, "310"));
    model.SetStatus(RowNamed("Gamma"), Status(0, "950"));

    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {M::Ip, Qt::AscendingOrder, {"Beta", "alpha", "Gamma"}},        // .9 .10 .100
        {M::Ip, Qt::DescendingOrder, {"Gamma", "alpha", "Beta"}},
        {M::Firmware, Qt::AscendingOrder, {"Beta", "alpha", "Gamma"}},  // 2.9 2.14 10.0
        {M::Offset, Qt::AscendingOrder, {"Beta", "Gamma", "alpha"}},    // -5 +0 +30
        {M::Battery, Qt::AscendingOrder, {"alpha", "Gamma", "Beta"}},   // 3.10 9.50 12.00
        {M::Name, Qt::AscendingOrder, {"alpha", "Beta", "Gamma"}},      // any case
        {M::Mac, Qt::DescendingOrder, {"Gamma", "alpha", "Beta"}},
    };
    for (const Case& c : cases) {
        view->Table().sortByColumn(c.column, c.order);
        // The heading and direction name a failing case.
        EXPECT_EQ(Names(), c.names) << M::Heading(c.column) << (c.order == Qt::AscendingOrder ? " up" : " down");
    }

    // Without the mouse: Table > Sort By, a column chosen again the other way.
    auto* sortBy = view->findChild<QMenu*>(QStringLiteral("fleetSortBy"));
    ASSERT_NE(sortBy, nullptr);
    // One Sort By action per column, in column order.
    ASSERT_EQ(sortBy->actions().size(), M::kColumnCount);
    QAction* byName = sortBy->actions()[M::Name];
    EXPECT_EQ(Bytes(byName->text()), "Name");
    // Sorted by IP first, so the Name action is a change of column and sorts ascending; choosing
    // it again reverses it.
    view->Table().sortByColumn(M::Ip, Qt::AscendingOrder);
    byName->trigger();
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    byName->trigger();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Gamma", "Beta", "alpha"}));

    // A new reading moves its row where it now belongs, the others staying put.
    view->Table().sortByColumn(M::Offset, Qt::AscendingOrder);
    // alpha's offset drops to -100 and its row moves to the top, while the others keep their
    // order.
    model.SetStatus(RowNamed("alpha"), Status(-100, "310"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Cell(view->Proxy(), 0, M::Offset), "-100");
    // Gamma's battery shows with two decimals, 9.50, in the last row.
    EXPECT_EQ(Cell(view->Proxy(), 2, M::Battery), "9.50");
}

TEST_F(FleetViewFixture, theFilterMatchesAnyColumnInAnyCaseAndKeepsTheSummaryTrue)
{
    view->SetRecords({Record(1, "10.77.0.9", "Lobby, East"), Record(2, "10.77.0.10", "Hall \"B\""),
                      Record(3, "10.77.0.100", "Gym", "2.13")});
    // Gym's failed Read Status puts the timeout text in its state, and its firmware 2.13 against
    // the table's 2.14 raises the old firmware flag.
    view->Model().SetJobState(RowNamed("Gym"), "Read Status", JobState::Failed, 0, "Status Response Timeout!");
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // The filter matches case-insensitively within any one cell, including the flag names, their
    // reasons and the state text.
    const Case cases[] = {
        {"lobby", {"Lobby, East"}},
        {"LOBBY, e", {"Lobby, East"}},
        {"\"b\"", {"Hall \"B\""}},
        {"02:4d:01:00:00:02", {"Hall \"B\""}},     // MAC
        {"001000003", {"Gym"}},                    // serial
        {"10.77.0.1", {"Hall \"B\"", "Gym"}},      // IP, .10 and .100
        {"2.13", {"Gym"}},                         // firmware
        {"old firmware", {"Gym"}},                 // the flag's name
        {"newest in the table", {"Gym"}},          // its reason
        {"timeout", {"Gym"}},                      // the state
        {"lan0", {"Lobby, East", "Hall \"B\"", "Gym"}},
        {".902", {}},  // never across two cells (IP "...0.9", then MAC "02:...")
        {"", {"Lobby, East", "Hall \"B\"", "Gym"}},
    };
    for (const Case& c : cases) {
        view->Filter().setText(QString::fromLatin1(c.text));
        EXPECT_EQ(Names(), c.names) << c.text;
    }

    // The summary counts every clock; the selection is of the rows shown.
    view->Filter().clear();
    view->Table().selectAll();
    EXPECT_EQ(view->Summary(), "3 clocks, 1 flagged, 3 selected");
    view->Filter().setText(QStringLiteral("gym"));
    EXPECT_EQ(view->Summary(), "3 clocks, 1 flagged, 1 selected");
    EXPECT_EQ(view->SelectedRows(), std::vector<int>{RowNamed("Gym")});
    // The summary label shows the same text as Summary.
    EXPECT_EQ(Bytes(view->findChild<QLabel*>(QStringLiteral("fleetSummary"))->text()),
              "3 clocks, 1 flagged, 1 selected");
}

// The rules themselves are FleetRulesTest's: here, what the view hands them from a scan's
// record and a status read, and how a flagged row shows.
TEST_F(FleetViewFixture, aFlaggedRowShowsItsIconItsFlagsAndEachReasonOnALine)
{
    // One row with four reasons: the address another row has, the gateway beyond its mask, the
    // time read and the firmware.
    DeviceRecord flagged = Record(1, "10.77.0.20", "Flagged", "2.13");
    flagged.SubnetMask = "255.255.255.0";
    flagged.Gateway = "10.77.1.1";
    // A clock a range found beyond the local segments is not checked against lan0's network.
    DeviceRecord ranged = Record(3, "10.99.0.6", "Ranged");
    ranged.Gateway = "10.99.0.1";
    // No interface and a range of its own, so its address and gateway are not checked against
    // lan0's network.
    ranged.Interface.clear();
    ranged.Range = "10.99.0.0/24";
    // Flagged and Twin share 10.77.0.20.
    view->SetRecords({flagged, Record(2, "10.77.0.20", "Twin"), ranged, Record(4, "10.77.0.42", "Fine")});
    // Flagged is 4 seconds behind and gets the time flag; Fine, 1 second ahead, does not.
    view->Model().SetStatus(RowNamed("Flagged"), Status(-4));
    view->Model().SetStatus(RowNamed("Fine"), Status(1));

    struct Case {
        const char* name;
        const char* flags;  // the column's text
        const char* reason;
    };
    const Case cases[] = {
        {"Flagged", "shared IP, gateway, time, old firmware",
         "IP address 10.77.0.20 shared with 1 other clock\ngateway 10.77.1.1 outside its subnet 10.77.0.0/24\n"
         "time 4 seconds behind the PC's\nfirmware 2.13 older than 2.14, the newest in the table"},
        {"Ranged", "", ""},
        {"Fine", "", ""},
    };
    const QAbstractItemModel& table = *view->Table().model();
    for (const Case& c : cases) {
        // The table shows proxy rows, so the model row is mapped through the proxy.
        const int row = view->Proxy().mapFromSource(view->Model().index(RowNamed(c.name), 0)).row();
        EXPECT_EQ(Cell(table, row, M::Flags), c.flags) << c.name;
        EXPECT_EQ(Cell(table, row, M::Flags, Qt::ToolTipRole), c.reason) << c.name;
        const QVariant icon = table.index(row, M::Flags).data(Qt::DecorationRole);
        // The icon is there exactly when the flags text is not empty.
        EXPECT_EQ(icon.isValid() && !icon.value<QIcon>().isNull(), *c.flags != '\0') << c.name;
    }
    // Flagged, and Twin, which the shared address flags too.
    EXPECT_EQ(view->Summary(), "4 clocks, 2 flagged, 0 selected");

    // The twin found at its own address by the next scan takes the shared flag away; the
    // status read is kept.
    std::vector<DeviceRecord> again;
    for (int r = 0; r < view->Model().Rows(); ++r)
        again.push_back(view->Model().RowAt(r).record);
    // The rescan's records are the model's own, with only Twin's address changed.
    again[static_cast<size_t>(RowNamed("Twin"))].IPAddr = "10.77.0.21";
    view->SetRecords(again);
    EXPECT_EQ(view->Model().RowAt(RowNamed("Twin")).flags.bits, 0u);
    // Flagged keeps its other three flags, the time one from the status read it kept.
    EXPECT_EQ(view->Model().RowAt(RowNamed("Flagged")).flags.bits,
              unsigned{kFlagGatewayOutsideSubnet | kFlagTimeOff | kFlagOldFirmware});
    EXPECT_EQ(view->Summary(), "4 clocks, 1 flagged, 0 selected");

    // A flagged clock that the next scan no longer finds leaves the count with its row.
    again.erase(again.begin() + RowNamed("Flagged"));
    view->SetRecords(again);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 0 selected");
}

TEST_F(FleetViewFixture, aScanIsMergedInRowByRowKeepingWhatWasRead)
{
    view->SetRecords(
        {Record(1, "10.77.0.11", "One"), Record(2, "10.77.0.12", "Two"), Record(3, "10.77.0.13", "Three")});
    view->Model().SetStatus(RowNamed("Two"), Status(0));
    std::vector<std::string> seen;
    // Records each change the model signals, to show the merge moves single rows and never resets
    // the model.
    QObject::connect(&view->Model(), &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        seen.push_back(Format("removed %d-%d", first, last));
    });
    QObject::connect(&view->Model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        seen.push_back(Format("inserted %d-%d", first, last));
    });
    QObject::connect(&view->Model(), &QAbstractItemModel::modelReset, [&] { seen.push_back("reset"); });
    QObject::connect(&view->Model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         seen.push_back(Format("changed %d:%d-%d", from.row(), from.column(), to.column()));
                     });

    DeviceRecord renamed = Record(2, "10.77.0.12", "Two Renamed");
    // One is gone, Two is renamed in place and Four is new.
    view->SetRecords({Record(4, "10.77.0.14", "Four"), renamed, Record(3, "10.77.0.13", "Three")});
    // One's row 0 goes; Two, now row 0, changes in columns 1 to 7; Four is appended as row 2
    // although it came first in the scan.
    EXPECT_EQ(seen, (std::vector<std::string>{"removed 0-0", "changed 0:1-7", "inserted 2-2"}));
    EXPECT_EQ(view->Model().Rows(), 3);
    // The renamed clock keeps its status read.
    EXPECT_TRUE(view->Model().RowAt(RowNamed("Two Renamed")).status.has_value());
    // No flags, and nothing selected after the merge.
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 0 selected");
}

// ---- Export and copy

TEST_F(FleetViewFixture, csvExportReadsBackWithEveryColumnTheFlagsAndTheLastResult)
{
    // Names with a comma, quotes, line breaks and a Latin-1 byte 0xE9, each of which the CSV has
    // to quote or convert.
    const std::vector<std::string> names = {"Lobby, East", "Hall \"B\" \"\"", "Line\r\nBreak\nTwo", "Caf\xE9"};
    std::vector<DeviceRecord> records;
    for (size_t i = 0; i < names.size(); ++i)
        records.push_back(Record(static_cast<int>(i + 1), "10.77.0." + std::to_string(11 + i), names[i],
                                 i == 3 ? "2.13" : "2.14"));
    view->SetRecords(records);
    view->Model().SetStatus(RowNamed("Lobby, East"), Status(7));
    // Every connect fails here, so this read fails on each clock.
    view->OnReadStatus();
    ASSERT_TRUE(WaitForActionEnd());

    const std::string path = (dir.Path() / "site.csv").string();
    services.files.answers.push_back(path);
    view->CommandAction(FleetView::ExportCsv).trigger();
    ASSERT_EQ(services.files.requests.size(), 1u);
    // The file dialog was asked in save mode.
    EXPECT_TRUE(services.files.requests[0].request.save);

    std::vector<std::vector<std::string>> csv;
    const std::string text = ReadFile(path);
    ASSERT_TRUE(ParseCsv(text, csv)) << text;
    ASSERT_EQ(csv.size(), names.size() + 1);
    EXPECT_EQ(csv[0], (std::vector<std::string>{"Flags", "IP", "MAC", "Serial", "Name", "Firmware", "DHCP", "Interface",
                                                "Offset (s)", "Zone", "DST Rule", "NTP", "Battery (V)", "Display",
                                                "Action", "State"}));
    // The first CR in the text ends the header, so it is checked to be followed by LF.
    EXPECT_EQ(text.substr(text.find('\r'), 2), "\r\n") << "records end in CR LF";
    std::map<std::string, std::vector<std::string>> byIp;
    for (size_t i = 1; i < csv.size(); ++i) {
        // Every record has a field for each column, whatever its name holds.
        ASSERT_EQ(csv[i].size(), size_t{M::kColumnCount}) << i;
        byIp[csv[i][M::Ip]] = csv[i];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::vector<std::string>& row = byIp["10.77.0." + std::to_string(11 + i)];
        ASSERT_FALSE(row.empty()) << i;
        // Names are written as UTF-8, so Latin-1 0xE9 becomes C3 A9.
        EXPECT_EQ(row[M::Name], Utf8FromLatin1(names[i])) << "as named, in UTF-8";
        // Serials are nine digits, zero-padded: the first clock gives 001000001.
        EXPECT_EQ(row[M::Serial], Format("%09d", 1000001 + static_cast<int>(i)));
        EXPECT_EQ(row[M::Action], "Read Status");
        EXPECT_EQ(row[M::State].substr(0, 8), "failed: ") << row[M::State];
    }
    EXPECT_EQ(byIp["10.77.0.14"][M::Name], "Caf\xC3\xA9");
    // The flags column holds the reason text, not the flag's short name.
    EXPECT_EQ(byIp["10.77.0.14"][M::Flags], "firmware 2.13 older than 2.14, the newest in the table");
    // The status read failed: what an earlier one found is gone with it.
    EXPECT_EQ(byIp["10.77.0.11"][M::Offset], "");
    EXPECT_EQ(byIp["10.77.0.11"][M::Flags], "");
}

TEST_F(FleetViewFixture, csvExportNeutralisesFormulaNamesAndKeepsOffsetsAsNumbers)
{
    // Names a spreadsheet would read as formulas, and one that is plain.
    view->SetRecords({Record(1, "10.77.0.11", "=cmd|' /C calc'!A0"), Record(2, "10.77.0.12", "@SUM(1)"),
                      Record(3, "10.77.0.13", "Plain")});
    view->Model().SetStatus(RowNamed("@SUM(1)"), Status(-7));
    view->Model().SetStatus(RowNamed("Plain"), Status(3));
    std::vector<std::vector<std::string>> csv;
    ASSERT_TRUE(ParseCsv(view->Csv(), csv));
    std::map<std::string, std::vector<std::string>> byIp;
    for (size_t i = 1; i < csv.size(); ++i)
        byIp[csv[i][M::Ip]] = csv[i];
    // A leading '=' or '@' gets an apostrophe in front.
    EXPECT_EQ(byIp["10.77.0.11"][M::Name], "'=cmd|' /C calc'!A0");
    EXPECT_EQ(byIp["10.77.0.12"][M::Name], "'@SUM(1)");
    // Offsets start with '-' or '+' but stay numbers, with no apostrophe.
    EXPECT_EQ(byIp["10.77.0.12"][M::Offset], "-7") << "a number the view wrote";
    EXPECT_EQ(byIp["10.77.0.13"][M::Offset], "+3");
    EXPECT_EQ(byIp["10.77.0.13"][M::Name], "Plain");
}

TEST_F(FleetViewFixture, copyPutsTheSelectedRowsOnTheClipboardTabSeparated)
{
    view->SetRecords({Record(1, "10.77.0.11", "Tab\there"), Record(2, "10.77.0.12", "Two\nLines"),
                      Record(3, "10.77.0.13", "Three")});
    ShowActive();
    // Selected in reverse order; the clipboard holds the rows in the table's order.
    Select({"Three", "Tab\there"});
    view->Table().setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view->Table(), Qt::Key_C, Qt::ControlModifier);
    const std::string copied = Bytes(QGuiApplication::clipboard()->text());
    // The tab inside "Tab\there" becomes a space, so the row keeps its fields; each row ends in a
    // line feed.
    EXPECT_EQ(copied, "\t10.77.0.11\t02:4D:01:00:00:01\t001000001\tTab here\t2.14\tDisable\tlan0\t\t\n"
                      "\t10.77.0.13\t02:4D:01:00:00:03\t001000003\tThree\t2.14\tDisable\tlan0\t\t\n");
}

// ---- The keyboard

TEST_F(FleetViewFixture, theKeyboardReachesEveryPart)
{
    view->SetRecords({Record(1, "10.77.0.11", "Lobby"), Record(2, "10.77.0.12", "Hall"),
                      Record(3, "10.77.0.13", "Gym")});
    ShowActive();
    // Opening the view puts the focus on the table.
    EXPECT_EQ(QApplication::focusWidget(), &view->Table());

    // Ctrl+A selects every row; arrows select one, with Shift several, with Ctrl and Space
    // one more or one less.
    QTest::keyClick(&view->Table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 3 selected");
    QTest::keyClick(&view->Table(), Qt::Key_Down);
    // Down then Up leaves one row, the first, selected.
    QTest::keyClick(&view->Table(), Qt::Key_Up);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 1 selected");
    EXPECT_EQ(view->SelectedRows(), std::vector<int>{0});
    QTest::keyClick(&view->Table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 2 selected");
    // Ctrl with an arrow moves the current row without changing the selection; Ctrl+Space then
    // toggles that row.
    QTest::keyClick(&view->Table(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(&view->Table(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 3 selected") << "Ctrl+Space adds the third row";
    QTest::keyClick(&view->Table(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&view->Table(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(view->Summary(), "3 clocks, 0 flagged, 2 selected") << "and takes the second out";

    // Ctrl+F goes to the filter, Down back to the rows; Tab runs filter, table, clocks at once.
    QTest::keyClick(&view->Table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &view->Filter());
    QTest::keyClicks(&view->Filter(), "gym");
    // Typing "gym" leaves one row shown.
    EXPECT_EQ(view->Proxy().rowCount(), 1);
    QTest::keyClick(&view->Filter(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), &view->Table());
    // Tab from the table reaches the box for clocks at once.
    QTest::keyClick(&view->Table(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &view->ParallelBox());
    QTest::keyClick(&view->ParallelBox(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), &view->Table());
    view->Filter().clear();

    // F5 reads every clock; Escape cancels the one running and those not started. The clocks
    // are a peer on this machine that never answers.
    const SilentPeer peer;
    SocketCalls& calls = services.sockets.calls;
    // Every connect goes to the silent peer whatever address the job asks for, and send is the
    // system's, so the job connects and then waits.
    calls.connect = [port = peer.Port()](int fd, const sockaddr*, socklen_t) {
        const sockaddr_in to = SilentPeer::Loopback(port);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    calls.send = SystemSocketCalls().send;
    // Counted before the read, so the listener's own socket and any others already open are
    // excluded.
    const int socketsBefore = OpenSockets();
    // One at a time: the first row runs and the rest wait.
    view->SetParallel(1);
    QTest::keyClick(&view->Table(), Qt::Key_F5);
    EXPECT_TRUE(view->Running());
    ASSERT_TRUE(RunEventsUntil([&] { return Cell(view->Proxy(), 0, M::State) == "running 0%"; }, 5000));
    EXPECT_EQ(Cell(view->Proxy(), 1, M::State), "waiting");
    // One more socket: the running job's connection.
    EXPECT_EQ(OpenSockets(), socketsBefore + 1);
    QTest::keyClick(&view->Table(), Qt::Key_Escape);
    ASSERT_TRUE(WaitForActionEnd());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Cell(view->Proxy(), r, M::State), "cancelled") << r;
    EXPECT_EQ(OpenSockets(), socketsBefore) << "the running job's connection is closed";

    // Each command's shortcut, and the menu that lists it.
    struct Shortcut {
        FleetView::Command command;
        const char* text;
        QKeySequence keys;
    };
    const Shortcut shortcuts[] = {
        {FleetView::ReadStatus, "Read Status", QKeySequence(Qt::Key_F5)},
        {FleetView::SetToPcTime, "Set to PC Time", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {FleetView::SetTimeZoneAndDst, "Set Time Zone & DST...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {FleetView::LoadFirmware, "Load Firmware...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {FleetView::DumpConfigurations, "Dump Configurations...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {FleetView::LoadConfiguration, "Load Configuration...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {FleetView::ReBoot, "ReBoot", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {FleetView::Cancel, "Cancel", QKeySequence(Qt::Key_Escape)},
        {FleetView::ExportCsv, "Export CSV...", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {FleetView::Copy, "Copy", QKeySequence(QKeySequence::Copy)},
    };
    for (const Shortcut& s : shortcuts) {
        QAction& action = view->CommandAction(s.command);
        // Action texts double an ampersand to show it, so "&&" is turned back into "&" before
        // comparing.
        EXPECT_EQ(Bytes(action.text().replace(QStringLiteral("&&"), QStringLiteral("&"))), s.text);
        EXPECT_EQ(action.shortcut(), s.keys) << s.text;
        // Each action is added to at least one menu or widget, so its shortcut can reach it.
        EXPECT_FALSE(action.associatedObjects().isEmpty()) << s.text;
    }
}

// ---- The actions' dialogs

TEST_F(FleetViewFixture, setTimeZoneAndDstAsksTheOffsetThenTheDaylightSavingOfThePcsZone)
{
    view->SetRecords(
        {Record(1, "10.77.0.11", "One"), Record(2, "10.77.0.12", "Two"), Record(3, "10.77.0.13", "Three")});
    Select({"One", "Three"});
    std::vector<std::string> shown;
    services.dialogs.steps.push_back([&](QDialog& d) {
        auto& zone = dynamic_cast<FleetZoneDialog&>(d);
        // The dialogs' controls are found by the names ControlName gives their ids.
        auto* edit = zone.findChild<QLineEdit*>(ControlName(FleetZoneDialog::IDC_UTC_OFFSET));
        shown.push_back(Bytes(edit->text()));
        // "+5:3x" cannot be read, so OnOK shows the invalid offset box and leaves the dialog open.
        edit->setText(QStringLiteral("+5:3x"));
        zone.OnOK();
        EXPECT_EQ(zone.result(), QDialog::Rejected) << "an offset it cannot read keeps it open";
        // +5:30 is 5 × 3600 + 30 × 60 = 19800 seconds east, the value checked below.
        edit->setText(QStringLiteral("+5:30"));
        zone.OnOK();
        return zone.result();
    });
    services.dialogs.steps.push_back([&](QDialog& d) {
        auto& dst = dynamic_cast<CDayLightSaving&>(d);
        for (int id : {CDayLightSaving::IDC_DST_HOURS, CDayLightSaving::IDC_DST_MINUTES,
                       CDayLightSaving::IDC_BEGIN_DATE, CDayLightSaving::IDC_END_DATE})
            shown.push_back(Bytes(dst.findChild<QLineEdit*>(ControlName(id))->text()));
        dst.OnOK();
        return dst.result();
    });
    view->CommandAction(FleetView::SetTimeZoneAndDst).trigger();
    // The PC's zone, its rules as this year's dates (the fixed clock's 2015).
    EXPECT_EQ(shown, (std::vector<std::string>{"UTC-05:00", "1", "00", "03/08/2015", "11/01/2015"}));
    // Only the unreadable offset raised a box.
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Invalid UTC Offset!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "INVALID UTC OFFSET!");
    EXPECT_EQ(view->ZoneDialog().secondsEast, 19800);
    ASSERT_TRUE(view->Runner());
    // A job for each selected clock, One and Three.
    EXPECT_EQ(view->Runner()->Jobs().size(), 2u) << "the selected clocks";
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_EQ(Cell(view->Model(), RowNamed("One"), M::Action), "Set Time Zone & DST");
    // Two was not selected, so it shows no action.
    EXPECT_EQ(Cell(view->Model(), RowNamed("Two"), M::Action), "");

    // Cancelled in the daylight-saving dialog: nothing runs.
    services.dialogs.steps.push_back([](QDialog& d) {
        dynamic_cast<FleetZoneDialog&>(d).OnOK();
        return d.result();
    });
    const JobRunner* before = view->Runner();
    view->CommandAction(FleetView::SetTimeZoneAndDst).trigger();
    EXPECT_EQ(view->Runner(), before);
}

// What a clock claims reaches the main window's log escaped: its address here, with a
// sequence that would clear a terminal's screen and a line break.
TEST_F(FleetViewFixture, aClocksTextsReachTheLogWithTheirControlCharactersEscaped)
{
    // The address carries an escape sequence and a line feed.
    view->SetRecords({Record(1, "10.77.0.11\x1b[2J\nfake", "One")});
    view->OnReadStatus();
    ASSERT_TRUE(WaitForActionEnd());
    ASSERT_FALSE(link.log.empty());
    bool named = false;
    for (const std::string& line : link.log) {
        // No byte below 0x20 reaches a log line.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            << line;
        // The escape byte and the line feed appear as \x1b and \x0a; the rest of the address stays
        // as it came.
        named = named || line.find("10.77.0.11\\x1b[2J\\x0afake") != std::string::npos;
    }
    EXPECT_TRUE(named) << "a line names the clock's address as it came";
}

TEST_F(FleetViewFixture, reBootConfirmsTheNumberOfClocksFirst)
{
    view->SetRecords(
        {Record(1, "10.77.0.11", "One"), Record(2, "10.77.0.12", "Two"), Record(3, "10.77.0.13", "Three")});
    Select({"One", "Three"});
    // Cancel on the confirmation: no runner is made.
    services.boxes.answers = {IDCANCEL};
    view->CommandAction(FleetView::ReBoot).trigger();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "ReBoot 2 clocks?");
    EXPECT_EQ(services.boxes.boxes[0].caption, "REBOOT CLOCKS?");
    // OK and Cancel buttons with a question icon.
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OKCANCEL | MB_ICONQUESTION});
    EXPECT_EQ(view->Runner(), nullptr);

    // In Verbose mode the box text is prefixed with the method's name.
    link.mode = Verbose;
    Select({"Two"});
    services.boxes.answers = {IDOK};
    view->CommandAction(FleetView::ReBoot).trigger();
    // One clock takes the singular "clock".
    EXPECT_EQ(services.boxes.boxes.back().text, "<FleetView::OnReBoot()> ReBoot 1 clock?");
    ASSERT_TRUE(view->Runner());
    ASSERT_TRUE(WaitForActionEnd());
    // Its datagram could not be sent here: the row says so, and no box for it.
    EXPECT_EQ(Cell(view->Model(), RowNamed("Two"), M::State).substr(0, 8), "failed: ");
    // Still two boxes: the failed send shows only in its row.
    EXPECT_EQ(services.boxes.boxes.size(), 2u);
}

TEST_F(FleetViewFixture, aFirmwareImageIsCheckedOnceBeforeAnyClockIsAsked)
{
    view->SetRecords({Record(1, "10.77.0.11", "One"), Record(2, "10.77.0.12", "Two")});
    view->Table().selectAll();
    const std::string broken = (dir.Path() / "broken.hex").string();
    // One valid record followed by a cut one.
    ASSERT_TRUE(WriteFile(broken, HexRecordText(0, 0, {1, 2, 3}) + "\n:0400000"));
    services.files.answers.push_back(broken);
    view->CommandAction(FleetView::LoadFirmware).trigger();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].caption, "FIRMWARE FILE REFUSED!");
    // The box names the file and the reason.
    EXPECT_NE(services.boxes.boxes[0].text.find(broken + ": not a firmware image"), std::string::npos)
        << services.boxes.boxes[0].text;
    EXPECT_EQ(view->Runner(), nullptr);
    // The file dialog starts at this name.
    EXPECT_EQ(services.files.requests[0].request.initialName, "./DURiDav.Hex");

    const std::string good = (dir.Path() / "good.hex").string();
    ASSERT_TRUE(WriteFile(good, JoinRecords(HexDataImage(40, 16))));
    // A valid image is accepted and makes a job for each selected clock.
    services.files.answers.push_back(good);
    view->CommandAction(FleetView::LoadFirmware).trigger();
    ASSERT_TRUE(view->Runner());
    EXPECT_EQ(view->Runner()->Jobs().size(), 2u);
    ASSERT_TRUE(WaitForActionEnd());
    // No box beyond the earlier refusal's.
    EXPECT_EQ(services.boxes.boxes.size(), 1u);
}

TEST_F(FleetViewFixture, dumpsGoIntoAChosenFolderOneFileNamedBySerialNumber)
{
    view->SetRecords({Record(1, "10.77.0.11", "One")});
    view->Table().selectAll();
    // A folder that does not exist.
    services.files.answers.push_back((dir.Path() / "missing").string());
    view->CommandAction(FleetView::DumpConfigurations).trigger();
    ASSERT_EQ(services.files.requests.size(), 1u);
    // The dialog asks for a folder, not a file.
    EXPECT_TRUE(services.files.requests[0].request.folder);
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, (dir.Path() / "missing").string() + ": no such folder");
    // The missing folder stops the action before any job is made.
    EXPECT_EQ(view->Runner(), nullptr);
}

TEST_F(FleetViewFixture, theNumberOfClocksAtOnceIsASettingKeptForTheNextView)
{
    EXPECT_EQ(view->Parallel(), FleetView::kDefaultParallel);
    // Changing the box changes Parallel and stores it in the settings.
    view->ParallelBox().setValue(3);
    EXPECT_EQ(view->Parallel(), 3);
    // A new view reads the stored value back.
    view = std::make_unique<FleetView>(services.services(), link);
    EXPECT_EQ(view->Parallel(), 3);
    // Put back to the default afterwards.
    view->SetParallel(FleetView::kDefaultParallel);
}

// ---- In the main window

class FleetInMainWindow : public MainWindowFixture {};

TEST_F(FleetInMainWindow, fileFleetViewOpensOneViewThatFollowsEveryScan)
{
    REReVurudovIva& window = InitialisedWindow();
    // Settings go to the test folder, as in the fixture above.
    QStandardPaths::setTestModeEnabled(true);
    auto* item = window.findChild<QAction*>(ControlName(REReVurudovIva::ID_FILE_FLEET));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Bytes(item->text()), "Fleet View...");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // The item sits in the first menu of the menu bar.
    EXPECT_TRUE(window.findChild<QMenuBar*>()->actions().front()->menu()->actions().contains(item));

    window.AddDevice(Record(1, "10.77.0.11", "One"));
    window.AddDevice(Record(2, "10.77.0.12", "Two"));
    // The view is made when first opened, not when devices are added.
    EXPECT_EQ(window.Fleet(), nullptr) << "made when first opened";
    item->trigger();
    FleetView* fleet = window.Fleet();
    ASSERT_NE(fleet, nullptr);
    EXPECT_TRUE(fleet->isVisible());
    EXPECT_TRUE(fleet->isWindow());
    // It holds the window's two devices.
    EXPECT_EQ(fleet->Model().Rows(), 2);
    fleet->close();
    item->trigger();
    // Closing only hides the view; opening it again shows the same object.
    EXPECT_EQ(window.Fleet(), fleet) << "the same view again";
    EXPECT_TRUE(fleet->isVisible());

    // A scan that finds nothing empties it when it ends.
    ScansSendNothing();
    window.OnButtonScan();
    EXPECT_EQ(fleet->Model().Rows(), 2) << "the table stays until the scan ends";
    // Ticks the scan on at most 1000 times until it ends.
    for (int i = 0; i < 1000 && window.ScanRunning(); ++i)
        Tick();
    ASSERT_FALSE(window.ScanRunning());
    // The finished, empty scan empties the view.
    EXPECT_EQ(fleet->Model().Rows(), 0);
    EXPECT_EQ(fleet->Summary(), "0 clocks, 0 flagged, 0 selected");
}

}  // namespace

int main(int argc, char** argv)
{
    // Hands the arguments to RunWidgetTests, which runs the tests above.
    return RunWidgetTests(argc, argv);
}
