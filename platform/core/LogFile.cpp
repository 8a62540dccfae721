#include "platform/core/LogFile.h"

#include "platform/core/HostClock.h"
#include "protocol/Types.h"
#include "transfer/FileWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Open errors that mean the log cannot be kept in that directory at all.
bool CannotWriteThere(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOSPC
           || error == EDQUOT;
}

std::string Reason(int error)
{
    return error == EWOULDBLOCK ? std::string("held by another program") : std::string(std::strerror(error));
}

// The path as the user would look for it: a relative one from the working directory.
std::string Shown(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here))
        return path;
    const std::string relative = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
    return std::string(here) + (here[1] != '\0' ? "/" : "") + relative;
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LogFile::LogFile(HostClock& clock, std::string path, std::string fallbackFolder)
    : clock_(clock), path_(std::move(path)), fallbackFolder_(std::move(fallbackFolder))
{
}

LogFile::~LogFile()
{
    Close();
}

bool LogFile::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

int LogFile::OpenLocked(const std::string& path)
{
    // Appending keeps each line at the end even if the file is grown from outside, so the
    // position read after a write is the file's size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return -1;
    // A second instance in the same directory must not empty or interleave with this log.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        errno = EWOULDBLOCK;
        return -1;
    }
    return fd;
}

int LogFile::OpenFresh(const std::string& path)
{
    int fd = OpenLocked(path);
    if (fd < 0)
        return -1;
    struct stat info {};
    // The lock is held while the old content moves aside, so no other instance writes to it.
    // Should the rename fail, the file is emptied as before: logging goes on.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
        && ::rename(path.c_str(), (path + kPreviousSuffix).c_str()) == 0) {
        const int fresh = OpenLocked(path);
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = fresh;
        if (fd < 0)
            return -1;
    }
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool LogFile::Open(std::string& note)
{
    fd_ = OpenFresh(path_);
    if (fd_ >= 0)
        return true;
    const int error = errno;
    const std::string here = Shown(path_) + ": " + Reason(error);
    if (!CannotWriteThere(error) || fallbackFolder_.empty()) {
        note = here;
        return false;
    }
    if (!MakeUserFolder(fallbackFolder_)) {
        note = here + "; " + fallbackFolder_ + ": " + Reason(errno);
        return false;
    }
    const std::string there = fallbackFolder_ + "/" + FileName(path_);
    fd_ = OpenFresh(there);
    if (fd_ < 0) {
        note = here + "; " + there + ": " + Reason(errno);
        return false;
    }
    note = "Status.Locate Log File Moved To " + there + "! " + here;
    return true;
}

void LogFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool LogFile::WriteLine(const CalendarTime& now, const std::string& text)
{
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
    return WriteAll(fd_, line, length) == length;
}

LogFile::Result LogFile::Append(const std::string& text)
{
    std::lock_guard lock(mutex_);
    CalendarTime now;
    if (!clock_.LocalNow(now))
        now = CalendarTime{};  // the line is still written, with a zero time stamp

    std::string note;
    if (fd_ < 0 && !Open(note))
        return {Outcome::OpenFailed, 0, note};

    if ((!note.empty() && !WriteLine(now, note)) || !WriteLine(now, text)) {
        Close();
        return {Outcome::WriteFailed, 0, {}};
    }
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || static_cast<uint64_t>(position) >= kRestartBytes) {
        Close();
        return {Outcome::Restarting, position < 0 ? 0 : static_cast<uint64_t>(position), note};
    }
    lastWrittenSize_ = static_cast<uint64_t>(position);
    return {Outcome::Written, static_cast<uint64_t>(position), note};
}
