#include "app/LogFile.h"

#include "platform/core/HostClock.h"
#include "protocol/Types.h"
#include "transfer/FileWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kLineBufferSize = 1024;
constexpr mode_t kFileMode = 0644;

}  // namespace

LogFile::LogFile(HostClock& clock, std::string path) : clock_(clock), path_(std::move(path)) {}

LogFile::~LogFile()
{
    Close();
}

bool LogFile::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

int LogFile::OpenLocked() const
{
    // Appending keeps each line at the end even if the file is grown from outside, so the
    // position read after a write is the file's size.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return -1;
    // A second instance in the same directory must not empty or interleave with this log.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool LogFile::Open()
{
    int fd = OpenLocked();
    if (fd < 0)
        return false;
    struct stat info {};
    // The lock is held while the old content moves aside, so no other instance writes to it.
    // Should the rename fail, the file is emptied as before: logging goes on.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
        && ::rename(path_.c_str(), (path_ + kPreviousSuffix).c_str()) == 0) {
        const int fresh = OpenLocked();
        ::close(fd);
        fd = fresh;
        if (fd < 0)
            return false;
    }
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void LogFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LogFile::Result LogFile::Append(const std::string& text)
{
    std::lock_guard lock(mutex_);
    CalendarTime now;
    if (!clock_.LocalNow(now))
        now = CalendarTime{};  // the line is still written, with a zero time stamp

    if (fd_ < 0 && !Open())
        return {Outcome::OpenFailed, 0};

    char line[kLineBufferSize];
    const int stamp = std::snprintf(line, sizeof line, "%02u/%02u/%02u %02u:%02u:%02u ",
                                    static_cast<unsigned>(now.Year), static_cast<unsigned>(now.Month),
                                    static_cast<unsigned>(now.Day), static_cast<unsigned>(now.Hour),
                                    static_cast<unsigned>(now.Minute), static_cast<unsigned>(now.Second));
    size_t length = stamp > 0 ? std::min(static_cast<size_t>(stamp), kLineChars) : 0;
    const size_t textChars = std::min(text.size(), kLineChars - length);
    std::memcpy(line + length, text.data(), textChars);
    length += textChars;
    line[length++] = '\n';

    if (WriteAll(fd_, line, length) < length) {
        Close();
        return {Outcome::WriteFailed, 0};
    }
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || static_cast<uint64_t>(position) >= kRestartBytes) {
        Close();
        return {Outcome::Restarting, position < 0 ? 0 : static_cast<uint64_t>(position)};
    }
    lastWrittenSize_ = static_cast<uint64_t>(position);
    return {Outcome::Written, static_cast<uint64_t>(position)};
}
