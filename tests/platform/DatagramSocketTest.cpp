/*
 * Tests PosixDatagramSocket over UDP in the lab: broadcast permission, receive time-outs, reading
 * without waiting when a readable watch fires, datagrams larger than the buffer, filtering by
 * sender address, and the rejection of addresses that are not dotted. Responder plays the clock:
 * it is bound to any address and replies to whoever sent to it last. ForeignSender sends from a
 * second lab address, so that filtering can be tested. Most tests first send one datagram to the
 * responder, which gives the socket its local port and tells the responder where to reply. A
 * swapped SocketCalls table checks that failures reach LastError.
 */
#include "platform/core/PosixDatagramSocket.h"
#include "platform/core/SocketCalls.h"
#include "tests/support/TestMain.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kPcAddress = 0x0A4D0001u;  // 10.77.0.1, the lab's PC

// A plain UDP socket bound to 0.0.0.0 on an ephemeral port: the clock's side.
class Responder {
public:
    // Bound to INADDR_ANY so that it receives the limited broadcast as well as unicast. Port 0
    // lets the kernel pick the port, which getsockname then reads back.
    Responder()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
            ADD_FAILURE() << "bind: " << errno;
        socklen_t length = sizeof any;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
        port_ = ntohs(any.sin_port);
    }
    ~Responder() { close(fd_); }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    unsigned Port() const { return port_; }

    // Waits up to a second for one datagram; its text, and its sender kept for Reply().
    std::string Receive()
    {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, 1000) != 1)
            return "<nothing>";
        char buffer[4096];
        socklen_t length = sizeof sender_;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender_), &length);
        return n < 0 ? "<error>" : std::string(buffer, size_t(n));
    }
    void Reply(const std::string& bytes)
    {
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sender_), sizeof sender_),
                  ssize_t(bytes.size()));
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
    sockaddr_in sender_{};
};

// ReceiveFrom reports the source in host byte order, since it is compared with kPcAddress, the
// same constant that ForeignSender passes through htonl. The reply from the responder is expected
// to come from kPcAddress.
TEST(DatagramSocket, broadcastReachesTheLabAndTheReplyComesBack)
{
    Responder clock;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetBroadcast(true));
    ASSERT_TRUE(socket.SetReceiveTimeout(1000));
    const std::string request = "<XML>\n<PacketType>Request</PacketType>\n</XML>\n";
    ASSERT_EQ(socket.SendTo(request.data(), int(request.size()), "255.255.255.255", clock.Port()), int(request.size()));
    EXPECT_EQ(clock.Receive(), request);

    clock.Reply("answer");
    char buffer[2048];
    uint32_t from = 0;
    unsigned fromPort = 0;
    ASSERT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, &from, &fromPort), 6);
    EXPECT_EQ(std::string(buffer, 6), "answer");
    EXPECT_EQ(from, kPcAddress);
    EXPECT_EQ(fromPort, clock.Port());
}

// Without SetBroadcast, sending to the broadcast address fails with EACCES, and the error reaches
// LastError.
TEST(DatagramSocket, broadcastNeedsThePermission)
{
    Responder clock;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.SendTo("x", 1, "255.255.255.255", clock.Port()), -1);
    EXPECT_EQ(socket.LastError(), EACCES);
}

// The lower bound of 90 ms for a 100 ms time-out leaves room for timer slack. A time-out is
// reported as EAGAIN.
TEST(DatagramSocket, receiveEndsAfterTheTimeOut)
{
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetReceiveTimeout(100));
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(socket.LastError(), EAGAIN);
    EXPECT_GE(waited, std::chrono::milliseconds(90));
}

