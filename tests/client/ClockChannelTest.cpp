// The TCP command channel over a socket double: what it asks of the socket, what it reports
// and how it finishes a packet the socket took only in part. Nothing reaches a network.
#include "app/MainWindowTags.h"
#include "client/ClockChannel.h"
#include "client/ClockSession.h"
#include "monitor/MonitorTags.h"

#include "protocol/SocketErrors.h"
#include "protocol/Types.h"
#include "tests/client/EngineTestSupport.h"
#include "tests/support/CoreTestServices.h"
#include "tests/support/HexImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the channel asked of its sockets, and the answers they give. A result below 0 is a
// failure with that errno negated.
struct TcpScript {
    // A nonzero value makes every Create fail with this error and leaves the socket without a
    // handle, so its later option and connect calls fail with ENOTSOCK.
    int createError = 0;
    // The default -1 matches no option, so every option then succeeds.
    int failOption = -1;             // this option fails with ENOPROTOOPT
    // The default EINPROGRESS makes Connect return false, the way a non-blocking connect that is
    // still under way does.
    int connectError = EINPROGRESS;  // 0: connected at once
    // Each result is cut to the length offered, and a negative entry is a failure whose errno is
    // its negation.
    std::deque<int> sends;           // send results; empty: everything is accepted
    // An entry longer than the reader's buffer is cut to fit, and its rest is dropped rather than
    // kept for the next read.
    std::deque<std::string> incoming;  // what receives read, one entry a read; empty: 0 (closed)

    // Counts the sockets created; each Create takes handle 40 plus this count, so the first socket
    // of a test is 40 and the second 41.
    int made = 0;
    // Counts only closes of sockets that still had a handle, so a second Close of the same socket
    // adds nothing.
    int closes = 0;
    // Only options that succeeded are recorded, in the order they were set.
    std::vector<std::pair<int, int>> options;  // option, value
    // The target is recorded before the scripted result is applied, so a refused connect still
    // appears here.
    std::vector<std::string> connects;         // "host:port"
    // The bytes every socket of the script accepted, joined in order.
    std::string sent;
};

// Answers each call from the shared TcpScript and records into it, so every socket a factory
// builds from one script draws on the same queues and counters.
class ScriptedTcpSocket final : public TcpSocket {
public:
    explicit ScriptedTcpSocket(TcpScript& script) : script_(script) {}

    bool Create() override
    {
        if (script_.createError != 0) {
            error_ = script_.createError;
            return false;
        }
        // With the first socket at 40, the channel's openFlag reads 40 after the first connect of
        // a test.
        handle_ = 40 + script_.made++;
        return true;
    }
    bool SetSockOpt(int, int option, int value) override
    {
        // Fails with ENOTSOCK before Create or after Close, and otherwise with ENOPROTOOPT for the
        // scripted option; the level argument is ignored.
        if (handle_ < 0 || option == script_.failOption) {
            error_ = handle_ < 0 ? ENOTSOCK : ENOPROTOOPT;
            return false;
        }
        script_.options.emplace_back(option, value);
        return true;
    }
    bool Connect(const std::string& host, unsigned port) override
    {
        if (handle_ < 0) {
            error_ = ENOTSOCK;
            return false;
        }
        script_.connects.push_back(host + ":" + std::to_string(port));
        // error_ keeps the scripted value even when it is 0, so LastError after a connect that
        // succeeded at once reads 0.
        error_ = script_.connectError;
        return error_ == 0;
    }
    int Send(const void* data, int length, int) override
    {
        int result = length;
        if (!script_.sends.empty()) {
            // With sends {10, 0, 15} and the 49-byte query, the first call takes 10, the next 0
            // and the next 15; after that the queue is empty and any length is taken whole.
            result = std::min(script_.sends.front(), length);
            script_.sends.pop_front();
        }
        if (result < 0) {
            // A failure returns -1 and keeps the errno for LastError, as a socket call does.
            error_ = -result;
            return -1;
        }
        // Only the accepted count is appended, so script.sent shows how much of a packet actually
        // went.
        script_.sent.append(static_cast<const char*>(data), static_cast<size_t>(result));
        return result;
    }
    int Receive(void* buffer, int length, int) override
    {
        // An empty queue reads 0, the result a socket gives for an orderly close by the peer.
        if (script_.incoming.empty())
            return 0;
        const std::string bytes = script_.incoming.front().substr(0, static_cast<size_t>(length));
        script_.incoming.pop_front();
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
        return static_cast<int>(bytes.size());
    }
    void Close() override
    {
        // Only a socket with a handle is counted, then the handle is cleared so that a repeated
        // Close counts once.
        if (handle_ >= 0)
            ++script_.closes;
        handle_ = -1;
    }
    int Handle() const override { return handle_; }
    int LastError() const override { return error_; }

private:
    TcpScript& script_;
    int handle_ = -1;
    int error_ = 0;
};

