/*
 * Supports tests that run outside programs. RunProgram forks and execs a helper, captures its
 * output in temporary files and kills it at a time-out. SimProcess starts qvclock-sim, waits for
 * its "ready" line on a pipe, and later reads back the JSON-line log the simulator writes, through
 * ParseSimLogLine, a strict reader for the six-field objects. WaitForLog rereads the whole log on
 * each try through the predicate form of WaitUntil. The remaining helpers build lab clock
 * addresses and device records, probe the command port, and read /proc/net/tcp to find listening
 * sockets.
 */
#include "tests/support/SimProcess.h"

#include "protocol/Discovery.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"
#include "tests/support/TestFiles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// How long Stop waits after its signal before it falls back to SIGKILL.
constexpr Ms kStopGrace{5000};
// Sleep between tries in both WaitUntil overloads; it bounds how late a wait notices its
// condition.
constexpr Ms kPollStep{10};

// Folds a waitpid status into one number: the exit status, or 128 plus the signal when a signal
// ended the process (SIGKILL, 9, gives 137), and -1 for anything else.
int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for pid until the deadline; the exit code, or nothing while it still runs.
bool WaitUntil(pid_t pid, SteadyClock::time_point deadline, int& code)
{
    // Polls with WNOHANG instead of blocking, so the deadline can be checked between tries.
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            code = ExitCode(status);
            return true;
        }
        // A waitpid error other than an interrupted call (ECHILD for a child already reaped, say)
        // ends the wait with -1 instead of spinning until the deadline.
        if (r < 0 && errno != EINTR) {
            code = -1;
            return true;
        }
        // Checked after the waitpid, so a child that ends right at the deadline is still reaped
        // and reported.
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

// The pointers point into args' strings, so args must outlive the result; the trailing null ends
// the list for exec.
std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// JSON string starting at text[pos] (the opening quote); bytes as the log escapes them.
bool ParseJsonString(const std::string& text, size_t& pos, std::string& out)
{
    if (pos >= text.size() || text[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            return false;
        const char e = text[pos++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (pos + 4 > text.size())
                return false;
            unsigned value = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = text[pos++];
                value <<= 4;
                if (h >= '0' && h <= '9')
                    value |= static_cast<unsigned>(h - '0');
                else if (h >= 'a' && h <= 'f')
                    value |= static_cast<unsigned>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F')
                    value |= static_cast<unsigned>(h - 'A' + 10);
                else
                    return false;
            }
            if (value > 0xFF)
                return false;  // the log holds bytes only
            out += static_cast<char>(value);
            break;
        }
        default:
            return false;
        }
    }
    // Text that runs out before the closing quote fails.
    return false;
}

void SkipBlanks(const std::string& text, size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

}  // namespace