// ReceiveNow must not wait even with a 60 s receive time-out set. The watch callback reads until
// ReceiveNow fails, so the two replies may be announced once or twice, which is why announced is
// checked only to be at least 1.
TEST(DatagramSocket, aWaitingDatagramIsAnnouncedAndReadWithoutWaiting)
{
    Responder clock;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetReceiveTimeout(60000));  // a receive that waited would fail the test by its time-out
    char buffer[16];
    EXPECT_EQ(socket.ReceiveNow(buffer, sizeof buffer), -1);
    EXPECT_EQ(socket.LastError(), EAGAIN) << "nothing queued: no wait";

    int announced = 0;
    std::string read;
    socket.WatchReadable([&] {
        ++announced;
        for (int n; (n = socket.ReceiveNow(buffer, sizeof buffer)) >= 0;)
            read += std::string(buffer, static_cast<size_t>(n)) + ";";
    });
    ASSERT_EQ(socket.SendTo("q", 1, "10.77.0.1", clock.Port()), 1);
    ASSERT_EQ(clock.Receive(), "q");
    clock.Reply("one");
    clock.Reply("two");
    ASSERT_TRUE(RunEventsUntil([&] { return read == "one;two;"; }, 10000)) << read;
    EXPECT_GE(announced, 1);

    // An empty function ends the watch. "later" (5 bytes) must then stay queued without an
    // announcement.
    socket.WatchReadable({});
    clock.Reply("later");
    RunEventsFor(100);
    EXPECT_EQ(read, "one;two;") << "no announcement after the watch ends";
    ASSERT_EQ(socket.ReceiveNow(buffer, sizeof buffer), 5) << "what came is still queued";
}

// A 65536-byte receive buffer lets all three replies sit queued at once. The 2049-byte datagram
// does not fit the 2048-byte buffer: the read fails with EMSGSIZE and still removes it, so the
// next read returns the 2048 'b's, which fit exactly.
TEST(DatagramSocket, oversizedDatagramIsConsumedAndReportedAsAnError)
{
    Responder clock;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetReceiveTimeout(1000));
    ASSERT_TRUE(socket.SetReceiveBufferSize(65536));
    ASSERT_EQ(socket.SendTo("q", 1, "10.77.0.1", clock.Port()), 1);
    ASSERT_EQ(clock.Receive(), "q");

    clock.Reply(std::string(2049, 'a'));
    clock.Reply(std::string(2048, 'b'));
    clock.Reply("small");
    char buffer[2048];
    uint32_t from = 0xFFFFFFFFu;
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(socket.LastError(), EMSGSIZE);
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, &from), 2048);  // exactly the buffer is whole
    EXPECT_EQ(buffer[2047], 'b');
    ASSERT_EQ(socket.ReceiveFrom(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "small");
}

// A UDP socket on another lab address that sends to a port of the PC.
class ForeignSender {
public:
    ForeignSender()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(0x0A4D0032u);  // 10.77.0.50
        if (bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
            ADD_FAILURE() << "bind: " << errno;
    }
    ~ForeignSender() { close(fd_); }
    ForeignSender(const ForeignSender&) = delete;
    ForeignSender& operator=(const ForeignSender&) = delete;

    void Send(const std::string& bytes, unsigned port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(kPcAddress);
        EXPECT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(bytes.size()));
    }

private:
    int fd_ = -1;
};

// Reads the socket's local port. It is 0 until the socket has been bound, which here happens at
// its first SendTo.
unsigned LocalPort(const PosixDatagramSocket& socket)
{
    sockaddr_in self{};
    socklen_t length = sizeof self;
    getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&self), &length);
    return ntohs(self.sin_port);
}

// Datagrams from another address are dropped whatever their size, even the 3000-byte one that
// would not fit the buffer. The size rule still applies to the awaited sender: 2049 bytes gives
// EMSGSIZE, 2048 fits.
TEST(DatagramSocket, waitForOneAddressDiscardsDatagramsFromOthersOfAnySize)
{
    Responder clock;
    ForeignSender foreign;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetReceiveBufferSize(65536));
    ASSERT_EQ(socket.SendTo("q", 1, "10.77.0.1", clock.Port()), 1);
    ASSERT_EQ(clock.Receive(), "q");

    foreign.Send("not the clock", LocalPort(socket));
    foreign.Send(std::string(3000, 'f'), LocalPort(socket));
    clock.Reply("the answer");
    char buffer[2048];
    unsigned port = 0;
    // "the answer" is 10 bytes, and the port reported is the clock's.
    ASSERT_EQ(socket.ReceiveFromAddress(buffer, sizeof buffer, kPcAddress, 1000, &port), 10);
    EXPECT_EQ(std::string(buffer, 10), "the answer");
    EXPECT_EQ(port, clock.Port());

    clock.Reply(std::string(2049, 'a'));
    EXPECT_EQ(socket.ReceiveFromAddress(buffer, sizeof buffer, kPcAddress, 1000), -1);
    EXPECT_EQ(socket.LastError(), EMSGSIZE);
    clock.Reply(std::string(2048, 'b'));
    EXPECT_EQ(socket.ReceiveFromAddress(buffer, sizeof buffer, kPcAddress, 1000), 2048);
}

