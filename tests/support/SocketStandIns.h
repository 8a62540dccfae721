#pragma once

// Stand-ins for calls of the socket seam (socketApi()) that fail, or say a connect is under
// way, without touching a network.

#include <sys/socket.h>

#include <cerrno>

// connect as for a non-blocking socket whose connect has begun; it never completes.
inline int ConnectUnderWay(int, const sockaddr*, socklen_t)
{
    errno = EINPROGRESS;
    return -1;
}

// socket on a system out of descriptors.
inline int FailSocket(int, int, int)
{
    errno = EMFILE;
    return -1;
}

// setsockopt when the option is refused.
inline int RefuseOption()
{
    errno = ENOPROTOOPT;
    return -1;
}

// setsockopt that refuses Option and sets every other option.
template <int Option>
int FailOption(int fd, int level, int option, const void* value, socklen_t length)
{
    if (option == Option)
        return RefuseOption();
    return ::setsockopt(fd, level, option, value, length);
}
