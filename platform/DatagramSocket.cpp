#include "platform/DatagramSocket.h"

#include "platform/SocketApi.h"
#include "platform/StopEvent.h"
#include "protocol/TextParsers.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

DatagramSocket::~DatagramSocket()
{
    Close();
}

bool DatagramSocket::Create()
{
    Close();
    const int fd = socketApi().socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    fd_ = fd;
    return true;
}

namespace {

bool SetOption(int fd, int level, int option, const void* value, socklen_t length, int& lastError)
{
    if (fd < 0) {
        lastError = ENOTSOCK;
        return false;
    }
    if (socketApi().setsockopt(fd, level, option, value, length) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

}  // namespace

bool DatagramSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    return SetOption(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value, lastError_);
}

bool DatagramSocket::SetReceiveTimeout(int ms)
{
    receiveTimeoutMs_ = ms > 0 ? ms : 0;
    timeval timeout{};
    if (ms > 0) {
        timeout.tv_sec = ms / 1000;
        timeout.tv_usec = (ms % 1000) * 1000;
    }
    return SetOption(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout, lastError_);
}

bool DatagramSocket::SetReceiveBufferSize(int bytes)
{
    // SO_RCVBUF is capped at net.core.rmem_max (about 200 KiB by default); a process with
    // CAP_NET_ADMIN may go beyond it, which a burst of thousands of answers needs.
    if (SetOption(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes, lastError_))
        return true;
    return SetOption(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes, lastError_);
}

bool DatagramSocket::SetPacketInfo(bool on)
{
    const int value = on ? 1 : 0;
    return SetOption(fd_, IPPROTO_IP, IP_PKTINFO, &value, sizeof value, lastError_);
}

int DatagramSocket::ReceiveBufferSize() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0)
        return 0;
    return bytes;
}

namespace {

// The destination of a send from socket fd: 0, or the errno that stops the send.
int Destination(int fd, int length, const std::string& dottedAddress, unsigned port, sockaddr_in& to)
{
    if (fd < 0)
        return ENOTSOCK;
    const std::optional<uint32_t> address = ParseIpv4(dottedAddress);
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

int DatagramSocket::SendTo(const void* data, int length, const std::string& dottedAddress, unsigned port)
{
    sockaddr_in to{};
    if (const int error = Destination(fd_, length, dottedAddress, port, to)) {
        lastError_ = error;
        return -1;
    }
    return BytesSent(socketApi().sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
                lastError_);
}

int DatagramSocket::SendToThrough(const void* data, int length, const std::string& dottedAddress, unsigned port,
                                  const std::string& interfaceName)
{
    if (interfaceName.empty())
        return SendTo(data, length, dottedAddress, port);
    sockaddr_in to{};
    if (const int error = Destination(fd_, length, dottedAddress, port, to)) {
        lastError_ = error;
        return -1;
    }
    const unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        lastError_ = ENODEV;
        return -1;
    }
    iovec bytes{const_cast<void*>(data), static_cast<size_t>(length)};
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
    return BytesSent(socketApi().sendmsg(fd_, &message, MSG_NOSIGNAL), lastError_);
}

namespace {

// One receive call: recvfrom, or recvmsg when the caller wants to know where it arrived.
ssize_t ReceiveOnce(int fd, void* buffer, size_t length, int flags, sockaddr_in& from, DatagramArrival* arrival)
{
    if (!arrival) {
        socklen_t fromLength = sizeof from;
        return socketApi().recvfrom(fd, buffer, length, flags, reinterpret_cast<sockaddr*>(&from), &fromLength);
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
    const ssize_t received = socketApi().recvmsg(fd, &message, flags);
    *arrival = DatagramArrival{};
    if (received < 0)
        return received;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            arrival->interfaceIndex = info.ipi_ifindex > 0 ? static_cast<unsigned>(info.ipi_ifindex) : 0;
            arrival->localAddress = ntohl(info.ipi_spec_dst.s_addr);
        }
    }
    return received;
}

// One receive; with a stop event, a wait for data is a poll on the socket and the event,
// bounded by the receive time-out, so that setting the event ends it at once.
ssize_t Receive(int fd, void* buffer, size_t length, sockaddr_in& from, DatagramArrival* arrival, const StopEvent* stop,
                int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const bool watch = stop != nullptr && stop->Handle() >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // MSG_TRUNC: the result is the datagram's real length, so a cut one is noticed.
        const ssize_t received = ReceiveOnce(fd, buffer, length, MSG_TRUNC | (watch ? MSG_DONTWAIT : 0), from, arrival);
        if (received >= 0)
            return received;
        if (errno == EINTR)
            continue;
        if (!watch || (errno != EAGAIN && errno != EWOULDBLOCK))
            return -1;
        int waitMs = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd waits[2] = {{fd, POLLIN, 0}, {stop->Handle(), POLLIN, 0}};
        const int ready = socketApi().poll(waits, 2, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if ((waits[1].revents & POLLIN) != 0) {
            errno = ECANCELED;
            return -1;
        }
        if (ready == 0) {
            errno = EAGAIN;  // as the receive time-out reports it
            return -1;
        }
    }
}

}  // namespace

int DatagramSocket::ReceiveFrom(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort)
{
    return ReceiveFrom(buffer, length, fromAddress, fromPort, nullptr);
}

int DatagramSocket::ReceiveFrom(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort,
                                DatagramArrival* arrival)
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
    const ssize_t received =
        Receive(fd_, buffer, static_cast<size_t>(length), from, arrival, stop_, receiveTimeoutMs_);
    if (received < 0) {
        lastError_ = errno;
        return -1;
    }
    if (received > length) {
        lastError_ = EMSGSIZE;
        return -1;
    }
    if (fromAddress)
        *fromAddress = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    if (fromPort)
        *fromPort = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
    return static_cast<int>(received);
}

int DatagramSocket::ReceiveFromAddress(void* buffer, int length, uint32_t address, int timeoutMs, unsigned* fromPort)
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
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            lastError_ = EAGAIN;
            return -1;
        }
        pollfd ready{fd_, POLLIN, 0};
        const int polled = socketApi().poll(&ready, 1, static_cast<int>(left));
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
        const ssize_t received = socketApi().recvfrom(fd_, buffer, static_cast<size_t>(length), MSG_TRUNC | MSG_DONTWAIT,
                                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            lastError_ = errno;
            return -1;
        }
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != address)
            continue;
        if (received > length) {
            lastError_ = EMSGSIZE;
            return -1;
        }
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return static_cast<int>(received);
    }
}

void DatagramSocket::Close()
{
    if (fd_ < 0)
        return;
    socketApi().close(fd_);
    fd_ = -1;
}
