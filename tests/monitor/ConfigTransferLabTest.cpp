// Configuration dump and load over UDP inside the network lab, against a clock played by a
// thread of the test (the monitor blocks the test's own thread while it waits).
#include "monitor/CMonitorDlg.h"

#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kClockAddress = 0x0A4D0029u;    // 10.77.0.41
constexpr uint32_t kForeignAddress = 0x0A4D0032u;  // 10.77.0.50
// UDP port the played clock listens on and the monitor sends configuration requests to. It appears
// as ":10004" in the expected log lines.
constexpr uint16_t kConfigPort = 10004;

// Opens a UDP socket and binds it to the given address and port, where port 0 lets the system
// choose. A bind failure is recorded as a test failure, but the descriptor is still returned so
// the test carries on.
int BoundUdp(uint32_t address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(port);
    self.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        ADD_FAILURE() << "bind: " << errno;
    return fd;
}

// The clock's UDP side: takes one request and answers it with the scripted datagrams, each
// from the clock's address or from a foreign one.
class UdpClock {
public:
    // One scripted datagram. When foreign is set it goes out from the second socket, so the
    // monitor sees a sender other than the clock.
    struct Reply {
        bool foreign = false;
        std::string bytes;
    };

    // Both sockets are bound before the thread starts, so the clock's port is already open when
    // the test makes the monitor send. The thread works on its own moved copy of the replies.
    explicit UdpClock(std::vector<Reply> replies, int foreignNoiseMs = 0)
        : fd_(BoundUdp(kClockAddress, kConfigPort)), foreignFd_(BoundUdp(kForeignAddress, 0))
    {
        thread_ = std::thread([this, replies = std::move(replies), foreignNoiseMs] { Serve(replies, foreignNoiseMs); });
    }
    ~UdpClock()
    {
        // Setting stop_ ends both the wait loop and the noise loop in Serve. Joining before the
        // descriptors are closed keeps the thread from sending on a closed socket.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(fd_);
        close(foreignFd_);
    }
    UdpClock(const UdpClock&) = delete;
    UdpClock& operator=(const UdpClock&) = delete;

    // The request, once the thread has ended (the destructor joins it).
    std::string Request()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return request_;
    }

private:
    // Polls up to 100 times for 100 ms each (about ten seconds) for a request, leaving early once
    // stop_ is set. It then reads without blocking, so if nothing arrived recvfrom fails and the
    // thread ends without replying. Replies go back to the request's sender in script order.
    void Serve(const std::vector<Reply>& replies, int foreignNoiseMs)
    {
        pollfd wait{fd_, POLLIN, 0};
        for (int i = 0; i < 100 && !stop_; ++i) {
            if (poll(&wait, 1, 100) == 1)
                break;
        }
        char buffer[8192];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0)
            return;
        request_.assign(buffer, static_cast<size_t>(n));
        for (const Reply& r : replies) {
            sendto(r.foreign ? foreignFd_ : fd_, r.bytes.data(), r.bytes.size(), 0,
                   reinterpret_cast<sockaddr*>(&sender), sizeof sender);
        }
        // Foreign datagrams every so often, until the test has seen the monitor's wait end.
        while (foreignNoiseMs > 0 && !stop_) {
            // 5 is the length of "noise", without a terminator.
            sendto(foreignFd_, "noise", 5, 0, reinterpret_cast<sockaddr*>(&sender), sizeof sender);
            std::this_thread::sleep_for(std::chrono::milliseconds(foreignNoiseMs));
        }
    }

    int fd_ = -1;
    int foreignFd_ = -1;
    // Atomic because the test thread sets it while Serve reads it.
    std::atomic<bool> stop_{false};
    // Written only by Serve and read by Request after the join, so no lock is needed.
    std::string request_;
    std::thread thread_;
};

// Exact bytes expected from the monitor for a dump. They are built from the device fields set in
// SetUp.
const std::string kDumpRequest =
    "<XML>\n<PacketType>DumpConfiguration</PacketType>\n<VendorName>Velorand</VendorName>\n"
    "<ProductName>ZEVuzUradaz</ProductName>\n<ProductType>ZIZIZAduza</ProductType>\n<DevName>Lobby</DevName>\n"
    "<MacAddr>02:4D:00:00:00:29</MacAddr>\n<SerialNum>SN0041</SerialNum>\n<Sequence>1</Sequence>\n</XML>\n";