// Accepts only a flat object with string keys. "t" and "clock" take numbers, the other four take
// strings, and any unknown key rejects the whole line, e.g.
// {"t":1.5,"clock":3,"proto":"udp","peer":"p","local":"l","bytes":"x"}.
bool ParseSimLogLine(const std::string& line, SimLogEntry& entry)
{
    SimLogEntry e;
    size_t pos = 0;
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos++] != '{')
        return false;
    int fields = 0;
    for (;;) {
        SkipBlanks(line, pos);
        std::string key;
        if (!ParseJsonString(line, pos, key))
            return false;
        SkipBlanks(line, pos);
        if (pos >= line.size() || line[pos++] != ':')
            return false;
        SkipBlanks(line, pos);
        if (key == "t" || key == "clock") {
            // strtod reads from the line's own buffer, so the length it consumed moves pos; for
            // "clock" the double is truncated to an int.
            const char* start = line.c_str() + pos;
            char* end = nullptr;
            const double value = std::strtod(start, &end);
            if (end == start)
                return false;
            pos += static_cast<size_t>(end - start);
            if (key == "t")
                e.t = value;
            else
                e.clock = static_cast<int>(value);
        } else {
            std::string value;
            if (!ParseJsonString(line, pos, value))
                return false;
            if (key == "proto")
                e.proto = value;
            else if (key == "peer")
                e.peer = value;
            else if (key == "local")
                e.local = value;
            else if (key == "bytes")
                e.bytes = value;
            else
                return false;
        }
        ++fields;
        SkipBlanks(line, pos);
        // A comma leads to another key and a closing brace ends the object; nothing after the
        // brace is examined.
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < line.size() && line[pos] == '}')
            break;
        return false;
    }
    // A line is rejected unless it has exactly six fields, even when each field it does have
    // parsed.
    static constexpr int kFields = 6;
    if (fields != kFields)
        return false;
    entry = e;
    return true;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::function<void(pid_t pid)>& during)
{
    ProgramResult result;
    // mkstemp rewrites the XXXXXX in place, so these arrays then hold the paths that are read and
    // unlinked at the end.
    char outTemplate[] = "/tmp/qvprog.out.XXXXXX";
    char errTemplate[] = "/tmp/qvprog.err.XXXXXX";
    const int outFd = mkstemp(outTemplate);
    const int errFd = mkstemp(errTemplate);
    // When either temporary file cannot be made, nothing runs and the result keeps its defaults.
    if (outFd < 0 || errFd < 0)
        return result;
    const pid_t pid = fork();
    // In the child, standard output and error go to the temporary files and execvp searches PATH;
    // a failed exec writes the reason into the captured error and exits 127.
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        std::vector<char*> args = Argv(argv);
        execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    // The parent closes its copies on every path, a failed fork included.
    close(outFd);
    close(errFd);
    if (pid > 0) {
        // during runs before the deadline is computed, so its time is not charged against timeout.
        if (during)
            during(pid);
        int code = -1;
        // On time-out the child is killed and reaped so no zombie stays behind, and the result
        // reports -1 rather than 137.
        if (!WaitUntil(pid, SteadyClock::now() + timeout, code)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            code = -1;
        }
        result.exitCode = code;
    }
    // Read after the child has ended, so the files hold everything it wrote.
    result.out = ReadFile(outTemplate);
    result.err = ReadFile(errTemplate);
    unlink(outTemplate);
    unlink(errTemplate);
    return result;
}

std::string SimPath()
{
    // An unset variable gives an empty path, which Start reports as a failure.
    const char* path = std::getenv("QV_SIM");
    return path ? path : "";
}

ProgramResult RunQvclock(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                         const std::function<void(pid_t pid)>& during)
{
    const char* path = std::getenv("QV_QVCLOCK");
    // An empty value counts as unset.
    if (path == nullptr || *path == '\0') {
        ProgramResult unset;
        unset.err = "QV_QVCLOCK is not set: no qvclock to run";
        return unset;
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, timeout, during);
}

uint32_t SimClockAddressValue(int clock)
{
    return LabClockAddress(clock);
}

std::string SimClockAddress(int clock)
{
    return DottedIp(LabClockAddress(clock));
}

DeviceRecord SimClockRecord(int clock)
{
    DeviceRecord r;
    char text[32];
    r.ProductName = kDiscoveryProductName;
    r.ProductType = kClockProductType;
    // Clock 3 gives MAC "02:4D:01:00:00:03", serial "001000003" (nine digits, zero-padded) and
    // name "Clock-0003".
    std::snprintf(text, sizeof text, "02:4D:01:00:00:%02X", clock);
    r.MacAddr = text;
    std::snprintf(text, sizeof text, "%09d", 1000000 + clock);
    r.SerialNum = text;
    std::snprintf(text, sizeof text, "Clock-%04d", clock);
    r.DevName = text;
    r.IPAddr = SimClockAddress(clock);
    r.CMDPort = kDefaultCommandPortText;
    r.SubnetMask = "255.255.0.0";
    r.Gateway = "10.77.0.1";
    r.FirmWareVer = "2.14";
    r.DHCP = "Disable";
    r.Interface = "lan0";
    return r;
}

