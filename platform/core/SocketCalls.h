#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

// The system calls a POSIX socket makes. Each socket calls through the table it was made
// with (its factory's, which outlives it), so a test can hand the sockets of one factory
// stand-ins (a failing setsockopt, a sendto that records) that keep their state in the
// test's own objects, and change them while the sockets live.
struct SocketCalls {
    std::function<int(int domain, int type, int protocol)> socket = ::socket;
    std::function<int(int fd, int level, int option, const void* value, socklen_t length)> setsockopt = ::setsockopt;
    std::function<int(int fd, const sockaddr* address, socklen_t length)> connect = ::connect;
    std::function<ssize_t(int fd, const void* data, size_t length, int flags)> send = ::send;
    std::function<ssize_t(int fd, const void* data, size_t length, int flags, const sockaddr* to, socklen_t toLength)>
        sendto = ::sendto;
    std::function<ssize_t(int fd, const msghdr* message, int flags)> sendmsg = ::sendmsg;
    std::function<ssize_t(int fd, void* buffer, size_t length, int flags)> recv = ::recv;
    std::function<ssize_t(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength)>
        recvfrom = ::recvfrom;
    std::function<ssize_t(int fd, msghdr* message, int flags)> recvmsg = ::recvmsg;
    std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll = ::poll;
    std::function<int(int fd)> close = ::close;
};

// The system's own calls.
const SocketCalls& SystemSocketCalls();
