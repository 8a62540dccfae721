// The monitor's TCP channel through the socket seam: connect, send and receive calls are
// scripted, so nothing reaches a network.
#include "monitor/CMonitorDlg.h"

#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/SocketCalls.h"
#include "protocol/SocketErrors.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// What the channel asked of the socket layer, and the answers it gets. A result below 0 is
// a failure with that errno negated.
struct SocketScript {
    // A nonzero value makes socket() fail before any descriptor exists or the counter moves; 0
    // lets a real socket be created.
    int socketError = 0;         // socket() fails with this errno
    // Matched against the option name only, not the level; -1 matches none of the options the
    // channel sets.
    int failOption = -1;         // this option fails with ENOPROTOOPT
    // The default EINPROGRESS makes connect return -1 as a connect still under way, so no connect
    // notification follows unless a test calls OnConnect itself; 0 makes connect succeed at once.
    int connectError = EINPROGRESS;
    std::deque<ssize_t> sends;     // send results; empty: everything is accepted
    std::deque<ssize_t> receives;  // recv results; > 0 takes bytes from incoming

    // Number of successful socket() calls; each opens a real descriptor.
    int sockets = 0;
    // Descriptors passed to close, in call order, so a test can match them against the handle the
    // connection held.
    std::vector<int> closed;
    struct Option {
        int level;
        int option;
        int value;
        bool operator==(const Option&) const = default;
    };
    std::vector<Option> options;
    std::vector<std::string> connects;  // "address:port"
    std::string sent;                   // bytes accepted, in order
    // Counts every send call, including those scripted to fail, so a test can tell that a
    // notification sent nothing.
    int sendCalls = 0;
    // Bytes the clock would have sent; recv takes them from the front and never past the end, so a
    // positive scripted result with too little here returns only what is left, or 0.
    std::string incoming;
};

// A real TCP socket that is never connected, so that the notifiers have a descriptor.
int ScriptedSocket(SocketScript& script, int domain, int type, int protocol)
{
    // Returns before the counter moves, so sockets stays 0 in a run where creation is scripted to
    // fail.
    if (script.socketError != 0) {
        errno = script.socketError;
        return -1;
    }
    ++script.sockets;
    // Only the descriptor is real; connect, send and recv go through the script and never touch
    // it.
    return ::socket(domain, type, protocol);
}

int ScriptedSetsockopt(SocketScript& script, int fd, int level, int option, const void* value, socklen_t length)
{
    // Returns before recording, so options holds only the calls that succeeded; with failOption
    // SO_SNDBUF it holds TCP_NODELAY and SO_REUSEADDR.
    if (option == script.failOption) {
        errno = ENOPROTOOPT;
        return -1;
    }
    // Reads the value as an int, which holds for the three options the channel sets.
    script.options.push_back({level, option, *static_cast<const int*>(value)});
    return ::setsockopt(fd, level, option, value, length);
}

// Records where the channel tried to connect, in the "address:port" form the tests compare, then
// answers with the scripted outcome.
int ScriptedConnect(SocketScript& script, int, const sockaddr* address, socklen_t)
{
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    // ntohs turns the port back into host order, so a port folded to 31 appears as ":31".
    script.connects.push_back(std::string(text) + ":" + std::to_string(ntohs(in->sin_port)));
    // errno is set on success too, to connectError, which is then 0.
    errno = script.connectError;
    return script.connectError == 0 ? 0 : -1;
}

// Pops the next scripted result; once the queue is empty every later call gets whenEmpty, so a
// script lists only the calls that differ.
ssize_t Next(std::deque<ssize_t>& results, ssize_t whenEmpty)
{
    if (results.empty())
        return whenEmpty;
    const ssize_t result = results.front();
    results.pop_front();
    return result;
}

