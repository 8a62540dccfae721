/*
 * Drives one IPv4 UDP socket through the table of system calls given at construction. Create opens
 * the descriptor that the option setters, sends and receives act on; before it, or after Close,
 * they fail with ENOTSOCK, and every failure leaves its errno in lastError_ for LastError. Both
 * send paths check the destination through Destination, and SendToThrough adds an IP_PKTINFO
 * control message to choose the outgoing interface. Receives pass MSG_TRUNC so an oversized
 * datagram is reported as EMSGSIZE, and use recvmsg when the caller wants the arrival interface
 * and local address. WatchReadable connects the descriptor to Qt's event loop through a
 * QSocketNotifier, which Close drops.
 */
#include "platform/core/PosixDatagramSocket.h"

#include "protocol/TextParsers.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The destination of a send from socket fd: 0, or the errno that stops the send.
int Destination(int fd, int length, const std::string& dottedAddress, unsigned port, sockaddr_in& to)
{
    if (fd < 0)
        return ENOTSOCK;
    const std::optional<uint32_t> address = ParseIpv4(dottedAddress);
    // htons takes 16 bits, so an unchecked port of 70000 would wrap to 4464.
    if (length < 0 || port > 0xFFFF || !address)
        return EINVAL;
    to = sockaddr_in{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(*address);
    return 0;
}

// A send call's result as the send functions give it: the bytes sent, or -1 with lastError set.
int BytesSent(ssize_t sent, int& lastError)
{
    if (sent < 0) {
        lastError = errno;
        return -1;
    }
    return static_cast<int>(sent);
}

}  // namespace

const SocketCalls& SystemSocketCalls()
{
    // Allocated once and never deleted, so the returned reference stays valid even while other
    // statics are being destroyed.
    static const SocketCalls* const calls = new SocketCalls;
    return *calls;
}

PosixDatagramSocket::PosixDatagramSocket(const SocketCalls& calls) : calls_(calls) {}

PosixDatagramSocket::~PosixDatagramSocket()
{
    Close();
}

bool PosixDatagramSocket::Create()
{
    // A second Create closes the earlier descriptor and its notifier first, so nothing leaks.
    Close();
    const int fd = calls_.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    fd_ = fd;
    return true;
}

bool PosixDatagramSocket::SetOption(int level, int option, const void* value, unsigned length)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return false;
    }
    if (calls_.setsockopt(fd_, level, option, value, static_cast<socklen_t>(length)) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool PosixDatagramSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    return SetOption(SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
}

bool PosixDatagramSocket::SetReceiveTimeout(int ms)
{
    timeval timeout{};
    // 2500 ms becomes 2 s and 500000 µs; zero or a negative value leaves the timeval zeroed, which
    // SO_RCVTIMEO takes as no timeout, so receives block.
    if (ms > 0) {
        timeout.tv_sec = ms / 1000;
        timeout.tv_usec = (ms % 1000) * 1000;
    }
    return SetOption(SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool PosixDatagramSocket::SetReceiveBufferSize(int bytes)
{
    // SO_RCVBUF is capped at net.core.rmem_max (about 200 KiB by default); a process with
    // CAP_NET_ADMIN may go beyond it, which a burst of thousands of answers needs.
    if (SetOption(SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes))
        return true;
    // Without the capability the forced option fails and the kernel caps this one;
    // ReceiveBufferSize then shows what was granted.
    return SetOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool PosixDatagramSocket::SetPacketInfo(bool on)
{
    const int value = on ? 1 : 0;
    return SetOption(IPPROTO_IP, IP_PKTINFO, &value, sizeof value);
}

int PosixDatagramSocket::ReceiveBufferSize() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    // 0 stands for both a closed socket and a failed getsockopt; lastError_ is left untouched.
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0)
        return 0;
    return bytes;
}

int PosixDatagramSocket::SendTo(const void* data, int length, const std::string& dottedAddress, unsigned port)
{
    sockaddr_in to{};
    if (const int error = Destination(fd_, length, dottedAddress, port, to)) {
        lastError_ = error;
        return -1;
    }
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    return BytesSent(calls_.sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
                     lastError_);
}

int PosixDatagramSocket::SendToThrough(const void* data, int length, const std::string& dottedAddress, unsigned port,
                                       const std::string& interfaceName)
{
    if (interfaceName.empty())
        return SendTo(data, length, dottedAddress, port);
    sockaddr_in to{};
    if (const int error = Destination(fd_, length, dottedAddress, port, to)) {
        lastError_ = error;
        return -1;
    }
    // An unknown interface name fails with ENODEV before anything is sent.
    const unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        lastError_ = ENODEV;
        return -1;
    }
    // The datagram carries an IP_PKTINFO control message naming the interface, which needs
    // no privilege.
    iovec bytes{const_cast<void*>(data), static_cast<size_t>(length)};
    // Sized and aligned for exactly one in_pktinfo message, so CMSG_FIRSTHDR below finds room for
    // the header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(index);  // the source address stays the kernel's choice for it
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return BytesSent(calls_.sendmsg(fd_, &message, MSG_NOSIGNAL), lastError_);
}

long PosixDatagramSocket::ReceiveOnce(void* buffer, unsigned long length, int flags, void* fromAddress,
                                      DatagramArrival* arrival)
{
    // fromAddress must point to a sockaddr_in; Receive passes its own local one.
    auto& from = *static_cast<sockaddr_in*>(fromAddress);
    if (!arrival) {
        socklen_t fromLength = sizeof from;
        return calls_.recvfrom(fd_, buffer, length, flags, reinterpret_cast<sockaddr*>(&from), &fromLength);
    }
    iovec bytes{buffer, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = calls_.recvmsg(fd_, &message, flags);
    *arrival = DatagramArrival{};
    if (received < 0)
        return received;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        // The kernel attaches this message only after SetPacketInfo(true); the length check skips
        // a message too short to hold in_pktinfo.
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            arrival->interfaceIndex = info.ipi_ifindex > 0 ? static_cast<unsigned>(info.ipi_ifindex) : 0;
            // ipi_spec_dst is the local address, converted to host order like the other addresses
            // here.
            arrival->localAddress = ntohl(info.ipi_spec_dst.s_addr);
        }
    }
    return received;
}

