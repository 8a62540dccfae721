// qvclock-exporter against simulated clocks inside the network lab, asked with curl: /probe,
// /metrics and the landing page (checked by promtool), targets it must refuse without sending
// anything, bad requests and many connections held open, TLS with basic authentication, and
// a clock that goes missing.
#include "tests/support/CoreTestMain.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kBase = "http://127.0.0.1:9786";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The exporter of this build, run for one test with its log in a file, stopped when it goes.
class Exporter final {
public:
    explicit Exporter(std::string directory) : directory_(std::move(directory)) {}
    ~Exporter() { Stop(); }
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Starts it and waits for its "listening" line.
    testing::AssertionResult Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), QV_EXPORTER_PATH);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = LogPath();
            if (!freopen(log.c_str(), "w", stderr))
                _exit(127);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (WaitUntil([this] { return Has(Log(), "msg=listening"); }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no listening line: " << Log();
    }
    // The exit code after SIGTERM, -1 when it was not running.
    int Stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool Alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string LogPath() const { return directory_ + "/exporter.log"; }
    std::string Log() const { return ReadFile(LogPath()); }

private:
    std::string directory_;
    pid_t pid_ = -1;
};

struct Reply {
    int curlExit = -1;
    int status = 0;
    std::string body;
    std::string headers;
};

// One request by curl; args go before the URL.
Reply Curl(const std::string& url, std::vector<std::string> args = {})
{
    std::vector<std::string> argv{"curl", "-sS", "-D", "/dev/stderr", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    const ProgramResult r = RunProgram(argv, seconds(30));
    Reply reply;
    reply.curlExit = r.exitCode;
    reply.headers = r.err;
    const size_t last = r.out.rfind('\n');
    if (last != std::string::npos) {
        reply.body = r.out.substr(0, last);
        reply.status = std::atoi(r.out.c_str() + last + 1);
    }
    return reply;
}

// promtool's verdict on a page: empty when it passes with no lint warning.
std::string PromtoolProblems(const std::string& page, const std::string& directory)
{
    const std::string file = directory + "/page.prom";
    WriteFile(file, page);
    const ProgramResult r = RunProgram({"sh", "-c", "promtool check metrics < '" + file + "'"}, seconds(30));
    if (r.exitCode == 0 && r.out.empty() && r.err.empty())
        return {};
    return "exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

// The value of the series named exactly (name with its labels) on a page; NaN when absent.
double Sample(const std::string& page, const std::string& series)
{
    const std::string key = "\n" + series + " ";
    const size_t at = ("\n" + page).find(key);
    if (at == std::string::npos)
        return std::nan("");
    return std::atof(page.c_str() + at + key.size() - 1);
}

// A TCP connection to the exporter; -1 when it fails.
int Connect()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9786);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A hostile clock name: quotes, backslashes, a line break and markup.
constexpr const char* kHostileName = "Lobby \"A\"\\x\n<b>&";

class ExporterLab : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvexporter.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        exporter_ = std::make_unique<Exporter>(directory_);
    }
    void TearDown() override
    {
        // SIGTERM ends it cleanly (under the sanitizers, with nothing to report).
        const int code = exporter_->Stop();
        EXPECT_TRUE(code == 0 || code == -1) << "exit " << code << ": " << exporter_->Log();
        exporter_.reset();
        std::filesystem::remove_all(directory_);
    }

    std::string directory_;
    SimProcess sim;
    std::unique_ptr<Exporter> exporter_;
};

