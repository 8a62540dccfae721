#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

// The socket calls the platform layer makes, gathered in one table so that a test can make
// one of them fail (replace an entry, restore it afterwards with ScopedSocketApi).
struct SocketApi {
    int (*socket)(int domain, int type, int protocol);
    int (*setsockopt)(int fd, int level, int option, const void* value, socklen_t length);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*send)(int fd, const void* data, size_t length, int flags);
    ssize_t (*sendto)(int fd, const void* data, size_t length, int flags, const sockaddr* to, socklen_t toLength);
    ssize_t (*sendmsg)(int fd, const msghdr* message, int flags);
    ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
    ssize_t (*recvfrom)(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength);
    ssize_t (*recvmsg)(int fd, msghdr* message, int flags);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*close)(int fd);
};

// The table in use; starts with the system's calls.
SocketApi& socketApi();

// Restores the table on destruction.
class ScopedSocketApi {
public:
    ScopedSocketApi() : saved_(socketApi()) {}
    ~ScopedSocketApi() { socketApi() = saved_; }
    ScopedSocketApi(const ScopedSocketApi&) = delete;
    ScopedSocketApi& operator=(const ScopedSocketApi&) = delete;

private:
    SocketApi saved_;
};
