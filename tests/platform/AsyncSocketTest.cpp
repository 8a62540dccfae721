/*
 * Exercises AsyncSocket against real TCP peers on a lab address, checking which notifications
 * (connect, send, receive, close) arrive, with which error and in what order. Listener is the
 * plain-socket peer, Recorder replaces all four callbacks so that each notification is logged as a
 * name and an error, and ConnectAndSettle brings a socket to the connected, send-ready state and
 * clears the log, so that a test sees only its own events. Notifications are delivered through the
 * event loop, so tests use RunEventsUntil for what must come and RunEventsFor(kQuietMs) to check
 * that nothing further follows. The last test hands the socket a SocketCalls table whose entries
 * it swaps to make single system calls fail.
 */
#include "platform/core/AsyncSocket.h"
#include "platform/core/SocketCalls.h"
#include "tests/support/TestMain.h"

#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;  // upper bound for something that should come at once
constexpr int kQuietMs = 60;    // time in which nothing more may arrive
// Both the listener and the connecting sockets use this address, so bind succeeds only where it is
// an address of this host.
constexpr const char* kLabAddress = "10.77.0.11";

// A plain listening socket in the lab on an ephemeral port, and its accepted peer.
class Listener {
public:
    // sin_port stays 0 from value-initialisation, so bind picks an ephemeral port, and getsockname
    // afterwards reads back which one. The backlog of 4 lets connections complete their handshake
    // before Accept is called.
    explicit Listener(const char* address = kLabAddress)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address, &at.sin_addr);
        const int one = 1;
        // Lets a listener bind even while earlier connections to that address linger in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 4) != 0)
            ADD_FAILURE() << "listen: " << errno;
        socklen_t length = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
    }
    ~Listener()
    {
        if (peer_ >= 0)
            close(peer_);
        close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned Port() const { return port_; }

    // Accepts the pending connection (non-blocking peer), optionally with a small receive buffer.
    int Accept(int receiveBuffer = 0)
    {
        // The size is set on the listening socket before accept4, so the accepted socket takes it
        // on. The send test passes 4096 to make the peer's window fill quickly.
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // Non-blocking, so that Drain stops at an empty queue instead of hanging.
        peer_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        EXPECT_GE(peer_, 0) << errno;
        return peer_;
    }
    int Peer() const { return peer_; }
    void Write(const std::string& bytes) { ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void ClosePeer()
    {
        close(peer_);
        peer_ = -1;
    }
    void ResetPeer()
    {
        // Linger on with a zero time-out makes close send a reset instead of an orderly FIN, which
        // the AsyncSocket side sees as ECONNRESET.
        const linger abort{1, 0};
        setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ClosePeer();
    }
    // Reads what has arrived; the number of bytes.
    size_t Drain()
    {
        char buffer[65536];
        size_t total = 0;
        // Ends when read returns 0 at the peer's end of stream, or -1 (EAGAIN on this non-blocking
        // peer once the queue is empty, or any other error).
        for (;;) {
            const ssize_t n = read(peer_, buffer, sizeof buffer);
            if (n <= 0)
                return total;
            total += static_cast<size_t>(n);
        }
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    unsigned port_ = 0;
};

// Records every notification as (name, error).
struct Recorder {
    // Each lambda captures this, so the Recorder must outlive every notification the socket can
    // still deliver. Tests that later replace one callback keep logging the others through it, and
    // some tests append their own entries to events.
    explicit Recorder(AsyncSocket& socket)
    {
        socket.onConnect = [this](int e) { events.emplace_back("connect", e); };
        socket.onSend = [this](int e) { events.emplace_back("send", e); };
        socket.onReceive = [this](int e) { events.emplace_back("receive", e); };
        socket.onClose = [this](int e) { events.emplace_back("close", e); };
    }
    size_t Count(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& e : events)
            n += e.first == name ? 1 : 0;
        return n;
    }
    std::vector<std::pair<std::string, int>> events;
};

using Events = std::vector<std::pair<std::string, int>>;

// Bytes that have arrived at the socket and wait to be read.
int Pending(const AsyncSocket& socket)
{
    // FIONREAD gives the number of bytes in the receive queue. -1 means the ioctl failed, for
    // instance once the handle is no longer a socket.
    int bytes = -1;
    return ioctl(socket.Handle(), FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Connects socket to the listener and waits for connect and send-ready.
void ConnectAndSettle(AsyncSocket& socket, Recorder& recorder, Listener& listener, int receiveBuffer = 0)
{
    // Waits for the first send-ready, which comes after connect, and only then accepts. The kernel
    // completes the handshake into the listener's backlog, so the connect does not depend on
    // accept. The log is cleared so that callers see only their own events.
    ASSERT_TRUE(socket.Create());
    if (!socket.Connect(kLabAddress, listener.Port())) {
        // A non-blocking connect that has not finished yet fails with EINPROGRESS; any other error
        // ends the test.
        ASSERT_EQ(socket.LastError(), EINPROGRESS);
    }
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("send") == 1; }, kWaitMs));
    listener.Accept(receiveBuffer);
    recorder.events.clear();
}