ssize_t ScriptedSend(SocketScript& script, int, const void* data, size_t length, int)
{
    ++script.sendCalls;
    // With nothing scripted the whole length is accepted, so an unscripted send completes in one
    // call.
    ssize_t result = Next(script.sends, static_cast<ssize_t>(length));
    // A negative entry such as -EAGAIN becomes a return of -1 with errno EAGAIN, the way the real
    // call reports failure.
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    // A scripted count above the length is cut down, so sent never gets bytes past the buffer; 20
    // offered for a 14-byte remainder appends 14.
    result = std::min(result, static_cast<ssize_t>(length));
    script.sent.append(static_cast<const char*>(data), static_cast<size_t>(result));
    return result;
}

ssize_t ScriptedRecv(SocketScript& script, int, void* buffer, size_t length, int)
{
    // An empty queue yields 0, which recv uses for an orderly close by the peer, so an unscripted
    // receive looks like the clock hung up.
    ssize_t result = Next(script.receives, 0);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    // The result is the smallest of the scripted count, the caller's buffer size and the bytes
    // left in incoming; 100 scripted with a 64-byte buffer and 10 bytes waiting returns 10.
    result = std::min({result, static_cast<ssize_t>(length), static_cast<ssize_t>(script.incoming.size())});
    std::memcpy(buffer, script.incoming.data(), static_cast<size_t>(result));
    // Consumed bytes are removed, so the next call continues where this one stopped.
    script.incoming.erase(0, static_cast<size_t>(result));
    return result;
}

int ScriptedClose(SocketScript& script, int fd)
{
    // Recorded before the real close, so the list shows the attempt whatever close returns.
    script.closed.push_back(fd);
    return ::close(fd);
}

// Selected as the clock in SetUp; the expected log and box texts below are built from it.
constexpr const char* kClockAddress = "10.77.0.11";
// A 49-byte packet; the partial-send arithmetic in the sending tests is worked on its length.
constexpr const char* kQuery = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";

// Each test gets a fresh SocketScript and a socket seam wired to it, so the channel under test
// never sees a network.
class MonitorChannel : public MonitorFixture {
protected:
    void SetUp() override
    {
        // Every socket call the channel makes goes through these hooks; each lambda captures the
        // fixture, so it reads the current sockets member even after a test replaces it with a new
        // SocketScript.
        SocketCalls& api = services.sockets.calls;
        api.socket = [this](int domain, int type, int protocol) { return ScriptedSocket(sockets, domain, type, protocol); };
        api.setsockopt = [this](int fd, int level, int option, const void* value, socklen_t length) {
            return ScriptedSetsockopt(sockets, fd, level, option, value, length);
        };
        api.connect = [this](int fd, const sockaddr* address, socklen_t length) {
            return ScriptedConnect(sockets, fd, address, length);
        };
        api.send = [this](int fd, const void* data, size_t length, int flags) {
            return ScriptedSend(sockets, fd, data, length, flags);
        };
        api.recv = [this](int fd, void* buffer, size_t length, int flags) {
            return ScriptedRecv(sockets, fd, buffer, length, flags);
        };
        api.close = [this](int fd) { return ScriptedClose(sockets, fd); };
        // Selected after the hooks are in place, so a monitor made later connects through the
        // script.
        SelectClock(kClockAddress);
    }

    // Opens a new monitor, which connects at once when the device has an address.
    void Open()
    {
        // The connect attempt happens while opening, so a test must set up the script before
        // calling Open.
        MakeMonitor();
        OpenMonitor();
        ASSERT_TRUE(dlg->isVisible());
    }

    // Opens the monitor on a connected clock whose status query waits for nothing.
    void OpenConnected()
    {
        // The scripted connect never completes by itself, so OnConnect is called by hand to mark
        // the channel connected.
        Open();
        dlg->OnConnect();
        // With the state at Idle no status query is pending, so every send and receive in the test
        // is one the test makes.
        dlg->QueryState().state = StatusQueryState::Idle;
        // Clears the opening and connect lines, so the log holds only what the test's own steps
        // add.
        link.log.clear();
    }

