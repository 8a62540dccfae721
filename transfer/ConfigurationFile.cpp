#include "transfer/ConfigurationFile.h"

#include "transfer/FileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read more than a loadable file holds tells a file that is too long.
constexpr size_t kReadLimit = kMaxConfigurationFileBytes + 1;
// Temporary names keep this much of the file's name, so that they stay within NAME_MAX.
constexpr size_t kTempNameKeep = 200;
constexpr int kTempNameAttempts = 100;

bool ReadSome(int fd, char* buffer, size_t wanted, ssize_t& got)
{
    do {
        got = ::read(fd, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    return got >= 0;
}

// The file a write to path replaces: path itself, or what a symbolic link there leads to.
std::string WriteTarget(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;  // a dangling link: the write replaces the link
    std::string target = resolved;
    std::free(resolved);
    return target;
}

}  // namespace

ConfigReadStatus ReadConfigurationFile(const std::string& path, ConfigurationText& out)
{
    out = ConfigurationText{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return ConfigReadStatus::OpenFailed;
    char buffer[kReadLimit];
    size_t total = 0;
    bool atEnd = false;
    bool failed = false;
    while (total < kReadLimit) {
        ssize_t got = 0;
        if (!ReadSome(fd, buffer + total, kReadLimit - total, got)) {
            failed = true;
            break;
        }
        if (got == 0) {
            atEnd = true;
            break;
        }
        total += static_cast<size_t>(got);
    }
    ::close(fd);
    if (failed || !atEnd || total == 0 || total > kMaxConfigurationFileBytes)
        return ConfigReadStatus::ReadFailed;
    std::memcpy(out.text, buffer, total);
    out.text[total] = '\0';
    out.length = total;
    return ConfigReadStatus::Ok;
}

ConfigWriteStatus WriteConfigurationFile(const std::string& path, std::string_view data)
{
    if (path.empty())
        return ConfigWriteStatus::CreateFailed;
    const std::string target = WriteTarget(path);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        return ConfigWriteStatus::CreateFailed;

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return ConfigWriteStatus::CreateFailed;

    std::string temp;
    int fd = -1;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = folder + "/." + name.substr(0, kTempNameKeep) + "." + std::to_string(::getpid()) + "-"
               + std::to_string(++counter) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return ConfigWriteStatus::CreateFailed;
    }
    if (fd < 0)
        return ConfigWriteStatus::CreateFailed;

    bool ok = WriteAll(fd, data.data(), data.size()) == data.size();
    if (ok && replacing)
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return ConfigWriteStatus::WriteFailed;
    }
    return ConfigWriteStatus::Ok;
}