// Datagram always returns null, so only TCP can be exercised here; each Tcp call builds a new
// scripted socket over the same script.
class ScriptedFactory final : public SocketFactory {
public:
    explicit ScriptedFactory(TcpScript& script) : script_(script) {}
    std::unique_ptr<DatagramSocket> Datagram() override { return nullptr; }
    std::unique_ptr<TcpSocket> Tcp() override
    {
        auto socket = std::make_unique<ScriptedTcpSocket>(script_);
        // The caller owns the socket, so last stays valid only while that owner keeps it; tests
        // use last to fire its notifications by hand.
        last = socket.get();
        return socket;
    }
    ScriptedTcpSocket* last = nullptr;

private:
    TcpScript& script_;
};

// script is declared before factory, so the factory's reference is bound to a script that is
// already constructed.
class ClockChannelTest : public testing::Test {
protected:
    TcpScript script;
    ScriptedFactory factory{script};
    RecordingReports reports;
};

// 49 bytes: 6 for the opening tag line, 36 for the packet type line and 7 for the closing tag
// line; the status query test expects exactly these bytes on the wire.
constexpr const char* kQuery = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";

TEST_F(ClockChannelTest, reportedConnectSetsTheOptionsOfShortCommandsAndCountsAsOpen)
{
    ClockChannel channel(factory, reports, kMonitorChannelTexts);
    // The empty port text falls back to 30998, as the expected status line and connect target both
    // show.
    channel.Connect("10.77.0.11", "");
    EXPECT_EQ(reports.Texts("status"), std::vector<std::string>{"Connecting To 10.77.0.11:30998!"});
    // The three options are expected in this order: no delay on, a 1024-byte send buffer, and
    // address reuse on.
    EXPECT_EQ(script.options, (std::vector<std::pair<int, int>>{{TCP_NODELAY, 1}, {SO_SNDBUF, 1024}, {SO_REUSEADDR, 1}}));
    EXPECT_EQ(script.connects, std::vector<std::string>{"10.77.0.11:30998"});
    EXPECT_TRUE(channel.IsOpen()) << "open from the start, before the connect completes";
    // openFlag holds the socket handle: 40 for the first scripted socket.
    EXPECT_EQ(channel.State().openFlag, 40u);
}

TEST_F(ClockChannelTest, eachFailureOfTheReportedConnectHasItsStatusAndSocketErrorBox)
{
    // A failed option does not stop the connect; both failures are reported, each as a status line
    // and then a socket box.
    script.failOption = SO_SNDBUF;
    script.connectError = ECONNREFUSED;
    ClockChannel channel(factory, reports, kMonitorChannelTexts);
    channel.Connect("10.77.0.11", "4000");
    EXPECT_EQ(reports.Texts("status"),
              (std::vector<std::string>{"Connecting To 10.77.0.11:4000!", "TCP SO_SNDBUF FAILED=0x92!",
                                        "TCP Connect FAILED=0x111!"}));
    ASSERT_EQ(reports.Texts("socket"), (std::vector<std::string>{"TCP SO_SNDBUF FAILED!", "TCP Connect FAILED!"}));
    EXPECT_EQ(reports.reports.back().caption, "TCP CONNECT FAILED!");
    // The box for the refused connect carries the code derived from its errno by WsaCodeFromErrno.
    EXPECT_EQ(reports.reports.back().code, WsaCodeFromErrno(ECONNREFUSED));
    EXPECT_TRUE(channel.IsOpen()) << "counts as open whatever became of the connect";

    // The same channel connects again, and this time the new socket cannot be created.
    script.createError = EMFILE;
    reports.reports.clear();
    channel.Connect("10.77.0.11", "4000");
    EXPECT_EQ(reports.Texts("socket").front(), "TCP Socket Create() FAILED!");
    // A failed Create leaves the new socket's handle at -1, and the expected ~0u is that value
    // read as unsigned.
    EXPECT_EQ(channel.State().openFlag, ~0u) << "no descriptor still reads as open";
}