TEST(DatagramSocket, waitForOneAddressEndsOnTimeHoweverManyOthersSend)
{
    ForeignSender foreign;
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.SetReceiveTimeout(300));
    ASSERT_EQ(socket.SendTo("q", 1, "10.77.0.1", 9), 1);  // takes a local port
    const unsigned port = LocalPort(socket);

    // Lets the chatter thread stop early once the wait is over. Otherwise it sends every 50 ms, up
    // to 60 times (about 3 s).
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        for (int i = 0; i < 60 && !stop; ++i) {
            foreign.Send("noise", port);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    char buffer[64];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.ReceiveFromAddress(buffer, sizeof buffer, kPcAddress, 300), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    chatter.join();
    EXPECT_EQ(socket.LastError(), EAGAIN);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // Three seconds of noise would keep a wait that starts again with every datagram going.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST(DatagramSocket, refusesAnAddressThatIsNotDotted)
{
    PosixDatagramSocket socket;
    ASSERT_TRUE(socket.Create());
    // Each is refused with EINVAL without any lookup: a name, three parts, an octet above 255, an
    // empty string and a trailing space.
    for (const char* address : {"localhost", "10.77.0", "10.77.0.300", "", "10.77.0.11 "}) {
        EXPECT_EQ(socket.SendTo("x", 1, address, 10004), -1) << address;
        EXPECT_EQ(socket.LastError(), EINVAL) << address;
    }
}

// Each table entry is made to fail in turn and then put back. A failing setsockopt must fail
// SetReceiveTimeout as well as SetBroadcast.
TEST(DatagramSocket, failingSystemCallsReportTheirErrors)
{
    SocketCalls calls;
    PosixDatagramSocket socket(calls);
    const SocketCalls& system = SystemSocketCalls();
    calls.socket = [](int, int, int) {
        errno = EMFILE;
        return -1;
    };
    EXPECT_FALSE(socket.Create());
    EXPECT_EQ(socket.LastError(), EMFILE);
    EXPECT_FALSE(socket.IsOpen());
    calls.socket = system.socket;
    ASSERT_TRUE(socket.Create());

    calls.setsockopt = [](int, int, int, const void*, socklen_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_FALSE(socket.SetBroadcast(true));
    EXPECT_EQ(socket.LastError(), EACCES);
    EXPECT_FALSE(socket.SetReceiveTimeout(1000));
    calls.setsockopt = system.setsockopt;

    calls.sendto = [](int, const void*, size_t, int, const sockaddr*, socklen_t) -> ssize_t {
        errno = ENETUNREACH;
        return -1;
    };
    EXPECT_EQ(socket.SendTo("x", 1, "10.77.0.11", 10004), -1);
    EXPECT_EQ(socket.LastError(), ENETUNREACH);
    calls.sendto = system.sendto;

    calls.recvfrom = [](int, void*, size_t, int, sockaddr*, socklen_t*) -> ssize_t {
        errno = ECONNREFUSED;
        return -1;
    };
    char buffer[8];
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer), -1);
    EXPECT_EQ(socket.LastError(), ECONNREFUSED);
    calls.recvfrom = system.recvfrom;
    EXPECT_TRUE(socket.SetBroadcast(true)) << "the socket calls through the table as it is now";
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
