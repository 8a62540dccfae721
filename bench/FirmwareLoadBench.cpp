// Firmware load of an Intel HEX image to a simulated clock, timed two ways in turn:
//  - monitor: the real monitor window (offscreen) from the Firmware Load click to the send
//    of the last batch, its status lines written to a log file as the utility writes them;
//  - bare: the same batches (from the same batcher) over a blocking socket, each sent when
//    the clock's reply to the one before has come: the limit the clock's replies set.
//   firmware_load_bench --hex FILE --address A [--rounds R] [--restart-ms MS]
// Runs only inside the network lab (bench/firmware_load starts it there with qvclock-sim).
#include "platform/core/LogFile.h"
#include "bench/BenchSupport.h"
#include "monitor/CMonitorDlg.h"
#include "monitor/MainWindowLink.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "protocol/Report.h"
#include "sim/LabGuard.h"
#include "transfer/FirmwareBatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The main window as the monitor sees it, logging as the utility does.
class BenchLink final : public MainWindowLink {
public:
    explicit BenchLink(HostClock& clock) : log_(clock) {}
    int GetMessageMode() const override { return Friendly; }
    void StLoLog(const std::string& text) override { log_.Append(text); }
    const DeviceRecord& GetSelectedDevice() const override { return device; }
    char GetSelectedDeviceKind() const override { return '0'; }
    const TimeZoneRecord& GetHostTimeZone() const override { return zone_; }
    void SetDeviceRebooted() override {}
    void SetFirmwareLoaded(uint32_t, int32_t total, int64_t) override
    {
        loadedAt = Clock::now();
        loaded = true;
        loadTotal = total;
    }
    int SocketErrorBox(const std::string& tag, const std::string& text, const std::string&, int32_t) override
    {
        std::fprintf(stderr, "socket error: %s%s\n", tag.c_str(), text.c_str());
        ++errors;
        return IDOK;
    }

    DeviceRecord device;
    bool loaded = false;
    int32_t loadTotal = 0;
    Clock::time_point loadedAt;
    int errors = 0;

private:
    LogFile log_;
    TimeZoneRecord zone_;
};

class FixedFile final : public FileDialogs {
public:
    explicit FixedFile(std::string path) : path_(std::move(path)) {}
    bool Choose(QWidget*, const FileDialogRequest&, std::string& path) override
    {
        path = path_;
        return true;
    }

private:
    std::string path_;
};

class CountingBoxes final : public MessageBoxes {
public:
    int Show(QWidget*, const std::string& text, const std::string& caption, unsigned) override
    {
        std::fprintf(stderr, "box: %s / %s\n", caption.c_str(), text.c_str());
        ++shown;
        return IDOK;
    }
    int shown = 0;
};

// The monitor's load, run as the utility runs it (a modal dialog in its own event loop): seconds
// from the Firmware Load click to the send of the last batch, or a negative value.
double MonitorRound(const std::string& hex, const std::string& address, size_t& bytes)
{
    Services& system = SystemServices();
    FixedFile file(hex);
    CountingBoxes boxes;
    Services services{boxes,       file,        system.dialogs, system.clock,
                      system.host, system.zone, system.urls,    system.sockets};
    BenchLink link(system.clock);
    link.device.IPAddr = address;
    link.device.CMDPort = "30998";
    CMonitorDlg monitor(services, link);

    Clock::time_point start;
    bool started = false;
    QTimer starter;
    starter.setInterval(10);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (!monitor.Control(MonitorId::FirmwareLoad)->isEnabled())
            return;
        starter.stop();
        started = true;
        start = Clock::now();
        static_cast<QAbstractButton*>(monitor.Control(MonitorId::FirmwareLoad))->click();
    });
    starter.start();
    QTimer::singleShot(std::chrono::minutes(10), &monitor, [&] { monitor.reject(); });
    monitor.exec();  // the monitor closes itself after the load
    if (!started || !link.loaded) {
        std::fprintf(stderr, "monitor: the load did not %s\n", started ? "complete" : "start");
        return -1;
    }
    bytes = static_cast<size_t>(link.loadTotal);
    return boxes.shown == 0 && link.errors == 0 ? Seconds(link.loadedAt - start) : -1;
}