TEST_F(ClockChannelTest, aPacketTakenInPartIsFinishedOnSendReady)
{
    ClockChannel channel(factory, reports, kMonitorChannelTexts);
    channel.Connect("10.77.0.11", "30998");
    // The send takes 10 bytes; the first send-ready gets 0 and the second gets 15, after which the
    // empty queue takes the remaining 24 bytes.
    script.sends = {10, 0, 15};
    // Send reports Sent even though only part of the packet went; the channel keeps the rest for
    // later send-ready notifications.
    ASSERT_EQ(channel.Send(kQuery), Sent);
    EXPECT_EQ(script.sent, std::string(kQuery, 10));
    // byteCounter counts the bytes the socket accepted, not the length of the packet.
    EXPECT_EQ(channel.State().byteCounter, 10);

    factory.last->onSend(0);  // the socket took nothing more: the next send-ready goes on
    EXPECT_EQ(script.sent.size(), 10u);
    factory.last->onSend(0);
    EXPECT_EQ(script.sent, kQuery);
    // sent reaches the full 49 bytes only once the whole packet is out.
    EXPECT_EQ(channel.State().sent, static_cast<uint32_t>(std::string(kQuery).size()));
    EXPECT_TRUE(reports.Texts("box").empty());
}

TEST_F(ClockChannelTest, sendResultsAreReportedUnderTheOwnersTexts)
{
    const struct {
        const char* name;
        const ChannelTexts& texts;
        int error;
        unsigned result;
        std::vector<std::string> status;
        std::vector<std::string> socketBoxes;
    } rows[] = {
        {"monitor, would block", kMonitorChannelTexts, EWOULDBLOCK, WouldBlock, {"Send WOULDBLOCK!"}, {}},
        {"monitor, reset", kMonitorChannelTexts, ECONNRESET, SendFailed, {"TCP Socket Send Fail Code=104!"},
         {"TCP Socket Send Fail! "}},
        {"manufacturing, broken pipe", kManufactureChannelTexts, EPIPE, SendFailed, {"TCP Socket Send Fail Code=32!"},
         {"TCP Socket Send Fail!"}},
    };
    // Each row uses a fresh channel that never connects, and its single scripted send result is
    // the failure.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reports.reports.clear();
        ClockChannel channel(factory, reports, row.texts);
        // The negated errno makes the double fail the send with that error.
        script.sends = {-row.error};
        // EWOULDBLOCK gives WouldBlock and a status line only; the other errors give SendFailed
        // plus a socket box in the texts of the channel's owner.
        EXPECT_EQ(channel.Send(kQuery), row.result);
        EXPECT_EQ(reports.Texts("status"), row.status);
        EXPECT_EQ(reports.Texts("socket"), row.socketBoxes);
        EXPECT_EQ(channel.State().lastError, row.error);
    }
}

TEST_F(ClockChannelTest, aFailedSendOfTheRestClosesTheConnectionWithItsBox)
{
    ClockChannel channel(factory, reports, kManufactureChannelTexts);
    channel.ConnectQuietly("10.77.0.11", 30998);
    // A quiet connect counts as open only once its connect notification arrives without an error.
    factory.last->onConnect(0);
    ASSERT_TRUE(channel.IsOpen());
    // 5 of the 49 bytes go at once, and the send of the rest fails with EPIPE.
    script.sends = {5, -EPIPE};
    ASSERT_EQ(channel.Send(kQuery), Sent);
    // The failure happens inside the send-ready handler, which reports it in the manufacturing
    // texts and closes the socket.
    factory.last->onSend(0);
    EXPECT_EQ(reports.Texts("status"), std::vector<std::string>{"Socket Send Fail Code=0x0020!"});
    EXPECT_EQ(reports.Texts("box"), std::vector<std::string>{"Socket Send Fail!"});
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(script.closes, 1);
}

