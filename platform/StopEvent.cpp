#include "platform/StopEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

StopEvent::StopEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopEvent::~StopEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopEvent::Set()
{
    if (fd_ < 0)
        return;
    const uint64_t one = 1;
    // Cannot fail short of a counter overflow, which would leave the event set anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void StopEvent::Reset()
{
    if (fd_ < 0)
        return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}