// /probe reads one clock when asked; a clock that does not answer gives
// qvclock_probe_success 0 once the scrape's time less the offset is up, not an HTTP error;
// /metrics serves the site scan's clocks, and every page passes promtool with hostile names.
TEST_F(ExporterLab, probeAndMetricsServeTheClocksAndPassPromtool)
{
    ASSERT_TRUE(sim.Start({"--clocks", "5", "--fault", std::string("2=name:") + kHostileName, "--fault", "3=silent",
                           "--fault", "4=name:<script>&\"", "--fault", "4=claim:10.77.0.200", "--fault", "5=port:31000"}));
    ASSERT_TRUE(exporter_->Start({"--scan.interval=2s"}));

    Reply one = Curl(std::string(kBase) + "/probe?target=10.77.0.11", {"-H", "X-Prometheus-Scrape-Timeout-Seconds: 5"});
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_TRUE(Has(one.headers, "Content-Type: text/plain; version=0.0.4")) << one.headers;
    EXPECT_EQ(Sample(one.body, "qvclock_probe_success"), 1) << one.body;
    EXPECT_EQ(Sample(one.body, "qvclock_up"), 1) << one.body;
    EXPECT_EQ(Sample(one.body, "qvclock_ntp_enabled"), 1) << one.body;
    EXPECT_GT(Sample(one.body, "qvclock_battery_volts"), 2.0) << one.body;
    EXPECT_LE(std::abs(Sample(one.body, "qvclock_time_offset_seconds")), 2) << one.body;
    EXPECT_TRUE(Has(one.body, "qvclock_info{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\",serial=\"001000001\","
                              "name=\"Clock-0001\",firmware=\"2.14\",range=\"10.77.0.11/32\"} 1\n"))
        << one.body;
    EXPECT_EQ(PromtoolProblems(one.body, directory_), "");

    const Reply hostile = Curl(std::string(kBase) + "/probe?target=10.77.0.12");
    ASSERT_EQ(hostile.status, 200);
    EXPECT_TRUE(Has(hostile.body, "name=\"Lobby \\\"A\\\"\\\\x\\n<b>&\"")) << hostile.body;
    EXPECT_EQ(PromtoolProblems(hostile.body, directory_), "");

    // A clock whose discovery Response names another command port is read there.
    const Reply otherPort = Curl(std::string(kBase) + "/probe?target=10.77.0.15");
    EXPECT_EQ(Sample(otherPort.body, "qvclock_probe_success"), 1) << otherPort.body;
    EXPECT_EQ(Sample(otherPort.body, "qvclock_up"), 1) << otherPort.body;

    // 1.5 s of scrape time less the 0.5 s offset, shorter than the engines' own time-outs.
    const Reply silent = Curl(std::string(kBase) + "/probe?target=10.77.0.13", {"-H", "X-Prometheus-Scrape-Timeout-Seconds: 1.5"});
    ASSERT_EQ(silent.status, 200) << silent.body;
    EXPECT_EQ(Sample(silent.body, "qvclock_probe_success"), 0) << silent.body;
    EXPECT_EQ(Sample(silent.body, "qvclock_up"), 0) << silent.body;
    EXPECT_GE(Sample(silent.body, "qvclock_probe_duration_seconds"), 0.95) << silent.body;
    EXPECT_LT(Sample(silent.body, "qvclock_probe_duration_seconds"), 1.5) << silent.body;
    EXPECT_EQ(PromtoolProblems(silent.body, directory_), "");

    ASSERT_TRUE(WaitUntil([] { return Curl(std::string(kBase) + "/-/ready").status == 200; })) << exporter_->Log();
    const Reply site = Curl(std::string(kBase) + "/metrics");
    ASSERT_EQ(site.status, 200);
    EXPECT_EQ(Sample(site.body, "qvclock_up{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\"}"), 1) << site.body;
    EXPECT_EQ(Sample(site.body, "qvclock_up{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\"}"), 1) << site.body;
    // The clock that claims an address not its own is found, and its status cannot be read there.
    EXPECT_EQ(Sample(site.body, "qvclock_up{ip=\"10.77.0.200\",mac=\"02:4D:01:00:00:04\"}"), 0) << site.body;
    EXPECT_TRUE(std::isnan(Sample(site.body, "qvclock_up{ip=\"10.77.0.13\",mac=\"02:4D:01:00:00:03\"}"))) << site.body;
    EXPECT_EQ(Sample(site.body, "qvclock_up{ip=\"10.77.0.15\",mac=\"02:4D:01:00:00:05\"}"), 1) << site.body;
    EXPECT_EQ(Sample(site.body, "qvclock_scan_clocks"), 4) << site.body;
    EXPECT_GT(Sample(site.body, "qvclock_scan_last_success_timestamp_seconds"), 1.7e9) << site.body;
    EXPECT_EQ(Sample(site.body, "qvclock_flag{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\",flag=\"time\"}"), 0) << site.body;
    EXPECT_GT(Sample(site.body, "process_resident_memory_bytes"), 0) << site.body;
    EXPECT_EQ(PromtoolProblems(site.body, directory_), "");

    // The landing page names the clock that is down, its name escaped for HTML.
    const Reply landing = Curl(std::string(kBase) + "/");
    ASSERT_EQ(landing.status, 200);
    EXPECT_TRUE(Has(landing.headers, "Content-Type: text/html")) << landing.headers;
    EXPECT_TRUE(Has(landing.body, "&lt;script&gt;&amp;&quot;")) << landing.body;
    EXPECT_FALSE(Has(landing.body, "<script>")) << landing.body;
    EXPECT_TRUE(Has(landing.body, "4 clocks answered")) << landing.body;
    EXPECT_EQ(Curl(std::string(kBase) + "/-/healthy").status, 200);
    EXPECT_TRUE(exporter_->Alive());
}