TEST_F(ClockChannelTest, quietConnectTakesOnlyADottedAddressOfAnotherHostAndOpensAtItsNotification)
{
    // The any-address, two loopback addresses, a host name and an empty text are each rejected
    // before any connect is attempted.
    for (const char* address : {"0.0.0.0", "127.0.0.1", "127.9.9.9", "clock.local", ""}) {
        SCOPED_TRACE(address);
        ClockChannel channel(factory, reports, kManufactureChannelTexts);
        channel.ConnectQuietly(address, 30998);
        // connects accumulates across iterations, so an empty list means none of the five
        // addresses reached Connect.
        EXPECT_TRUE(script.connects.empty());
    }
    ClockChannel channel(factory, reports, kManufactureChannelTexts);
    bool connected = false;
    channel.onConnected = [&] { connected = true; };
    channel.ConnectQuietly("10.77.0.12", 31000);
    EXPECT_EQ(script.connects, std::vector<std::string>{"10.77.0.12:31000"});
    // Unlike Connect, which counts as open at once, a quiet connect stays closed until the
    // notification.
    EXPECT_FALSE(channel.IsOpen());
    factory.last->onConnect(0);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(channel.IsOpen());
    EXPECT_TRUE(reports.reports.empty()) << "the quiet open reports nothing";

    // A new connection forgets what was left of the earlier one's packet.
    script.sends = {10};
    // 10 of the 49 bytes are accepted, which leaves a remainder pending.
    ASSERT_EQ(channel.Send(kQuery), Sent);
    channel.ConnectQuietly("10.77.0.13", 30998);
    // Both the packet's length and its sent count are cleared by the new connect.
    EXPECT_EQ(channel.State().total, 0);
    EXPECT_EQ(channel.State().sent, 0u);
    EXPECT_EQ(script.closes, 1) << "the earlier connection went first";
}

TEST_F(ClockChannelTest, aCloseOfAnyKindIsReportedAndClosesTheChannelWhileOtherErrorsPassUnseen)
{
    ClockChannel channel(factory, reports, kMonitorChannelTexts);
    std::vector<std::string> seen;
    channel.onConnected = [&] { seen.push_back("connect"); };
    channel.onReceive = [&] { seen.push_back("receive"); };
    channel.onPeerClosed = [&](int error) { seen.push_back("closed " + std::to_string(error)); };
    channel.Connect("10.77.0.11", "30998");
    reports.reports.clear();
    // Only the first round fires onConnect with 0; every other notification here carries an error
    // and is dropped without a callback or a report.
    for (int error : {ECONNREFUSED, ECONNRESET, ETIMEDOUT}) {
        factory.last->onConnect(error == ECONNREFUSED ? 0 : error);
        factory.last->onReceive(error);
        factory.last->onSend(error);
    }
    EXPECT_EQ(seen, std::vector<std::string>{"connect"}) << "only the connect without an error is seen";
    EXPECT_TRUE(reports.reports.empty());

    // A close reaches onPeerClosed with its error, closes the socket and reports in the monitor's
    // texts.
    factory.last->onClose(ECONNRESET);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(seen.back(), "closed " + std::to_string(ECONNRESET));
    EXPECT_EQ(reports.Texts("status"), std::vector<std::string>{"Connection Reset By 10.77.0.11!"});
    // The report carries the monitor's tag, which comes from kMonitorChannelTexts.
    EXPECT_EQ(reports.reports.back().tag, "<CMonitorDlg::OnClose()> ");
    EXPECT_EQ(script.closes, 1);
}

TEST(PeerClosedText, saysWhetherThePeerClosedOrResetTheConnection)
{
    // An error of 0 is an orderly close and ECONNRESET is a reset; any other error is reported as
    // a lost connection with its decimal code.
    EXPECT_EQ(PeerClosedText("10.77.0.11", 0), "Connection Closed By 10.77.0.11!");
    EXPECT_EQ(PeerClosedText("10.77.0.11", ECONNRESET), "Connection Reset By 10.77.0.11!");
    EXPECT_EQ(PeerClosedText("10.77.0.11", ETIMEDOUT),
              "Connection To 10.77.0.11 Lost Code=" + std::to_string(ETIMEDOUT) + "!");
}

// ---- ClockSession: what reaches which exchange