std::string SimClockAddress(int segment, int clock)
{
    return DottedIp(LabClockAddress(LabSegmentNumber(segment), clock));
}

std::string SubnetClockAddress(int subnet, int clock)
{
    return DottedIp(LabClockAddress(LabSubnetNumber(subnet), clock));
}

SimProcess::SimProcess()
{
    // mkdtemp fills in the pattern; when it fails directory_ stays empty and Start refuses to run.
    char pattern[] = "/tmp/qvsim.XXXXXX";
    if (mkdtemp(pattern))
        directory_ = pattern;
}

SimProcess::~SimProcess()
{
    // A simulator that crashed, or that a sanitizer stopped, fails the test that ran it.
    const int code = Stop();
    // -1 is passed over because Stop returns it when nothing was running; an end by SIGTERM
    // reports 143 and fails the test here.
    if (code != 0 && code != -1)
        ADD_FAILURE() << "qvclock-sim ended with code " << code << "; its standard error:\n" << ErrorOutput();
    // remove_all with an error_code does not throw, which matters in a destructor; the log and the
    // stderr file go with the directory.
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

testing::AssertionResult SimProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    if (pid_ > 0)
        return testing::AssertionFailure() << "qvclock-sim is already running";
    const std::string path = SimPath();
    if (path.empty())
        return testing::AssertionFailure() << "QV_SIM does not name qvclock-sim (run the test through ctest)";
    if (directory_.empty())
        return testing::AssertionFailure() << "no temporary directory for the simulator";

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--log");
    argv.push_back(LogPath());

    // O_CLOEXEC keeps the pipe out of the exec'd program except for the copy dup2 puts on standard
    // output, so the parent sees end of file once the simulator's output closes.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    const std::string errPath = directory_ + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        // Standard error goes to a file in the directory so ErrorOutput can read it after the
        // process ends; if the open fails, the child keeps the test's own standard error.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            dup2(err, STDERR_FILENO);
        std::vector<char*> a = Argv(argv);
        // execv takes the path as given, without a PATH search.
        execv(a[0], a.data());
        std::fprintf(stderr, "cannot run %s: %s\n", a[0], std::strerror(errno));
        _exit(127);
    }
    // The parent must drop its write end, or read would never return 0 when the child exits and
    // the loop would wait out the full time-out.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    }
    pid_ = pid;

    std::string line;
    const auto deadline = SteadyClock::now() + timeout;
    bool ended = false;
    // Reads until a newline, end of file or the deadline; the time left is recomputed each pass,
    // and a poll that times out or is interrupted loops back to that check.
    while (line.find('\n') == std::string::npos && !ended) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            ended = true;
        else
            line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    // Exact match: any bytes that arrive after "ready\n" in the same read make this fail.
    if (line == "ready\n")
        return testing::AssertionSuccess();

    // Every failure stops the simulator first, so its exit code and complete standard error are
    // there for the message.
    const int code = Stop();
    auto failure = testing::AssertionFailure();
    if (line.find('\n') != std::string::npos)
        failure << "qvclock-sim printed \"" << line.substr(0, line.find('\n')) << "\" instead of ready";
    else if (ended)
        failure << "qvclock-sim exited (code " << code << ") before it was ready";
    else
        failure << "qvclock-sim was not ready within " << timeout.count() << " ms";
    return failure << "; its standard error:\n" << ErrorOutput();
}

int SimProcess::Stop(int signal)
{
    if (pid_ <= 0)
        return -1;
    // The signal is sent once; a process still running after kStopGrace (5 s) is killed.
    kill(pid_, signal);
    int code = -1;
    if (!WaitUntil(pid_, SteadyClock::now() + kStopGrace, code)) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        code = ExitCode(status);
    }
    // Reset on every path, so a second Stop, the destructor's included, returns -1 without
    // signalling.
    pid_ = -1;
    return code;
}

std::string SimProcess::ErrorOutput() const
{
    return ReadFile(directory_ + "/stderr.txt");
}