int PosixDatagramSocket::Receive(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort,
                                 DatagramArrival* arrival, int flags)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return -1;
    }
    if (length < 0) {
        lastError_ = EINVAL;
        return -1;
    }
    sockaddr_in from{};
    ssize_t received = 0;
    // Only EINTR is retried; an expired SO_RCVTIMEO gives EAGAIN, which reaches the caller.
    do {
        // MSG_TRUNC: the result is the datagram's real length, so a cut one is noticed.
        received = ReceiveOnce(buffer, static_cast<size_t>(length), MSG_TRUNC | flags, &from, arrival);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        lastError_ = errno;
        return -1;
    }
    // The sender is known for a datagram too long as well.
    if (fromAddress)
        *fromAddress = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    if (fromPort)
        *fromPort = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
    // A 1500-byte datagram read into a 512-byte buffer returns 1500: the call fails with EMSGSIZE,
    // the buffer holds the first 512 bytes and the datagram is gone from the queue.
    if (received > length) {
        lastError_ = EMSGSIZE;
        return -1;
    }
    return static_cast<int>(received);
}

int PosixDatagramSocket::ReceiveFrom(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort,
                                     DatagramArrival* arrival)
{
    return Receive(buffer, length, fromAddress, fromPort, arrival, 0);
}

int PosixDatagramSocket::ReceiveNow(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort,
                                    DatagramArrival* arrival)
{
    // With MSG_DONTWAIT an empty queue fails at once with EAGAIN.
    return Receive(buffer, length, fromAddress, fromPort, arrival, MSG_DONTWAIT);
}

int PosixDatagramSocket::ReceiveFromAddress(void* buffer, int length, uint32_t address, int timeoutMs,
                                            unsigned* fromPort)
{
    using Clock = std::chrono::steady_clock;
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return -1;
    }
    if (length < 0) {
        lastError_ = EINVAL;
        return -1;
    }
    // The steady clock keeps wall-clock changes from moving the deadline; a timeoutMs of 0 or less
    // fails with EAGAIN before reading anything.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // ceil rounds 0.4 ms left up to 1, so poll waits out the rest instead of returning at once
        // with a 0 timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            lastError_ = EAGAIN;
            return -1;
        }
        pollfd ready{fd_, POLLIN, 0};
        const int polled = calls_.poll(&ready, 1, static_cast<int>(left));
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            return -1;
        }
        if (polled == 0)
            continue;  // the deadline is checked above
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the result is the datagram's real length, so a cut one is noticed.
        const ssize_t received = calls_.recvfrom(fd_, buffer, static_cast<size_t>(length), MSG_TRUNC | MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            // poll may report readable without a datagram being there for recvfrom, so EAGAIN goes
            // back to waiting rather than failing.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            lastError_ = errno;
            return -1;
        }
        // A datagram from any other sender is read and discarded here, so it is lost to later
        // receives.
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != address)
            continue;
        // Too long from the expected sender: EMSGSIZE, and fromPort is not filled.
        if (received > length) {
            lastError_ = EMSGSIZE;
            return -1;
        }
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return static_cast<int>(received);
    }
}

void PosixDatagramSocket::WatchReadable(std::function<void()> onReadable)
{
    onReadable_ = std::move(onReadable);
    // The handler is stored even when no notifier is made; a later call on an open socket picks it
    // up.
    if (!onReadable_ || fd_ < 0) {
        DropNotifier();
        return;
    }
    // An existing notifier stays; only the stored handler is replaced.
    if (notifier_)
        return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    // With the notifier as context, the connection ends when the notifier is deleted.
    QObject::connect(notifier_.data(), &QSocketNotifier::activated, notifier_.data(), [this] {
        // A copy: the handler may replace or drop its own function.
        const std::function<void()> handler = onReadable_;
        if (handler)
            handler();
    });
}

void PosixDatagramSocket::DropNotifier()
{
    if (!notifier_)
        return;
    // Disabled and disconnected at once so that no activation reaches this socket while the
    // deletion waits for the event loop.
    notifier_->setEnabled(false);
    QObject::disconnect(notifier_.data(), nullptr, nullptr, nullptr);
    notifier_->deleteLater();
    notifier_ = nullptr;
}

void PosixDatagramSocket::Close()
{
    // The notifier goes before the descriptor, so it never watches a closed number that the system
    // may hand out again.
    DropNotifier();
    if (fd_ < 0)
        return;
    calls_.close(fd_);
    fd_ = -1;
}

std::unique_ptr<DatagramSocket> PosixSocketFactory::Datagram()
{
    // The socket calls through the factory's own table, which must outlive it.
    return std::make_unique<PosixDatagramSocket>(calls);
}
