/*
 * Calls write(2) until length bytes are out, retrying EINTR and stopping at an error or a write of
 * zero bytes.
 */
#include "transfer/FileWrite.h"

#include <unistd.h>

#include <cerrno>

size_t WriteAll(int fd, const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}