class ClockSessionTest : public ClockChannelTest {
protected:
    void SetUp() override
    {
        // Bytes that no exchange claims reach the owner: up to 64 bytes are read, and a read of 0
        // or less is recorded as an empty string.
        session.onUnclaimed = [this] {
            char buffer[64];
            const int n = session.Channel().Receive(buffer, sizeof buffer);
            owner.push_back(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
        };
        session.onPeerClosed = [this](int error) { owner.push_back("closed " + std::to_string(error)); };
        // The address text is set before the connect, and the connect reports are then cleared so
        // each test sees only its own reports.
        session.SetAddressText("10.77.0.11");
        session.Channel().Connect("10.77.0.11", "30998");
        reports.reports.clear();
    }
    // Bytes from the clock, and their receive notification.
    void Arrive(const std::string& bytes)
    {
        // The bytes are queued before the notification so that the session's read finds them.
        script.incoming.push_back(bytes);
        factory.last->onReceive(0);
    }

    FixedClock clock;
    FakeHostInfo host;
    FakeZoneRules zone;
    // The services are built from the fakes and the factory, which are all declared earlier, so
    // every reference they hold is bound to a constructed member.
    CoreServices services{clock, host, zone, factory};
    ClockSession session{services, reports};
    std::vector<std::string> owner;  // what reached the session's owner
};

TEST_F(ClockSessionTest, withNoExchangeUnderWayTheOwnerGetsTheBytesAndTicksSendNothing)
{
    // With no status query in use, twice its response window of ticks passes and each tick returns
    // 0.
    for (int tick = 0; tick < StatusQuery::kResponseTicks * 2; ++tick)
        ASSERT_EQ(session.Tick(), 0);
    EXPECT_EQ(script.sent, "") << "a status query not in use never asks";
    Arrive("hello");
    EXPECT_EQ(owner, std::vector<std::string>{"hello"});
    EXPECT_TRUE(reports.reports.empty()) << "no exchange claimed the bytes";
}

TEST_F(ClockSessionTest, theStatusQueryInUseTakesItsResponseAndTheOwnerWhatFollows)
{
    session.UseStatusQuery(true);
    int statuses = 0;
    session.Query().onStatus = [&](const StatusRecord& record) {
        ++statuses;
        EXPECT_EQ(record.FirmWareVer, "2.14");
    };
    // A countdown of 1 means the first tick sends the query.
    session.Query().Begin(1);
    EXPECT_EQ(session.Tick(), 1) << "the countdown runs out and the query goes";
    EXPECT_EQ(script.sent, kQuery);
    EXPECT_EQ(session.Tick(), 1) << "the query waits for its response";
    // The status response is claimed by the query and parsed, so it reaches onStatus rather than
    // the owner.
    Arrive("<XML>\n<PacketType>ClockStatus</PacketType>\n<FirmWareVer>2.14</FirmWareVer>\n</XML>\n");
    EXPECT_EQ(statuses, 1);
    EXPECT_TRUE(owner.empty());
    EXPECT_EQ(session.Tick(), 0) << "idle again";
    // Once the query is idle again, later bytes pass to the owner.
    Arrive("late");
    EXPECT_EQ(owner, std::vector<std::string>{"late"});
    EXPECT_EQ(statuses, 1);
}

TEST_F(ClockSessionTest, aFirmwareLoadTakesTheBytesBeforeTheStatusQueryAndHearsOfTheCloseFirst)
{
    const ScopedTempDir dir;
    const std::filesystem::path image = dir.Path() / "image.hex";
    ASSERT_TRUE(WriteFile(image, JoinRecords(HexDataImage(200, 16))));
    session.UseStatusQuery(true);
    session.Query().Begin(1);  // would ask at the next tick of its own
    // Start sends its first batch at once, without waiting for a tick.
    ASSERT_TRUE(session.Loader().Start(image.string()));
    const size_t firstBatch = script.sent.size();
    ASSERT_GT(firstBatch, 0u);

    Arrive("ok");
    EXPECT_GT(script.sent.size(), firstBatch) << "the reply released the next batch";
    EXPECT_TRUE(reports.Has("status", "Received From 10.77.0.11=ok")) << "the load's report of the reply";
    // Had the query been asked, its unexpected-receive report would show here; its absence shows
    // the load took the reply.
    EXPECT_FALSE(reports.Has("status", "UnExpected Receive From 10.77.0.11!")) << "the query was not asked";
    EXPECT_TRUE(owner.empty());
    // The session stays busy while the load runs, and the query's countdown does not send it.
    EXPECT_EQ(session.Tick(), 1);
    EXPECT_EQ(script.sent.find("ClockQuery"), std::string::npos) << "the query waits while the load runs";

    // An orderly close puts the load into ConnectionClosed, and only then does the owner hear of
    // it.
    factory.last->onClose(0);
    EXPECT_EQ(session.Loader().State().state, FirmwareUpdateState::ConnectionClosed);
    EXPECT_EQ(owner, std::vector<std::string>{"closed 0"});
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs these tests through the shared core test runner.
    return RunCoreTests(argc, argv);
}
