// qv_screenshots DIR: inside the network lab, with simulated clocks answering, opens the
// main window, scans, and saves main-window.png, network-configuration.png, monitor.png and
// fleet-view.png into DIR. The windows are the utility's own, run with the system's services;
// only the dialog runner differs: it shows each dialog until it is ready, takes its picture
// and closes it with Cancel. Before the fleet view reads every clock's status, one clock is
// set an hour behind the PC, so that the picture shows a flag.
#include "app/FleetView.h"
#include "app/REReVurudovIva.h"
#include "client/ClockJobs.h"
#include "platform/core/HostClock.h"
#include "protocol/TextParsers.h"
#include "monitor/CMonitorDlg.h"
#include "platform/widgets/DialogLook.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/Services.h"
#include "sim/LabGuard.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QHeaderView>
#include <QTableView>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace {

constexpr int kScanWaitMs = 30000;     // a scan of a few clocks ends about 1 s after the last answer
constexpr int kStatusWaitMs = 20000;   // the monitor's first status query leaves after 0.5 s
constexpr int kSettleMs = 1500;        // lets a shown window lay out and its clocks tick once

// Runs the event loop until ready() holds or ms pass; whether it held.
bool RunUntil(const std::function<bool()>& ready, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void Settle()
{
    RunUntil([] { return false; }, kSettleMs);
}

bool Save(QWidget& window, const QDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "qv_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Instead of running a dialog modally: shows it, waits until it is ready, saves its picture
// and cancels it.
class PictureDialogRunner final : public DialogRunner {
public:
    explicit PictureDialogRunner(QDir dir) : dir_(std::move(dir)) {}

    // The next dialog's file name and what it must show first.
    void Expect(const char* name, std::function<bool(QDialog&)> ready)
    {
        name_ = name;
        ready_ = std::move(ready);
        saved_ = false;
    }
    bool Saved() const { return saved_; }

    int Run(QDialog& dialog) override
    {
        dialog.show();
        if (!name_) {
            std::fprintf(stderr, "qv_screenshots: unexpected dialog %s\n", qPrintable(dialog.windowTitle()));
        } else if (!RunUntil([&] { return ready_(dialog); }, kStatusWaitMs)) {
            std::fprintf(stderr, "qv_screenshots: %s did not become ready\n", name_);
        } else {
            Settle();
            saved_ = Save(dialog, dir_, name_);
        }
        name_ = nullptr;
        dialog.done(QDialog::Rejected);
        return QDialog::Rejected;
    }

private:
    QDir dir_;
    const char* name_ = nullptr;
    std::function<bool(QDialog&)> ready_;
    bool saved_ = false;
};

// Sets the clock an hour behind the PC through the clock engines; whether it was done.
bool SetHourBehind(Services& services, const DeviceRecord& record)
{
    ClockSettingsChange change;
    change.time = ClockSettingsChange::TimeSource::Given;
    CalendarTime& t = change.givenTime;
    services.clock.LocalNow(t);
    if (t.Hour == 0)
        JdnToDate(t, static_cast<uint32_t>(DateToJdn(t) - 1));  // the day before
    t.Hour = (t.Hour + 23) % 24;
    JobRunner runner(1);
    ClockJob& job = runner.Add(std::make_unique<SetClockJob>(services.Core(), record,
                                                             nullptr, change, TimeZoneRecord{}, false));
    runner.Start();
    RunUntil([&] { return runner.Finished(); }, kStatusWaitMs);
    return job.State() == JobState::Done;
}

bool Filled(QDialog& dialog, int id)
{
    const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
    return edit && !edit->text().isEmpty();
}

}  // namespace

int main(int argc, char* argv[])
{
    RequireNetworkLab("qv_screenshots");
    QApplication application(argc, argv);
    if (QCoreApplication::arguments().size() != 2) {
        std::fprintf(stderr, "usage: qv_screenshots DIR\n");
        return 2;
    }
    const QDir dir(QCoreApplication::arguments().at(1));
    if (!dir.exists()) {
        std::fprintf(stderr, "qv_screenshots: no directory %s\n", qPrintable(dir.path()));
        return 2;
    }
    UseDialogLook(application);

    Services& system = SystemServices();
    PictureDialogRunner pictures(dir);
    Services services{system.boxes, system.files, pictures,    system.clock,
                      system.host,  system.zone,  system.urls, system.sockets};
    REReVurudovIva window(services);
    if (!window.OnInitDialog())
        return 1;
    window.show();

    window.OnButtonScan();
    const bool scanned = RunUntil([&] { return !window.ScanRunning() && !window.ScanPending(); }, kScanWaitMs);
    Settle();
    if (!scanned || window.DeviceListCopy().empty()) {
        std::fprintf(stderr, "qv_screenshots: the scan found no clock\n");
        return 1;
    }
    if (!Save(window, dir, "main-window.png"))
        return 1;

    pictures.Expect("network-configuration.png", [](QDialog&) { return true; });
    window.OnClickedNetconfigure();
    if (!pictures.Saved())
        return 1;

    // Live status: the clock's time, firmware and battery as its answer filled them.
    pictures.Expect("monitor.png", [](QDialog& monitor) {
        return Filled(monitor, MonitorId::ClockTime) && Filled(monitor, MonitorId::FirmwareVersion)
               && Filled(monitor, MonitorId::Battery);
    });
    window.OnButtonMonitor();
    if (!pictures.Saved())
        return 1;

    // The fleet view after a status read, two clocks selected.
    const std::vector<DeviceRecord> clocks = window.DeviceListCopy();
    if (clocks.size() > 2 && !SetHourBehind(services, clocks[2])) {
        std::fprintf(stderr, "qv_screenshots: the clock's time could not be set\n");
        return 1;
    }
    window.OnFleetView();
    FleetView& fleet = *window.Fleet();
    fleet.OnReadStatus();
    if (!RunUntil([&] { return !fleet.Running(); }, kStatusWaitMs)) {
        std::fprintf(stderr, "qv_screenshots: the fleet view's status read did not end\n");
        return 1;
    }
    // Wide enough for every column, as high as the rows.
    QTableView& table = fleet.Table();
    fleet.resize(fleet.width() + table.horizontalHeader()->length() - table.viewport()->width(),
                 fleet.height() + table.verticalHeader()->length() - table.viewport()->height());
    QItemSelectionModel& selection = *table.selectionModel();
    for (int row : {1, 2})
        selection.select(fleet.Proxy().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Settle();
    if (!Save(fleet, dir, "fleet-view.png"))
        return 1;
    return 0;
}