TEST(AsyncSocket, connectNotifiesConnectThenSendReady)
{
    // Covers both a dotted address and a name that must be resolved. For the name, the listener
    // binds loopback 127.0.0.1.
    for (const char* host : {kLabAddress, "localhost"}) {
        Listener listener(std::string(host) == "localhost" ? "127.0.0.1" : kLabAddress);
        AsyncSocket socket;
        Recorder recorder(socket);
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1));
        ASSERT_TRUE(socket.SetSockOpt(SOL_SOCKET, SO_SNDBUF, 1024));
        ASSERT_TRUE(socket.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1));
        // A connect may finish at once, for example on loopback. Either way the callbacks must not
        // run inside Connect, which the next check confirms.
        const bool atOnce = socket.Connect(host, listener.Port());
        if (!atOnce) {
            EXPECT_EQ(socket.LastError(), EINPROGRESS);
        }
        EXPECT_TRUE(recorder.events.empty()) << "notifications come from the event loop";
        // Waits for two events, then keeps running for kQuietMs so that a duplicate or late
        // notification would show up in the comparison.
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.events.size() >= 2; }, kWaitMs)) << host;
        RunEventsFor(kQuietMs);
        EXPECT_EQ(recorder.events, (Events{{"connect", 0}, {"send", 0}})) << host;
    }
}

TEST(AsyncSocket, refusedConnectNotifiesTheErrorAndNothingElse)
{
    // The inner Listener closes its socket at the end of the block, freeing its port, so the
    // connect below is answered with a reset and reported as ECONNREFUSED through onConnect alone.
    unsigned port = 0;
    {
        Listener closed;  // a port that nobody listens on once this is gone
        port = closed.Port();
    }
    AsyncSocket socket;
    Recorder recorder(socket);
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect(kLabAddress, port));
    EXPECT_EQ(socket.LastError(), EINPROGRESS);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.events.empty(); }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.events, (Events{{"connect", ECONNREFUSED}}));
    EXPECT_GE(socket.Handle(), 0);  // stays created until closed
}

TEST(AsyncSocket, connectToANameThatDoesNotResolveFailsAtOnce)
{
    AsyncSocket socket;
    Recorder recorder(socket);
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("", 30998));  // no name server is asked
    EXPECT_EQ(socket.LastError(), EINVAL);
    RunEventsFor(kQuietMs);
    EXPECT_TRUE(recorder.events.empty());
}

// After the first receive notification, more data must not bring a second one until Receive has
// been called. Pending() == 6 ("abc" plus "def") proves that the second write has arrived before
// the quiet period is checked.
TEST(AsyncSocket, receiveNotificationWaitsForTheRead)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, listener);

    listener.Write("abc");
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("receive") == 1; }, kWaitMs));
    listener.Write("def");
    ASSERT_TRUE(RunEventsUntil([&] { return Pending(socket) == 6; }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.Count("receive"), 1u) << "no second notification before Receive()";

    char buffer[16] = {};
    // A single Receive with a 16-byte buffer takes all 6 queued bytes. After that the queue is
    // empty, so no notification follows until "g" arrives.
    ASSERT_EQ(socket.Receive(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.Count("receive"), 1u) << "nothing left to read";

    listener.Write("g");
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("receive") == 2; }, kWaitMs));
    EXPECT_EQ(recorder.events.back(), (std::pair<std::string, int>{"receive", 0}));
}

// Each notification is answered by exactly one 2-byte read. The 6 bytes "123456" then need three
// notifications, "12", "34", "56", which shows that a read leaving data queued re-arms the
// notification.
TEST(AsyncSocket, eachNotificationIsHandledByOneRead)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, listener);

    std::vector<std::string> reads;
    socket.onReceive = [&](int error) {
        EXPECT_EQ(error, 0);
        char buffer[2];
        const int n = socket.Receive(buffer, sizeof buffer);
        // A failed or empty read is stored as an empty string, so it shows up in the comparison.
        reads.emplace_back(buffer, n > 0 ? size_t(n) : 0);
    };
    listener.Write("123456");
    ASSERT_TRUE(RunEventsUntil([&] { return reads.size() == 3; }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(reads, (std::vector<std::string>{"12", "34", "56"}));
}

// The handler runs the event loop again while it has not read yet. The test checks that this
// nested loop does not call the handler again, even though new data arrives during it.
TEST(AsyncSocket, nestedEventLoopInAHandlerGetsNoSecondReceive)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, listener);

    int depth = 0;
    int maxDepth = 0;
    int notifications = 0;
    std::string received;
    socket.onReceive = [&](int) {
        ++notifications;
        // depth counts how many calls of the handler are active. A maxDepth of 2 would mean the
        // handler had been re-entered.
        maxDepth = std::max(maxDepth, ++depth);
        if (notifications == 1) {
            listener.Write("more");
            // A modal box would run this loop while "more" arrives.
            EXPECT_TRUE(RunEventsUntil([&] { return Pending(socket) == 9; }, kWaitMs));
            RunEventsFor(kQuietMs);
        }
        char buffer[64];
        const int n = socket.Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, size_t(n));
        --depth;
    };
    listener.Write("first");
    ASSERT_TRUE(RunEventsUntil([&] { return received == "firstmore"; }, kWaitMs));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(notifications, 1);
}

