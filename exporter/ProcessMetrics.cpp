/*
 * Reads the process's CPU time, memory, start time and descriptor counts from /proc and getrlimit,
 * and returns them as Prometheus families under the standard process_ names. ProcessFamilies
 * parses /proc/self/stat once and adds one single-series family per figure; if that line has no
 * ')' or too few fields, it returns an empty list.
 */
#include "exporter/ProcessMetrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

// Counters and gauges keep their values in different fields, so the type picks the one that is
// set.
void Add(std::vector<MetricFamily>& families, const char* name, const char* help, MetricType type, double value)
{
    ClientMetric m;
    if (type == MetricType::Counter)
        m.counter.value = value;
    else
        m.gauge.value = value;
    families.push_back(MetricFamily{name, help, type, {m}});
}

// Entries of /proc/self/fd other than . and .. are counted; if the directory cannot be opened, -1
// is returned and served as the count.
int OpenDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// Seconds since the epoch the system booted, from /proc/stat's btime.
double BootTime()
{
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("btime ", 0) == 0)
            return std::stod(line.substr(6));
    }
    // With no btime line the boot time is 0, so the start time becomes seconds since boot.
    return 0;
}

}  // namespace

std::vector<MetricFamily> ProcessFamilies()
{
    std::vector<MetricFamily> families;
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return families;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // Fields from the state (3): utime 14, stime 15, starttime 22, vsize 23, rss 24.
    if (f.size() < 22)
        return families;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double pageBytes = static_cast<double>(sysconf(_SC_PAGESIZE));
    // at(n) maps 1-based stat field n, where field 3 is the state, to f[n-3]; e.g. rss, field 24,
    // is f[21], which the size check covers.
    const auto at = [&f](int field) { return std::stod(f[static_cast<size_t>(field - 3)]); };
    Add(families, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
        MetricType::Counter, (at(14) + at(15)) / ticks);
    Add(families, "process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
        at(24) * pageBytes);
    Add(families, "process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::Gauge, at(23));
    Add(families, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
        MetricType::Gauge, BootTime() + at(22) / ticks);
    Add(families, "process_open_fds", "Number of open file descriptors.", MetricType::Gauge, OpenDescriptors());
    rlimit limit{};
    // The soft limit is served; the family is left out if getrlimit fails.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        Add(families, "process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
            static_cast<double>(limit.rlim_cur));
    return families;
}
