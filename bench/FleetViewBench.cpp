// The fleet view at scale, shown offscreen, its jobs' lines written to a log file as the main
// window writes them:
//   fleet_view_bench table [--rows N] [--rounds R]
//       sorting by each kind of column and filtering N rows (default 2000), each step timed
//       until the view has taken it in; target at most 50 ms each. Sends nothing.
//   fleet_view_bench status --clocks N [--parallel P]
//       Read Status of N simulated clocks (qvclock-sim --clocks N, already running) at most P
//       at once (default: the view's default); target at most 3 s. Inside the network lab only.
// Exit code 0 when the targets are met, 2 when one is missed, 1 when something failed.
#include "app/FleetView.h"
#include "bench/BenchSupport.h"
#include "monitor/MainWindowLink.h"
#include "platform/core/HostClock.h"
#include "platform/core/LogFile.h"
#include "platform/widgets/Services.h"
#include "protocol/Discovery.h"
#include "protocol/FormatText.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"
#include "sim/LabGuard.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTableTargetMs = 50;
// The time allowed for one whole Read Status pass over all clocks, in seconds.
constexpr double kStatusTargetS = 3;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main window as the fleet view sees it: its log file, Friendly messages.
class BenchLink final : public MainWindowLink {
public:
    explicit BenchLink(HostClock& clock) : log_(clock) {}
    int GetMessageMode() const override { return Friendly; }
    // Counts every line the jobs log, for the status report.
    void StLoLog(const std::string& text) override
    {
        log_.Append(text);
        ++lines;
    }
    const DeviceRecord& GetSelectedDevice() const override { return device_; }
    char GetSelectedDeviceKind() const override { return '0'; }
    const TimeZoneRecord& GetHostTimeZone() const override { return zone_; }
    void SetDeviceRebooted() override {}
    void SetFirmwareLoaded(uint32_t, int32_t, int64_t) override {}
    int SocketErrorBox(const std::string&, const std::string&, const std::string&, int32_t) override { return IDOK; }

    int lines = 0;

private:
    LogFile log_;
    DeviceRecord device_;
    TimeZoneRecord zone_;
};