// A target outside the allowed networks is refused with HTTP 400 and nothing reaches it.
TEST_F(ExporterLab, aTargetOutsideTheAllowedNetworksIsRefusedAndNothingIsSent)
{
    ASSERT_TRUE(sim.Start({"--clocks", "2"}));
    ASSERT_TRUE(exporter_->Start({"--scan.interval=0", "--probe.allow=10.77.0.11/32"}));
    EXPECT_EQ(Curl(std::string(kBase) + "/-/ready").status, 200);
    for (const char* target : {"10.77.0.12", "8.8.8.8", "10.77.0.1", "127.0.0.1"}) {
        const Reply refused = Curl(std::string(kBase) + "/probe?target=" + target);
        EXPECT_EQ(refused.status, 400) << target << ": " << refused.body;
        EXPECT_TRUE(Has(refused.body, "outside the networks /probe may ask")) << target << ": " << refused.body;
    }
    const Reply allowed = Curl(std::string(kBase) + "/probe?target=10.77.0.11");
    EXPECT_EQ(Sample(allowed.body, "qvclock_probe_success"), 1) << allowed.body;
    // The allowed probe's Request and status query reached clock 1; nothing reached clock 2.
    EXPECT_GE(sim.WaitForLog([](const SimLogEntry& e) { return e.clock == 1 && e.proto == "tcp"; }, 1).size(), 1u);
    EXPECT_EQ(sim.CountLog([](const SimLogEntry& e) { return e.clock == 2 || e.local.rfind("10.77.0.12:", 0) == 0; }), 0u);
}