    // Log lines after the given one.
    std::vector<std::string> LogAfter(const std::string& line) const
    {
        // Only the first occurrence counts; if the line was never logged the result is empty
        // rather than the whole log.
        auto it = std::find(link.log.begin(), link.log.end(), line);
        return it == link.log.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, link.log.end());
    }

    // A member, so the lambdas installed in SetUp keep referring to it for the fixture's whole
    // life.
    SocketScript sockets;
};

// ---------------------------------------------------------------------------------------
// Which address, which port

TEST_F(MonitorChannel, zeroAndLoopbackAddressesAreNoAddressAndConnectNothing)
{
    const struct {
        const char* ipAddr;
        const char* shown;
    } rows[] = {
        {"0.0.0.0", "0.0.0.0"},
        {"clock.local", "0.0.0.0"},  // not a dotted address
        {"127.0.0.1", "127.0.0.1"},
        {"127.10.20.30", "127.10.20.30"},
    };
    // Each row starts from a fresh script, box list and log, and the dialog is destroyed at the
    // end, so no row sees the previous row's monitor.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ipAddr);
        sockets = SocketScript{};
        services.boxes.boxes.clear();
        link.log.clear();
        link.device.IPAddr = row.ipAddr;
        Open();
        const std::string text = std::string("No Usable Device Address (") + row.shown + "), Not Connected!";
        // "Ready!" is logged on opening, then the refusal; nothing is created or connected.
        EXPECT_EQ(link.log, (std::vector<std::string>{"Ready!", text}));
        ASSERT_EQ(services.boxes.boxes.size(), 1u);
        EXPECT_EQ(services.boxes.boxes[0].text, text);
        EXPECT_EQ(services.boxes.boxes[0].caption, "NO DEVICE ADDRESS!");
        // A warning box, not an error; the dialog stays open without a connection.
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONWARNING));
        EXPECT_EQ(sockets.sockets, 0);
        EXPECT_TRUE(sockets.connects.empty());
        // openFlag 0: no connection was ever opened.
        EXPECT_EQ(dlg->Connection().openFlag, 0u);

        // Asking for the status again tries again, and again connects to nothing.
        dlg->QueryState().state = StatusQueryState::Idle;
        // Asking from Idle goes through the same address check, so it adds a second box and still
        // connects nothing.
        dlg->OnButtonStatus();
        EXPECT_EQ(services.boxes.boxes.size(), 2u);
        EXPECT_TRUE(sockets.connects.empty());
        dlg.reset();
    }

    // In verbose mode the same refusal carries the method tag in front of its text.
    link.mode = Verbose;
    link.device.IPAddr = "127.0.0.1";
    Open();
    EXPECT_EQ(link.log.back(), "<CMonitorDlg::ConnectClock()> No Usable Device Address (127.0.0.1), Not Connected!");
}