// Head of every expected load request; the file's lines after its Sequence line follow it. Unlike
// the dump request it has no DevName line.
const std::string kLoadHead =
    "<XML>\n<PacketType>LoadConfiguration</PacketType>\n<VendorName>Velorand</VendorName>\n"
    "<ProductName>ZEVuzUradaz</ProductName>\n<ProductType>ZIZIZAduza</ProductType>\n"
    "<MacAddr>02:4D:00:00:00:29</MacAddr>\n<SerialNum>SN0041</SerialNum>\n<Sequence>1</Sequence>\n";
const std::string kConfirmation = "<XML>\n<PacketType>Confirmation</PacketType>\n</XML>\n";
const std::string kRejection = "<XML>\n<PacketType>Rejection</PacketType>\n</XML>\n";

class ConfigLab : public MonitorFixture {
protected:
    // The device fields are set before MakeMonitor so that they feed the requests checked against
    // kDumpRequest and kLoadHead.
    void SetUp() override
    {
        // No command port: the monitor's TCP connect goes nowhere and stays quiet.
        SelectClock("10.77.0.41", "1");
        link.device.ProductName = "ZEVuzUradaz";
        link.device.ProductType = "ZIZIZAduza";
        link.device.MacAddr = "02:4D:00:00:00:29";
        link.device.SerialNum = "SN0041";
        link.device.DevName = "Lobby";
        MakeMonitor();
        OpenMonitor();
    }

    // Queues the path as the answer to the file dialog, then clicks the button. The click blocks
    // this thread until a reply or the timeout, which is why UdpClock answers from its own thread.
    void Dump(const std::string& path)
    {
        services.files.answers.push_back(path);
        dlg->OnClickedConfigdump();
    }
    void Load(const std::string& path)
    {
        services.files.answers.push_back(path);
        dlg->OnClickedConfigload();
    }
};


TEST_F(ConfigLab, dumpWritesTheClocksReplyByteForByteAndIgnoresOtherSenders)
{
    // CR LF line ends, a high byte, a control byte and a zero byte must all reach the file
    // unchanged. The expected log line shows CR, LF and the control byte as spaces and ends at the
    // zero byte.
    const std::string reply =
        std::string("<XML>\r\n<PacketType>Odd</PacketType>\r\n\xE9\x01") + std::string(1, '\0') + "tail\n";
    // The two foreign datagrams, one that looks like a proper dump and one of 3000 bytes, arrive
    // first and must be skipped.
    UdpClock clock({{true, "<XML>\n<PacketType>ConfigurationDump</PacketType>\n</XML>\n"},
                    {true, std::string(3000, 'f')},
                    {false, reply}});
    Dump(Path("dump.Txt"));
    EXPECT_EQ(clock.Request(), kDumpRequest);
    EXPECT_EQ(ReadFile(Path("dump.Txt")), reply);
    EXPECT_EQ(dlg->ConfigurationPath(), Path("dump.Txt"));
    const std::vector<std::string> expected{"Dump Configuration Command Successful!",
                                            "Received From 10.77.0.41:10004=<XML>  <PacketType>Odd</PacketType>  \xE9 ",
                                            "Configuration Dump OK!"};
    // Only the last three log lines are compared, since opening the monitor logs lines of its own.
    EXPECT_EQ(std::vector<std::string>(link.log.end() - 3, link.log.end()), expected);
    EXPECT_TRUE(services.boxes.boxes.empty());
}

TEST_F(ConfigLab, replyFillingTheBufferIsWrittenWholeAndALongerOneIsAFailedReceive)
{
    // 2048 bytes exactly fill what the monitor receives and are written whole. 2049 bytes give the
    // recvfrom failure box and leave the earlier file as it was. Each clock lives in its own
    // block, so its thread is joined and the port released before the next one binds.
    const std::string full(2048, 'w');
    {
        UdpClock clock({{false, full}});
        Dump(Path("c.Txt"));
    }
    EXPECT_EQ(ReadFile(Path("c.Txt")), full);
    {
        UdpClock clock({{false, std::string(2049, 'x')}});
        Dump(Path("c.Txt"));
    }
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{"recvfrom() Failed!", "SOCKET ERROR!"}}));
    EXPECT_EQ(ReadFile(Path("c.Txt")), full);
}