// The handler logs the result of its read as ("read", n). The close notification must come only
// after the 3 data bytes have been read, with error 0 for an orderly FIN.
TEST(AsyncSocket, peerCloseComesAfterTheDataWithErrorZero)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, listener);
    socket.onReceive = [&](int error) {
        recorder.events.emplace_back("receive", error);
        char buffer[64];
        recorder.events.emplace_back("read", socket.Receive(buffer, sizeof buffer));
    };
    listener.Write("bye");
    listener.ClosePeer();
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("close") == 1; }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.events, (Events{{"receive", 0}, {"read", 3}, {"close", 0}}));
}

// A reset with no data before it gives a single close notification carrying ECONNRESET and no
// receive notification.
TEST(AsyncSocket, peerResetNotifiesCloseWithTheError)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, listener);
    listener.ResetPeer();
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.events.empty(); }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.events, (Events{{"close", ECONNRESET}}));
}

// The socket's send buffer of 1024 bytes and the peer's receive buffer of 4096 make both fill
// after a few 8192-byte sends.
TEST(AsyncSocket, sendThatWouldBlockIsFollowedBySendReadyOnceThePeerReads)
{
    Listener listener;
    AsyncSocket socket;
    Recorder recorder(socket);
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetSockOpt(SOL_SOCKET, SO_SNDBUF, 1024));
    if (!socket.Connect(kLabAddress, listener.Port())) {
        ASSERT_EQ(socket.LastError(), EINPROGRESS);
    }
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("send") == 1; }, kWaitMs));
    listener.Accept(4096);
    recorder.events.clear();

    // Fill the send buffer and the peer's receive window: the peer does not read, so at last
    // a would-block is followed by no send-ready at all.
    const std::string chunk(8192, 'x');
    bool saturated = false;
    // Each round sends until a would-block. A send-ready within kQuietMs means the kernel made
    // room again by moving data into the peer's window, so the loop tries once more. No send-ready
    // means both buffers are full. At most 200 rounds are tried.
    for (int round = 0; round < 200 && !saturated; ++round) {
        int result = 0;
        while ((result = socket.Send(chunk.data(), int(chunk.size()))) > 0) {
        }
        ASSERT_EQ(result, -1);
        ASSERT_EQ(socket.LastError(), EWOULDBLOCK);
        recorder.events.clear();
        RunEventsFor(kQuietMs);
        saturated = recorder.events.empty();
        if (!saturated) {
            ASSERT_EQ(recorder.events, (Events{{"send", 0}})) << "one send-ready per would-block";
        }
    }
    ASSERT_TRUE(saturated);

    // Once the peer reads, the socket is writable again: one send-ready.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // The predicate itself is the peer's reading: each check drains the peer, which opens
            // the window until send-ready comes.
            listener.Drain();
            return !recorder.events.empty();
        },
        kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.events, (Events{{"send", 0}}));

    // A send that is cut short asks for send-ready as well: with the send queue empty, a
    // packet larger than the send buffer goes out in part.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // SIOCOUTQ reports the bytes still in the send queue. Waiting for 0 makes the
            // following 256 KiB send start from an empty queue, so its partial result comes from
            // the buffer limit alone.
            listener.Drain();
            int queued = -1;
            return ioctl(socket.Handle(), SIOCOUTQ, &queued) == 0 && queued == 0;
        },
        kWaitMs));
    recorder.events.clear();
    const std::string large(256 * 1024, 'y');
    const int sent = socket.Send(large.data(), int(large.size()));
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, int(large.size()));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            listener.Drain();
            return !recorder.events.empty();
        },
        kWaitMs));
    // Only the first event is checked, because the draining predicate may let further
    // notifications arrive after it.
    EXPECT_EQ(recorder.events.front(), (std::pair<std::string, int>{"send", 0}));
}