std::vector<SimLogEntry> SimProcess::Log() const
{
    // Only whole lines: the simulator may be writing the last one right now.
    const std::string text = ReadFile(LogPath());
    std::vector<SimLogEntry> entries;
    size_t start = 0;
    // A last fragment without a newline is left out; each complete line that does not parse adds a
    // test failure without stopping the scan.
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        SimLogEntry entry;
        if (ParseSimLogLine(line, entry))
            entries.push_back(std::move(entry));
        else
            ADD_FAILURE() << "unreadable simulator log line: " << line;
    }
    return entries;
}

size_t SimProcess::CountLog(const std::function<bool(const SimLogEntry&)>& match) const
{
    const std::vector<SimLogEntry> log = Log();
    // Rereads and reparses the whole log on every call.
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), match));
}

std::function<bool(const SimLogEntry&)> PacketOfType(const std::string& packetType)
{
    // The tag runs up to the start of the closing element, so "Request" does not match
    // "<PacketType>RequestAck</PacketType>".
    return [tag = "<PacketType>" + packetType + "<"](const SimLogEntry& e) {
        return e.bytes.find(tag) != std::string::npos;
    };
}

std::vector<SimLogEntry> SimProcess::WaitForLog(const std::function<bool(const SimLogEntry&)>& match, size_t count,
                                                std::chrono::milliseconds timeout) const
{
    std::vector<SimLogEntry> found;
    // found is rebuilt from a fresh Log on each try, so it holds the last read's matches, fewer
    // than count after a time-out.
    WaitUntil(
        [&] {
            found.clear();
            for (SimLogEntry& e : Log()) {
                if (match(e))
                    found.push_back(std::move(e));
            }
            return found.size() >= count;
        },
        timeout);
    return found;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = SteadyClock::now() + timeout;
    // Past the deadline done() is asked once more, so a condition that came true during the last
    // sleep still counts.
    while (!done()) {
        if (SteadyClock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

bool CommandPortAccepts(const std::string& address)
{
    // Non-blocking, so connect returns at once with EINPROGRESS and the 100 ms poll bounds the
    // wait.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(kDefaultCommandPort));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!accepted && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Writability alone is not acceptance: SO_ERROR tells a completed connection (0) from a
        // refused one.
        accepted = poll(&p, 1, 100) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
    return accepted;
}

unsigned long ListenerInode(const std::string& address, uint16_t port)
{
    in_addr raw{};
    if (inet_pton(AF_INET, address.c_str(), &raw) != 1)
        return 0;
    // /proc/net/tcp shows the address as the bytes of its raw value and the port in hex.
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%s", raw.s_addr, TcpTablePort(port).c_str());
    constexpr const char* kListen = "0A";
    for (const TcpTableEntry& e : TcpTable()) {
        // Only a socket in listen state counts, so time-wait entries with the same local address
        // are skipped.
        if (e.local == local && e.state == kListen)
            return e.inode;
    }
    return 0;
}

std::vector<TcpTableEntry> TcpTable()
{
    std::vector<TcpTableEntry> entries;
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, queues, timer, retransmits, uid, timeout;
        TcpTableEntry e;
        // The ten whitespace-separated columns are read in order, the inode tenth; a line that
        // does not yield all ten is skipped.
        if (fields >> slot >> e.local >> e.remote >> e.state >> queues >> timer >> retransmits >> uid >> timeout
            >> e.inode)
            entries.push_back(std::move(e));
    }
    return entries;
}

std::string TcpTablePort(uint16_t port)
{
    char text[8];
    // Four upper-case hex digits, zero-padded: port 80 gives "0050".
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(port));
    return text;
}

void RestoreTwoSegmentLab()
{
    constexpr Ms kRunLimit{10000};
    // The three commands run in order, each with a 10 s limit; their results are ignored, so one
    // that fails does not stop the next.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", "lan0", "up"},
             {"ip", "link", "set", "lan2", "up"},
             {"ip", "route", "replace", "default", "dev", "lan0"}})
        RunProgram(args, kRunLimit);
}