TEST_F(MonitorChannel, portTextFoldsToThePortAndShowsAsGiven)
{
    // Each row gives the device's port text, the port the connect must use, and the text shown,
    // which is the port text unchanged except that an empty text shows the default 30998.
    const struct {
        const char* portText;
        const char* connect;
        const char* shown;
    } rows[] = {
        {"", "10.77.0.11:30998", "30998"},
        {"30998", "10.77.0.11:30998", "30998"},
        {"4001", "10.77.0.11:4001", "4001"},
        {"3a", "10.77.0.11:31", "3a"},        // 'a' counts by its low four bits: 1
        {"1 2", "10.77.0.11:102", "1 2"},
        {"65537", "10.77.0.11:1", "65537"},   // the low 16 bits
        {"655370", "10.77.0.11:10", "655370"},  // of the whole fold
    };
    // The text folds digit by digit as n*10 plus the character's low four bits: "3a" gives 3*10+1
    // = 31, "1 2" gives 1, 0 for the blank, 2 = 102, and 655370 keeps 655370 - 10*65536 = 10.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.portText + "\"");
        sockets = SocketScript{};
        link.log.clear();
        link.device.CMDPort = row.portText;
        Open();
        // Exactly one connect per open.
        EXPECT_EQ(sockets.connects, std::vector<std::string>{row.connect});
        EXPECT_EQ(link.log, (std::vector<std::string>{"Ready!", std::string("Connecting To 10.77.0.11:") + row.shown + "!"}));
        // The connection counts as open as soon as connect is under way, yet GetStatus and
        // DeviceAddress stay disabled until OnConnect.
        EXPECT_NE(dlg->Connection().openFlag, 0u);
        EXPECT_FALSE(Enabled(MonitorId::GetStatus));
        EXPECT_FALSE(Enabled(MonitorId::DeviceAddress));
        dlg->OnConnect();
        // OnConnect shows the same port text, with its method tag, and turns the commands on.
        EXPECT_EQ(link.log.back(), std::string("<CMonitorDlg::OnConnect()> Connected To 10.77.0.11:") + row.shown + "!");
        EXPECT_TRUE(Enabled(MonitorId::GetStatus));
        dlg.reset();
    }
    // Each open sets these three options in this order; the script holds only the last row's,
    // since it is replaced for every row.
    EXPECT_EQ(sockets.options, (std::vector<SocketScript::Option>{
                                   {IPPROTO_TCP, TCP_NODELAY, 1}, {SOL_SOCKET, SO_SNDBUF, 1024}, {SOL_SOCKET, SO_REUSEADDR, 1}}));
    // No port text, however odd, produces a box or a socket error report.
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
}

// ---------------------------------------------------------------------------------------
// Connect failures

struct ConnectFailure {
    // Printed by PrintTo and used as the instance name.
    const char* name;
    int socketError;
    int failOption;
    int connectError;
    // Log lines expected after the "Connecting To" line, in order.
    std::vector<std::string> statusLines;
    // Expected socket error reports, in order, compared field by field.
    std::vector<FakeMainWindowLink::SocketError> boxes;
    // Number of connect calls that reach the script; 0 when no socket was created.
    size_t connects;
};

// Lets gtest show a failing row by its name instead of its bytes.
void PrintTo(const ConnectFailure& row, std::ostream* os)
{
    *os << row.name;
}

// Every report from the connect steps carries this source tag.
constexpr const char* kConnectTag = "<CMonitorDlg::DoTCPConnect()> ";

// Builds an expected report with the connect tag; code is the number the channel passes along as
// its socket error code.
FakeMainWindowLink::SocketError Box(const char* text, const char* caption, int32_t code)
{
    return {kConnectTag, text, caption, code};
}

// The tail of an expected log line: the errno in decimal, then "!".
std::string Code(int err)
{
    return std::to_string(err) + "!";
}