// Bad requests get a 4xx with a reason; a thousand connections held open leave the exporter
// serving others.
TEST_F(ExporterLab, badRequestsGetA4xxAndHeldConnectionsDoNotStopIt)
{
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    ASSERT_TRUE(exporter_->Start({"--scan.interval=0"}));
    const std::string longQuery = std::string(kBase) + "/probe?target=10.77.0.11&pad=" + std::string(5000, 'x');
    const std::string bigHeader = "X-Pad: " + std::string(20000, 'y');
    const struct {
        const char* name;
        std::string url;
        std::vector<std::string> args;
        int status;
        const char* reason;
    } cases[] = {
        {"unknown path", std::string(kBase) + "/admin/reboot", {}, 404, "not found: /admin/reboot"},
        {"long query", longQuery, {}, 414, "longer than 4096 bytes"},
        {"bad target", std::string(kBase) + "/probe?target=10.77.0.1%0a1", {}, 400, "not an IPv4 address"},
        {"name target", std::string(kBase) + "/probe?target=clock.example", {}, 400, "not an IPv4 address"},
        {"no target", std::string(kBase) + "/probe", {}, 400, "target parameter is missing"},
        {"empty target", std::string(kBase) + "/probe?target=", {}, 400, "target parameter is missing"},
        {"two targets", std::string(kBase) + "/probe?target=10.77.0.11&target=10.77.0.12", {}, 400, "one target"},
        {"bad time-out", std::string(kBase) + "/probe?target=10.77.0.11", {"-H", "X-Prometheus-Scrape-Timeout-Seconds: soon"},
         400, "X-Prometheus-Scrape-Timeout-Seconds"},
        {"POST", std::string(kBase) + "/probe?target=10.77.0.11", {"-X", "POST"}, 405, "only GET"},
        {"big header", std::string(kBase) + "/metrics", {"-H", bigHeader}, 431, "larger than"},
    };
    for (const auto& c : cases) {
        const Reply r = Curl(c.url, c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_TRUE(Has(r.body, c.reason)) << c.name << ": " << r.body;
    }
    // Nothing was sent for the refused probes.
    EXPECT_EQ(sim.CountLog([](const SimLogEntry&) { return true; }), 0u);

    // A client that asks for the connection to end gets its response and then the end.
    for (const char* path : {"/-/healthy", "/probe?target=10.77.0.11"}) {
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string response;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            response.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << path << ": no end of the connection after its response: " << response;
        EXPECT_TRUE(Has(response, "HTTP/1.1 200 OK\r\n")) << path << ": " << response;
        close(fd);
    }

    std::vector<int> held;
    for (int i = 0; i < 1000; ++i) {
        const int fd = Connect();
        ASSERT_GE(fd, 0) << i;
        // Half of them with a request that never ends.
        if (i % 2 == 0)
            (void)send(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n", 32, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    const Reply healthy = Curl(std::string(kBase) + "/-/healthy", {"--max-time", "5"});
    EXPECT_EQ(healthy.status, 200) << healthy.body;
    const Reply probe = Curl(std::string(kBase) + "/probe?target=10.77.0.11", {"--max-time", "15"});
    EXPECT_EQ(Sample(probe.body, "qvclock_probe_success"), 1) << probe.body;
    for (int fd : held)
        close(fd);
    EXPECT_TRUE(exporter_->Alive()) << exporter_->Log();
    EXPECT_EQ(Curl(std::string(kBase) + "/-/healthy").status, 200);
}

// Beyond --web.max-connections a new connection gets 503 and is closed; once the held ones
// close, others are served again.
TEST_F(ExporterLab, connectionsBeyondTheLimitGet503)
{
    ASSERT_TRUE(exporter_->Start({"--scan.interval=0", "--web.max-connections=20"}));
    std::vector<int> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(Connect());
        ASSERT_GE(held.back(), 0) << i;
    }
    ASSERT_TRUE(WaitUntil([] { return Curl(std::string(kBase) + "/-/healthy").status == 503; }));
    const Reply busy = Curl(std::string(kBase) + "/-/healthy");
    EXPECT_EQ(busy.status, 503);
    EXPECT_TRUE(Has(busy.body, "too many connections held open")) << busy.body;
    for (int fd : held)
        close(fd);
    EXPECT_TRUE(WaitUntil([] { return Curl(std::string(kBase) + "/-/healthy").status == 200; })) << exporter_->Log();
}

std::string Bcrypt(const std::string& password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2y$", 5, nullptr, 0, salt, sizeof salt) == nullptr)
        return {};
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), salt, &data);
    return hash ? hash : "";
}