// Every batch of the image, as the monitor builds them.
std::vector<std::string> Batches(const std::string& hex)
{
    std::vector<std::string> batches;
    HexReader reader([](const std::string& tag, const std::string& text) {
        std::fprintf(stderr, "%s%s\n", tag.c_str(), text.c_str());
    });
    reader.SetInputPath(hex);
    if (reader.OpenInputFile() != 0 || reader.InFileBOF() != 0)
        return {};
    FirmwareBatch batch;
    do {
        if (BuildFirmwareBatch(reader, batch) != BatchResult::Built)
            return {};
        batches.emplace_back(batch.Text());
    } while (!batch.IsLast());
    return batches;
}

// The bare loop: seconds from the first send to the last, or a negative value.
double BareRound(const std::vector<std::string>& batches, const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(30998);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        std::perror("bare: connect");
        ::close(fd);
        return -1;
    }
    const auto start = Clock::now();
    char reply[2048];
    for (size_t i = 0; i < batches.size(); ++i) {
        const std::string& b = batches[i];
        if (::send(fd, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size())) {
            std::perror("bare: send");
            ::close(fd);
            return -1;
        }
        if (i + 1 < batches.size() && ::recv(fd, reply, sizeof reply, 0) <= 0) {
            std::fprintf(stderr, "bare: no reply to batch %zu\n", i + 1);
            ::close(fd);
            return -1;
        }
    }
    const double seconds = Seconds(Clock::now() - start);
    ::close(fd);
    return seconds;
}

// CPU time this process has used, user and system, in seconds.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    RequireNetworkLab(argv[0]);
    std::string hex;
    std::string address = "10.77.0.11";
    int rounds = 3;
    int restartMs = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--hex")
            hex = std::filesystem::absolute(argv[i + 1]).string();
        else if (option == "--address")
            address = argv[i + 1];
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--restart-ms")
            restartMs = std::atoi(argv[i + 1]);
    }
    OffscreenByDefault();
    QApplication application(argc, argv);
    const ScratchDirectory directory;
    if (!directory.Entered())
        return 1;

    const std::vector<std::string> batches = Batches(hex);
    size_t total = 0;
    for (const std::string& b : batches)
        total += b.size();
    if (batches.empty()) {
        std::fprintf(stderr, "no batches from %s\n", hex.c_str());
        return 1;
    }
    std::printf("image: %zu bytes of HEX text sent in %zu batches\n", total, batches.size());
    // After the end-of-file record the clock restarts into its new image.
    const auto waitForRestart = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(restartMs + 400)); };

    std::vector<double> monitorTimes;
    std::vector<double> bareTimes;
    bool ok = true;
    for (int round = 1; round <= rounds && ok; ++round) {
        const double bare = BareRound(batches, address);
        waitForRestart();
        size_t sent = 0;
        const double cpuBefore = CpuSeconds();
        const double monitor = MonitorRound(hex, address, sent);
        const double cpu = CpuSeconds() - cpuBefore;
        waitForRestart();
        ok = bare > 0 && monitor > 0 && sent == total;
        if (!ok)
            break;
        bareTimes.push_back(bare);
        monitorTimes.push_back(monitor);
        std::printf("round %d: monitor %.2f s (%.0f KB/s, CPU %.2f ms a batch), bare loop %.2f s (%.0f KB/s): "
                    "%.1f %% of the limit\n",
                    round, monitor, total / monitor / 1000, cpu / batches.size() * 1000, bare, total / bare / 1000,
                    bare / monitor * 100);
        std::fflush(stdout);
    }
    if (!ok) {
        std::printf("summary: FAILED\n");
        return 1;
    }
    const double m = Median(monitorTimes);
    const double b = Median(bareTimes);
    std::printf("summary: firmware load %.2f s (%.0f KB/s of HEX text, %.1f ms a batch); reply-paced limit %.2f s "
                "(%.0f KB/s, %.1f ms a batch); %.1f %% of the limit (target at least 90 %%)\n",
                m, total / m / 1000, m / batches.size() * 1000, b, total / b / 1000, b / batches.size() * 1000,
                b / m * 100);
    return b / m >= 0.9 ? 0 : 2;
}