// Each row makes one step fail; the last two fail nothing and expect no lines and no reports, so a
// connect still in progress and an immediate success both count as a normal start.
const ConnectFailure kConnectFailures[] = {
    // Without a socket every later step fails too, and each says so.
    {"Create", EMFILE, -1, EINPROGRESS,
     {"TCP Socket Create() FAILED=0x" + Code(EMFILE), "TCP_NODELAY FAILED=0x" + Code(ENOTSOCK),
      "TCP SO_SNDBUF FAILED=0x" + Code(ENOTSOCK), "TCP SO_REUSEADDR FAILED=0x" + Code(ENOTSOCK),
      "TCP Connect FAILED=0x" + Code(ENOTSOCK)},
     {Box("TCP Socket Create() FAILED!", "TCP SOCKET CREATE FAILED!", 10024),
      Box("TCP_NODELAY FAILED!", "TCP_NODELAY FAILED!", 10038), Box("TCP SO_SNDBUF FAILED!", "SO_SNDBUF FAILED!", 10038),
      Box("TCP SO_REUSEADDR FAILED!", "SO_REUSEADDR FAILED!", 10038),
      Box("TCP Connect FAILED!", "TCP CONNECT FAILED!", 10038)},
     0},
    {"NoDelay", 0, TCP_NODELAY, EINPROGRESS, {"TCP_NODELAY FAILED=0x" + Code(ENOPROTOOPT)},
     {Box("TCP_NODELAY FAILED!", "TCP_NODELAY FAILED!", 10042)}, 1},
    {"SendBuffer", 0, SO_SNDBUF, EINPROGRESS, {"TCP SO_SNDBUF FAILED=0x" + Code(ENOPROTOOPT)},
     {Box("TCP SO_SNDBUF FAILED!", "SO_SNDBUF FAILED!", 10042)}, 1},
    {"ReuseAddress", 0, SO_REUSEADDR, EINPROGRESS, {"TCP SO_REUSEADDR FAILED=0x" + Code(ENOPROTOOPT)},
     {Box("TCP SO_REUSEADDR FAILED!", "SO_REUSEADDR FAILED!", 10042)}, 1},
    {"Connect", 0, -1, ENETUNREACH, {"TCP Connect FAILED=0x" + Code(ENETUNREACH)},
     {Box("TCP Connect FAILED!", "TCP CONNECT FAILED!", 10051)}, 1},
    {"ConnectInProgress", 0, -1, EINPROGRESS, {}, {}, 1},
    {"ConnectedAtOnce", 0, -1, 0, {}, {}, 1},
};

// Runs the MonitorChannel fixture once per kConnectFailures row.
class MonitorConnectFailure : public MonitorChannel, public testing::WithParamInterface<ConnectFailure> {};

TEST_P(MonitorConnectFailure, isReportedAndTheLaterStepsStillRun)
{
    // The row's errors go into the script before Open, since the whole connect sequence runs while
    // opening.
    const ConnectFailure& row = GetParam();
    sockets.socketError = row.socketError;
    sockets.failOption = row.failOption;
    sockets.connectError = row.connectError;
    Open();
    // No port text is set, so the default 30998 is used; LogAfter drops "Ready!" and the
    // connecting line and leaves only the failure lines.
    EXPECT_EQ(LogAfter("Connecting To 10.77.0.11:30998!"), row.statusLines);
    ASSERT_EQ(link.socketErrors.size(), row.boxes.size());
    for (size_t i = 0; i < row.boxes.size(); ++i) {
        EXPECT_EQ(link.socketErrors[i].sourceTag, row.boxes[i].sourceTag) << i;
        EXPECT_EQ(link.socketErrors[i].text, row.boxes[i].text) << i;
        EXPECT_EQ(link.socketErrors[i].caption, row.boxes[i].caption) << i;
        EXPECT_EQ(link.socketErrors[i].wsaCode, row.boxes[i].wsaCode) << i;
    }
    EXPECT_EQ(sockets.connects.size(), row.connects);
    // The options that did not fail were all set.
    const size_t expectedOptions = row.socketError != 0 ? 0u : row.failOption >= 0 ? 2u : 3u;
    EXPECT_EQ(sockets.options.size(), expectedOptions);
    // The connection counts as open whatever became of it, until it is closed.
    EXPECT_NE(dlg->Connection().openFlag, 0u);
    EXPECT_FALSE(Enabled(MonitorId::GetStatus));
    // CloseConnection clears openFlag even when no socket was ever created.
    dlg->CloseConnection();
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
}