TEST_F(ConfigLab, waitEndsFiveSecondsAfterItStartsWhateverOthersSendAndWritesNoFile)
{
    // No replies, only foreign noise every 200 ms. The wait must still end about five seconds
    // after it starts, so the noise never restarts the timer. Request stops the noise afterwards.
    UdpClock clock({}, 200);
    const auto start = std::chrono::steady_clock::now();
    Dump(Path("none.Txt"));
    const auto waited = std::chrono::steady_clock::now() - start;
    clock.Request();
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{"recvfrom() Failed!", "SOCKET ERROR!"}}));
    EXPECT_EQ(link.log.back(), "Dump Configuration Command Successful!");
    // Nothing was received, so no file may be created.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("none.Txt"))));
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    EXPECT_LT(waited, std::chrono::milliseconds(6500));
}

TEST_F(ConfigLab, dumpThatCannotWriteItsFileSaysSoAndKeepsTheOldOne)
{
    {
        UdpClock clock({{false, "<XML>\n</XML>\n"}});
        // The folder does not exist, so creating the file fails.
        Dump(Path("no/such/folder/c.Txt"));
    }
    EXPECT_EQ(link.log.back(), "Create Configuration File Fail!");

    WriteFile(Path("keep.Txt"), "old configuration");
    {
        // Files of this process may not grow beyond 100 bytes meanwhile.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // With SIGXFSZ ignored, writing past the 100-byte limit returns an error instead of ending
        // the process. The limit and the handler are both put back right after the dump.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        UdpClock clock({{false, std::string(2000, 'n')}});
        Dump(Path("keep.Txt"));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(link.log.back(), "Write Configuration File Fail!");
    // The failed write leaves the earlier file content in place.
    EXPECT_EQ(ReadFile(Path("keep.Txt")), "old configuration");
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{
                           {"Create Configuration File Fail!", "CONFIGURATION FILE ERROR!"},
                           {"Write Configuration File Fail!", "CONFIGURATION FILE ERROR!"}}));
}

TEST_F(ConfigLab, loadSendsTheFilesBodyAndJudgesTheReply)
{
    const std::string items = "<Intensity>Auto</Intensity>\n<Colon>Flash</Colon>\n</XML>\n";
    // The file carries a DevName and a ConfigurationDump type that the request must not send. Only
    // the lines after its Sequence line are added to kLoadHead.
    WriteFile(Path("dump.Txt"), "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<DevName>Other</DevName>\n"
                                "<Sequence>1</Sequence>\n" + items);
    std::string crlf = "<XML>\r\n<Sequence>1</Sequence>\r\n<Colon>On</Colon>\r\n</XML>\r\n";
    // Padded with spaces to exactly 2047 bytes.
    crlf += std::string(2047 - crlf.size(), ' ');
    WriteFile(Path("crlf.Txt"), crlf);
    using BoxList = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        const char* file;
        std::vector<UdpClock::Reply> replies;
        std::string request;
        std::string status;
        BoxList boxes;
    } cases[] = {
        {"confirmed", "dump.Txt", {{false, kConfirmation}}, kLoadHead + items, "Load Configuration Confirmed!", {}},
        {"rejected", "dump.Txt", {{false, kRejection}}, kLoadHead + items, "Load Configuration Command Rejected!",
         {{"Load Configuration Rejected!", "LOAD CONFIGUIRATION ERROR!"}}},
        {"foreign rejection ignored", "dump.Txt", {{true, kRejection}, {false, kConfirmation}}, kLoadHead + items,
         "Load Configuration Confirmed!", {}},
        {"unknown reply", "dump.Txt", {{false, "OK"}}, kLoadHead + items, "Received From 10.77.0.41:10004=OK",
         {{"Unknown Load Configuration Response!", "LOAD CONFIGUIRATION ERROR!"}}},
        {"2047 bytes without a body", "crlf.Txt", {{false, kConfirmation}}, kLoadHead + "</XML>\n",
         "Load Configuration Confirmed!", {}},
    };
    // Boxes are cleared for each case. The request is read while the clock is in scope, and the
    // clock is then destroyed so its port is free for the next case.
    for (const auto& c : cases) {
        services.boxes.boxes.clear();
        std::string request;
        {
            UdpClock clock(c.replies);
            Load(Path(c.file));
            request = clock.Request();
        }
        EXPECT_EQ(request, c.request) << c.name;
        // Logged searches the whole log, while the status check looks only at the last line.
        EXPECT_TRUE(Logged("Load Configuration Command Successful!")) << c.name;
        EXPECT_EQ(link.log.back(), c.status) << c.name;
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs the tests through RunNetworkLabTests instead of the default gtest entry point.
    return RunNetworkLabTests(argc, argv);
}