DeviceRecord Record(int i, uint32_t address)
{
    DeviceRecord r;
    r.ProductName = kDiscoveryProductName;
    r.ProductType = kClockProductType;
    r.MacAddr = Format("02:00:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    r.SerialNum = Format("%09d", 1000000 + i);
    r.IPAddr = DottedIp(address);
    r.CMDPort = kDefaultCommandPortText;
    r.DevName = Format("Clock-%04d", i);
    r.DHCP = i % 3 == 0 ? "Enable" : "Disable";
    r.SubnetMask = "255.255.0.0";
    r.Gateway = "10.77.0.1";
    // i%7 is tested first, so i=7 and i=77 give "2.9", i=11 gives "10.0", and the rest give
    // "2.14".
    r.FirmWareVer = i % 7 == 0 ? "2.9" : i % 11 == 0 ? "10.0" : "2.14";
    r.Interface = "lan0";
    return r;
}

// A status as a clock of the table might answer, read at `now`.
StatusSummary Status(int i, const CalendarTime& now)
{
    StatusRecord s;
    s.Date = Format("%02d%02d%04d", now.Month, now.Day, now.Year);
    // This puts each clock between 6 s behind and 6 s ahead of now: i=0 gives -6, i=12 gives +6.
    // The result is clamped so it stays within the same day.
    const int second = std::clamp(now.Hour * 3600 + now.Minute * 60 + now.Second + (i % 13) - 6, 0, 86399);
    // The time is written as HHMMSS: 3725 s gives "010245".
    s.Time = Format("%02d%02d%02d", second / 3600, second / 60 % 60, second % 60);
    s.TZ = "UTC-05:00";
    s.DSTOF = "0100";
    s.DSTBE = "M3.2.0/02:00:00,M11.1.0/02:00:00";
    s.Battery = std::to_string(250 + i % 97);
    s.Intensity = std::to_string(i % 17);
    s.Colon = "On";
    s.Format = "24";
    s.NTPUpdate = i % 2 ? "True" : "False";
    s.NTPInterval = "24";
    s.NTPURL = "pool.ntp.org";
    return SummariseStatus(s, now);
}

// Runs the event loop until the view has nothing more to do.
void Settle()
{
    QCoreApplication::processEvents();
    // The second pass takes events that handlers posted during the first, such as delayed layout.
    QCoreApplication::processEvents();
}

int Table(int rows, int rounds)
{
    Services& services = SystemServices();
    BenchLink link(services.clock);
    FleetView view(services, link);
    std::vector<DeviceRecord> records;
    for (int i = 1; i <= rows; ++i)
        records.push_back(Record(i, LabClockAddress(i)));
    view.Open();
    Settle();
    // Timing starts after the view is open, so it covers only loading records, statuses, column
    // changes and layout.
    const auto filled = Clock::now();
    view.SetRecords(records);
    CalendarTime now;
    services.clock.LocalNow(now);
    // Every row is given the same now, so the flags vary only through i.
    for (int i = 0; i < view.Model().Rows(); ++i)
        view.Model().SetStatus(i, Status(i, now));
    // The status columns as a status read shows them (no clock is asked here).
    for (int c = FleetModel::kFirstStatusColumn; c <= FleetModel::kLastStatusColumn; ++c)
        view.Table().setColumnHidden(c, false);
    Settle();
    std::printf("table:  %d rows filled, read and laid out in %.1f ms; %d flagged\n", view.Model().Rows(),
                Ms(Clock::now() - filled), view.Model().FlaggedCount());

    struct Step {
        std::string name;
        std::function<void()> run;
        // before runs untimed ahead of each round, so each timing starts from the same table
        // state.
        std::function<void()> before;  // puts the table where the step starts from
    };
    // Serials are zero-padded ("001000001" for i=1), so ascending serial order is the rows'
    // original order.
    const auto unsorted = [&view] { view.Table().sortByColumn(FleetModel::Serial, Qt::AscendingOrder); };
    std::vector<Step> steps;
    const std::pair<int, const char*> columns[] = {{FleetModel::Ip, "IP"},
                                                   {FleetModel::Name, "name"},
                                                   {FleetModel::Firmware, "firmware"},
                                                   {FleetModel::Offset, "offset"},
                                                   {FleetModel::Battery, "battery"},
                                                   {FleetModel::Flags, "flags"}};
    // There are six columns in two orders, giving twelve sort steps, each starting from serial
    // order.
    for (const auto& [column, name] : columns) {
        for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            steps.push_back({std::string("sort by ") + name + (order == Qt::AscendingOrder ? " up" : " down"),
                             [&view, column = column, order] { view.Table().sortByColumn(column, order); },
                             unsorted});
        }
    }
    // Each filter is timed from an empty filter.
    for (const char* text : {"clock-1", "10.77.3.", "old firmware", "UTC-05", "nothing like it"}) {
        steps.push_back({std::string("filter \"") + text + "\"",
                         [&view, text] { view.Filter().setText(QString::fromLatin1(text)); },
                         [&view] { view.Filter().clear(); }});
    }
    // Clearing is timed from a filter that narrows the table, not from one that is already empty.
    steps.push_back({"filter cleared", [&view] { view.Filter().clear(); },
                     [&view] { view.Filter().setText(QStringLiteral("10.77.3.")); }});
    double worst = 0;
    for (const Step& step : steps) {
        std::vector<double> times;
        // Only run and its Settle are timed; the reset and its Settle are not.
        for (int r = 0; r < rounds; ++r) {
            step.before();
            Settle();
            const auto start = Clock::now();
            step.run();
            Settle();
            times.push_back(Ms(Clock::now() - start));
        }
        // Sorting the times puts the median at size/2 (index 2 of 5) and the worst at the back.
        // main keeps rounds at least 1, so back() is never called on an empty vector.
        std::sort(times.begin(), times.end());
        worst = std::max(worst, times.back());
        std::printf("table:  %-24s median %6.2f ms, worst %6.2f ms, %d rows shown\n", step.name.c_str(),
                    times[times.size() / 2], times.back(), view.Proxy().rowCount());
    }
    // The target applies to the slowest single round of any step, not to the medians.
    const bool met = worst <= kTableTargetMs;
    std::printf("table:  %d rows, worst sort or filter %.2f ms (target %.0f ms): %s\n", view.Model().Rows(), worst,
                kTableTargetMs, met ? "met" : "MISSED");
    return met ? 0 : 2;
}