// Close() inside onConnect must suppress the send-ready that would otherwise follow, and it leaves
// Handle() at -1.
TEST(AsyncSocket, closingInsideAHandlerStopsAllNotifications)
{
    Listener listener;
    {
        AsyncSocket socket;
        Recorder recorder(socket);
        socket.onConnect = [&](int e) {
            recorder.events.emplace_back("connect", e);
            socket.Close();
        };
        ASSERT_TRUE(socket.Create());
        socket.Connect(kLabAddress, listener.Port());
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.events.empty(); }, kWaitMs));
        RunEventsFor(kQuietMs);
        EXPECT_EQ(recorder.events, (Events{{"connect", 0}}));  // no send-ready after Close()
        EXPECT_EQ(socket.Handle(), -1);
        // Accepts the first block's connection from the backlog, so that the second block's
        // ConnectAndSettle accepts its own connection instead of this one.
        listener.Accept();
    }
    {
        AsyncSocket socket;
        Recorder recorder(socket);
        ConnectAndSettle(socket, recorder, listener);
        // The peer's FIN is already queued behind "data". Closing inside onReceive must stop the
        // close notification as well, and a Receive afterwards fails with ENOTSOCK.
        socket.onReceive = [&](int e) {
            recorder.events.emplace_back("receive", e);
            socket.Close();
        };
        listener.Write("data");
        listener.ClosePeer();
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.events.empty(); }, kWaitMs));
        RunEventsFor(kQuietMs);
        EXPECT_EQ(recorder.events, (Events{{"receive", 0}}));  // no close notification either
        char buffer[8];
        EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
        EXPECT_EQ(socket.LastError(), ENOTSOCK);
    }
}

// Create() inside onReceive replaces the first connection, whose FIN from ClosePeer is still
// pending. Only the new connection's connect and send-ready may follow, and no close from the old
// one.
TEST(AsyncSocket, reopeningInsideAHandlerGetsOnlyTheNewSocketsNotifications)
{
    Listener first;
    Listener second;
    AsyncSocket socket;
    Recorder recorder(socket);
    ConnectAndSettle(socket, recorder, first);
    socket.onReceive = [&](int e) {
        recorder.events.emplace_back("receive", e);
        ASSERT_TRUE(socket.Create());  // closes the old connection first
        socket.Connect(kLabAddress, second.Port());
    };
    first.Write("x");
    first.ClosePeer();
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Count("send") == 1; }, kWaitMs));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(recorder.events, (Events{{"receive", 0}, {"connect", 0}, {"send", 0}}));
}

// The handler deletes the socket that is calling it. The test passes if the loop keeps running
// without touching the deleted object, which the extra RunEventsFor exercises. The Recorder
// outlives the socket here.
TEST(AsyncSocket, destroyingTheSocketInsideAHandlerIsSafe)
{
    Listener listener;
    auto* socket = new AsyncSocket;
    Recorder recorder(*socket);
    ConnectAndSettle(*socket, recorder, listener);
    bool destroyed = false;
    socket->onReceive = [&](int) {
        delete socket;
        destroyed = true;
    };
    listener.Write("x");
    ASSERT_TRUE(RunEventsUntil([&] { return destroyed; }, kWaitMs));
    RunEventsFor(kQuietMs);
}

// Each entry of the table is replaced by a function that sets errno and fails, and then put back.
// The last check shows that the socket uses the table's entries as they are at the time of each
// call.
TEST(AsyncSocket, failingSystemCallsReportTheirErrors)
{
    SocketCalls calls;
    AsyncSocket socket(calls);
    const SocketCalls& system = SystemSocketCalls();
    calls.socket = [](int, int, int) {
        errno = EMFILE;
        return -1;
    };
    EXPECT_FALSE(socket.Create());
    EXPECT_EQ(socket.LastError(), EMFILE);
    EXPECT_EQ(socket.Handle(), -1);
    calls.socket = system.socket;
    ASSERT_TRUE(socket.Create());

    calls.setsockopt = [](int, int, int, const void*, socklen_t) {
        errno = ENOPROTOOPT;
        return -1;
    };
    EXPECT_FALSE(socket.SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1));
    EXPECT_EQ(socket.LastError(), ENOPROTOOPT);
    calls.setsockopt = system.setsockopt;

    calls.connect = [](int, const sockaddr*, socklen_t) {
        errno = ENETUNREACH;
        return -1;
    };
    {
        // A connect that fails synchronously reports its error through LastError alone, with no
        // notification from the event loop.
        Recorder recorder(socket);
        EXPECT_FALSE(socket.Connect(kLabAddress, 30998));
        EXPECT_EQ(socket.LastError(), ENETUNREACH);
        RunEventsFor(kQuietMs);
        EXPECT_TRUE(recorder.events.empty());
    }
    calls.connect = system.connect;
    EXPECT_TRUE(socket.SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1)) << "the socket calls through the table as it is now";
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