// Names each instance after its row, e.g.
// Steps/MonitorConnectFailure.isReportedAndTheLaterStepsStillRun/NoDelay.
INSTANTIATE_TEST_SUITE_P(Steps, MonitorConnectFailure, testing::ValuesIn(kConnectFailures),
                         [](const testing::TestParamInfo<ConnectFailure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Sending

TEST_F(MonitorChannel, wouldBlockOnTheFirstSendLosesThePacket)
{
    OpenConnected();
    // The first send call reports EAGAIN: Send returns WouldBlock and keeps nothing to resume, so
    // the packet is lost.
    sockets.sends = {-EAGAIN};
    EXPECT_EQ(dlg->Channel().Send(kQuery), unsigned(WouldBlock));
    EXPECT_EQ(link.log, std::vector<std::string>{"Send WOULDBLOCK!"});
    EXPECT_EQ(dlg->Connection().lastError, EAGAIN);
    // Stays 0 because no byte was taken.
    EXPECT_EQ(dlg->Connection().byteCounter, 0);

    // The next send-ready notification finds nothing to resume.
    dlg->Channel().SendReady();
    dlg->Channel().SendReady();
    // Only the original call was made; neither notification sent anything.
    EXPECT_EQ(sockets.sendCalls, 1);
    EXPECT_EQ(sockets.sent, "");
    EXPECT_EQ(link.log.size(), 1u);
    EXPECT_TRUE(link.socketErrors.empty());
    EXPECT_TRUE(services.boxes.boxes.empty());
    // A would-block is no failure: no box, no report, and the connection stays open.
    EXPECT_NE(dlg->Connection().openFlag, 0u);
}

TEST_F(MonitorChannel, wouldBlockWhileResumingIsReportedAndTheNextNotificationGoesOn)
{
    OpenConnected();
    const std::string packet = kQuery;
    // For kQuery's 49 bytes: Send takes 10; the first SendReady takes 5, then meets EAGAIN and
    // stops; the second takes 20, then the unscripted remaining 14; the third finds nothing left.
    sockets.sends = {10, 5, -EAGAIN, 20};
    EXPECT_EQ(dlg->Channel().Send(packet), unsigned(Sent));
    EXPECT_EQ(dlg->Connection().byteCounter, 10);
    dlg->Channel().SendReady();  // 5 more, then the buffer is full again
    EXPECT_EQ(sockets.sent, packet.substr(0, 15));
    EXPECT_EQ(link.log, std::vector<std::string>{"Send WOULDBLOCK!"});
    dlg->Channel().SendReady();  // 20, then the rest
    dlg->Channel().SendReady();  // nothing pending
    EXPECT_EQ(sockets.sent, packet);
    // Five calls: 10, 5, EAGAIN, 20 and 14.
    EXPECT_EQ(sockets.sendCalls, 5);
    EXPECT_EQ(link.log.size(), 1u);
    EXPECT_TRUE(services.boxes.boxes.empty());
    // Still 10: it holds what Send itself took, not the bytes SendReady sent later.
    EXPECT_EQ(dlg->Connection().byteCounter, 10);
}

TEST_F(MonitorChannel, hardFailureInOnSendReportsAndCloses)
{
    OpenConnected();
    // openFlag holds the socket's descriptor, which is what close must receive.
    const int handle = static_cast<int>(dlg->Connection().openFlag);
    // 10 bytes go out, then the resumed send fails with a reset connection.
    sockets.sends = {10, -ECONNRESET};
    EXPECT_EQ(dlg->Channel().Send(kQuery), unsigned(Sent));
    // Verbose is turned on only after Send, so the log holds just the OnSend failure, whose text
    // then shows the method tag twice.
    link.mode = Verbose;
    dlg->Channel().SendReady();
    EXPECT_EQ(link.log, std::vector<std::string>{
                            "<CMonitorDlg::OnSend()> <CMonitorDlg::OnSend()> Socket Send Fail Code=0x0068!"});
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "<CMonitorDlg::OnSend()> Socket Send Fail!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "SOCKET SEND FAIL");
    // An error box, unlike the warning for a missing address.
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(dlg->Connection().lastError, ECONNRESET);
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_EQ(sockets.closed, std::vector<int>{handle});
    // This failure goes to a message box, not to the socket error reports the connect steps and
    // SocketSend use.
    EXPECT_TRUE(link.socketErrors.empty());
}

TEST_F(MonitorChannel, failedFirstSendOnADroppedConnectionSaysNotConnected)
{
    OpenConnected();
    // The very first send call fails with EPIPE, a hard failure rather than a would-block.
    sockets.sends = {-EPIPE};
    EXPECT_EQ(dlg->Channel().Send(kQuery), unsigned(SendFailed));
    EXPECT_EQ(link.log, std::vector<std::string>{"TCP Socket Send Fail Code=" + Code(EPIPE)});
    ASSERT_EQ(link.socketErrors.size(), 1u);
    EXPECT_EQ(link.socketErrors[0].sourceTag, "<CMonitorDlg::SocketSend()> ");
    EXPECT_EQ(link.socketErrors[0].text, "TCP Socket Send Fail! ");
    EXPECT_EQ(link.socketErrors[0].caption, "TCP SOCKET SEND FAIL");
    // A socket code, not the errno; the check below requires it to be one LookupSocketError has a
    // description for.
    EXPECT_EQ(link.socketErrors[0].wsaCode, 10057);
    EXPECT_STRNE(LookupSocketError(link.socketErrors[0].wsaCode).description, "Unknown Windows Socket Error.");
    // The connection stays open.
    EXPECT_NE(dlg->Connection().openFlag, 0u);
}

// ---------------------------------------------------------------------------------------
// Receiving

TEST_F(MonitorChannel, readErrorsInTheFallbackAndTheStatusReceive)
{
    // Each row sets the query state, feeds one recv result and expects one box: from Idle the read
    // goes to the fallback receive, from a query state it is the status response read.
    const struct {
        const char* name;
        StatusQueryState state;
        ssize_t result;
        const char* text;
        const char* caption;
        unsigned flags;
        // Whether GetStatus is enabled afterwards: the fallback path turns the commands off, the
        // status path leaves them on.
        bool commandsOn;
    } rows[] = {
        {"fallback reset", StatusQueryState::Idle, -ECONNRESET, "Error Receiving Status From 10.77.0.11!",
         "RECEIVE ERROR", MB_OK | MB_ICONWARNING, false},
        {"fallback closed", StatusQueryState::Idle, 0, "Error Receiving Status From 10.77.0.11!", "RECEIVE ERROR",
         MB_OK | MB_ICONWARNING, false},
        {"status reset", StatusQueryState::Query, -ECONNRESET, "Error Receiving Status Response!",
         "STATUS RESPONSE RECEIVE ERROR!", MB_OK | MB_ICONERROR, true},
        {"first status closed", StatusQueryState::FirstQuery, 0, "Error Receiving Status Response!",
         "STATUS RESPONSE RECEIVE ERROR!", MB_OK | MB_ICONERROR, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the boxes are cleared here; OpenConnected clears the log.
        services.boxes.boxes.clear();
        OpenConnected();
        dlg->QueryState().state = row.state;
        sockets.receives = {row.result};
        // Called directly, since no data ever arrives on the unconnected socket.
        dlg->Channel().onReceive();  // the socket's receive notification
        EXPECT_EQ(link.log, std::vector<std::string>{row.text});
        ASSERT_EQ(services.boxes.boxes.size(), 1u);
        EXPECT_EQ(services.boxes.boxes[0].text, row.text);
        EXPECT_EQ(services.boxes.boxes[0].caption, row.caption);
        EXPECT_EQ(services.boxes.boxes[0].flags, row.flags);
        // Both paths go back to Idle, so no reply is awaited afterwards.
        EXPECT_EQ(dlg->QueryState().state, StatusQueryState::Idle);
        EXPECT_EQ(Enabled(MonitorId::GetStatus), row.commandsOn);
        // Neither path closes the connection.
        EXPECT_NE(dlg->Connection().openFlag, 0u);
        dlg.reset();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Everything, including gtest setup, is left to the shared widget test main.
    return RunWidgetTests(argc, argv);
}