// --config.check refuses what cannot run; with a web configuration, the exporter speaks TLS
// only and asks for a password.
TEST_F(ExporterLab, configCheckAndTlsWithBasicAuthentication)
{
    const ProgramResult cert = RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                           "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                           "subjectAltName=IP:127.0.0.1", "-keyout", directory_ + "/server.key", "-out",
                                           directory_ + "/server.crt"},
                                          seconds(30));
    ASSERT_EQ(cert.exitCode, 0) << cert.err;
    const std::string web = directory_ + "/web.yml";
    ASSERT_TRUE(WriteFile(web, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                               "basic_auth_users:\n  prometheus: " + Bcrypt("s3cret") + "\n"));
    const ProgramResult check = RunProgram({QV_EXPORTER_PATH, "--web.config.file", web, "--config.check"}, seconds(30));
    EXPECT_EQ(check.exitCode, 0) << check.err;
    const std::string broken = directory_ + "/broken.yml";
    ASSERT_TRUE(WriteFile(broken, "basic_auth_users:\n  prometheus: s3cret\n"));
    const ProgramResult refused = RunProgram({QV_EXPORTER_PATH, "--web.config.file", broken, "--config.check"}, seconds(30));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "not a bcrypt hash")) << refused.err;
    const ProgramResult noInterface = RunProgram({QV_EXPORTER_PATH, "--scan.interface=eth9", "--config.check"}, seconds(30));
    EXPECT_EQ(noInterface.exitCode, 2);
    EXPECT_TRUE(Has(noInterface.err, "--scan.interface eth9: no such interface that can broadcast")) << noInterface.err;

    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    ASSERT_TRUE(exporter_->Start({"--scan.interval=0", "--web.config.file=" + web}));
    const std::string https = "https://127.0.0.1:9786";
    const std::vector<std::string> ca{"--cacert", directory_ + "/server.crt"};
    std::vector<std::string> good = ca;
    good.insert(good.end(), {"-u", "prometheus:s3cret", "-H", "X-Prometheus-Scrape-Timeout-Seconds: 5"});
    const Reply ok = Curl(https + "/probe?target=10.77.0.11", good);
    EXPECT_EQ(ok.status, 200) << ok.body << ok.headers;
    EXPECT_EQ(Sample(ok.body, "qvclock_probe_success"), 1) << ok.body;
    EXPECT_EQ(Curl(https + "/metrics", good).status, 200);

    std::vector<std::string> wrong = ca;
    wrong.insert(wrong.end(), {"-u", "prometheus:guess"});
    EXPECT_EQ(Curl(https + "/metrics", wrong).status, 401);
    const Reply none = Curl(https + "/metrics", ca);
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(Has(none.headers, "WWW-Authenticate: Basic")) << none.headers;
    std::vector<std::string> stranger = ca;
    stranger.insert(stranger.end(), {"-u", "root:s3cret"});
    EXPECT_EQ(Curl(https + "/-/healthy", stranger).status, 401);
    // Plain HTTP gets no page.
    EXPECT_NE(Curl(std::string(kBase) + "/metrics", {"-u", "prometheus:s3cret", "--max-time", "5"}).status, 200);
    EXPECT_TRUE(exporter_->Alive());
}

// A clock seen and then missing stays as qvclock_up 0 until --scan.forget, then goes.
TEST_F(ExporterLab, aMissingClockStaysDownUntilForgotten)
{
    ASSERT_TRUE(sim.Start({"--clocks", "2"}));
    ASSERT_TRUE(exporter_->Start({"--scan.interval=2s", "--scan.forget=3s"}));
    const std::string second = "qvclock_up{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\"}";
    ASSERT_TRUE(WaitUntil([&] { return Sample(Curl(std::string(kBase) + "/metrics").body, second) == 1; }))
        << exporter_->Log();
    ASSERT_EQ(sim.Stop(), 0);
    ASSERT_TRUE(sim.Start({"--clocks", "1"}));
    std::string page;
    ASSERT_TRUE(WaitUntil([&] {
        page = Curl(std::string(kBase) + "/metrics").body;
        return Sample(page, second) == 0;
    })) << page;
    EXPECT_EQ(Sample(page, "qvclock_up{ip=\"10.77.0.11\",mac=\"02:4D:01:00:00:01\"}"), 1) << page;
    EXPECT_TRUE(Has(page, "qvclock_info{ip=\"10.77.0.12\",mac=\"02:4D:01:00:00:02\"")) << page;
    ASSERT_TRUE(WaitUntil([&] {
        page = Curl(std::string(kBase) + "/metrics").body;
        return std::isnan(Sample(page, second));
    })) << page;
    EXPECT_FALSE(Has(page, "10.77.0.12")) << page;
    EXPECT_TRUE(Has(exporter_->Log(), "msg=\"clock forgotten\" ip=10.77.0.12")) << exporter_->Log();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunCoreNetworkLabTests(argc, argv);
}