int Status(int clocks, int parallel)
{
    // This check happens before any window or socket is created.
    RequireNetworkLab("fleet_view_bench status");
    Services& services = SystemServices();
    BenchLink link(services.clock);
    FleetView view(services, link);
    // A zero or negative value keeps the view's own setting; main passes kDefaultParallel unless
    // --parallel is given.
    if (parallel > 0)
        view.SetParallel(parallel);
    std::vector<DeviceRecord> records;
    // Clocks 1..N take the lab addresses the simulator answers on.
    for (int i = 1; i <= clocks; ++i)
        records.push_back(Record(i, LabClockAddress(i)));
    view.Open();
    view.SetRecords(records);
    Settle();

    QEventLoop loop;
    // The loop returns once the whole action has ended, so the time spans every job, not just the
    // first reply.
    view.onActionEnded = [&loop] { loop.quit(); };
    const auto start = Clock::now();
    view.OnReadStatus();
    loop.exec();
    const double seconds = Ms(Clock::now() - start) / 1000;
    int done = 0;
    // Each job in Done adds 1 (the bool converts to an integer).
    for (const auto& job : view.Runner()->Jobs())
        done += job->State() == JobState::Done;
    // The target is met only when every clock was read and the whole pass fit within the limit.
    const bool met = done == clocks && seconds <= kStatusTargetS;
    std::printf("status: %d of %d clocks read in %.2f s, at most %d at once (target %.0f s), %d log lines; "
                "%d flagged: %s\n",
                done, clocks, seconds, view.Parallel(), kStatusTargetS, link.lines, view.Model().FlaggedCount(),
                met ? "met" : "MISSED");
    // An unread clock counts as a failure (exit 1) rather than a missed target, and each unread
    // clock's address and error is listed.
    if (done != clocks) {
        for (const auto& job : view.Runner()->Jobs()) {
            if (job->State() != JobState::Done)
                std::fprintf(stderr, "status: %s: %s\n", job->Device().IPAddr.c_str(), job->Error().c_str());
        }
        return 1;
    }
    return met ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    OffscreenByDefault();
    QApplication application(argc, argv);
    // The setting of clocks at once is the bench's own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    const ScratchDirectory directory;
    // The program stops with usage when no part is named or the scratch folder cannot be entered.
    if (argc < 2 || !directory.Entered()) {
        std::fprintf(stderr,
                     "usage: fleet_view_bench table [--rows N] [--rounds R] | status --clocks N [--parallel P]\n");
        return 1;
    }
    const std::string part = argv[1];
    int rows = 2000;
    int rounds = 5;
    int clocks = 1000;
    int parallel = FleetView::kDefaultParallel;
    // Options are read in pairs after the part. An unknown option is skipped, and a last option
    // with no value is ignored. atoi turns a non-number into 0, so "--rows x" gives 0 rows.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--rows")
            rows = value;
        else if (option == "--rounds")
            rounds = value;
        else if (option == "--clocks")
            clocks = value;
        else if (option == "--parallel")
            parallel = value;
    }
    std::fflush(stdout);
    if (part == "table")
        return Table(rows, std::max(1, rounds));
    if (part == "status")
        return Status(clocks, parallel);
    std::fprintf(stderr, "fleet_view_bench: no part %s\n", part.c_str());
    return 1;
}
