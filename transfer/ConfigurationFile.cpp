#include "transfer/ConfigurationFile.h"

#include "transfer/FileWrite.h"

#include "protocol/ConfigPackets.h"
#include "protocol/ConfigurationCheck.h"
#include "protocol/TextParsers.h"

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read more than a loadable file holds tells a file that is too long.
constexpr size_t kReadLimit = kMaxConfigurationFileBytes + 1;
// Temporary names keep this much of the file's name, so that they stay within NAME_MAX.
constexpr size_t kTempNameKeep = 200;
constexpr int kTempNameAttempts = 100;
// Symbolic links followed to the file a write replaces, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool ReadSome(int fd, char* buffer, size_t wanted, ssize_t& got)
{
    do {
        got = ::read(fd, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    return got >= 0;
}

// The file a write makes or replaces, and its folder.
struct WriteTarget {
    std::string path;    // the file itself: no symbolic link
    std::string folder;  // "." for a bare name
    std::string name;
    bool replacing = false;  // the file exists (`existing` holds its status)
    struct stat existing {};
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from path to the file at the end of the chain, which need not exist.
bool FollowLinks(const std::string& path, std::string& file, int& error)
{
    file = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true;  // a file to be made; its folder is checked later
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(file.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;  // a link that changed meanwhile counts as unreadable
            return false;
        }
        const std::string to(link.data(), static_cast<size_t>(n));
        file = to[0] == '/' ? to : FolderOf(file) + "/" + to;
    }
    error = ELOOP;
    return false;
}

// For root every permission check passes, so only the mode bits can say a file is read-only.
bool UserMayWrite(const std::string& path, const struct stat& st, int& error)
{
    if (::geteuid() == 0) {
        if ((st.st_mode & kAnyWriteBit) != 0)
            return true;
        error = EACCES;
        return false;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

bool ResolveTarget(const std::string& path, WriteTarget& target, int& error)
{
    if (path.empty()) {
        error = ENOENT;
        return false;
    }
    if (!FollowLinks(path, target.path, error))
        return false;
    target.folder = FolderOf(target.path);
    const size_t slash = target.path.rfind('/');
    target.name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    if (target.name.empty()) {
        error = EISDIR;
        return false;
    }
    target.replacing = ::stat(target.path.c_str(), &target.existing) == 0;
    if (target.replacing) {
        if (S_ISDIR(target.existing.st_mode)) {
            error = EISDIR;
            return false;
        }
        if (!S_ISREG(target.existing.st_mode)) {
            error = EINVAL;
            return false;
        }
        return UserMayWrite(target.path, target.existing, error);
    }
    if (errno != ENOENT) {
        error = errno;
        return false;
    }
    struct stat folder {};
    if (::stat(target.folder.c_str(), &folder) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    if (::geteuid() != 0 && ::faccessat(AT_FDCWD, target.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = errno;
        return false;
    }
    return true;
}

std::string TempPrefix(const WriteTarget& target)
{
    return "." + target.name.substr(0, kTempNameKeep) + ".";
}

std::string NewTempName(const WriteTarget& target)
{
    static std::atomic<unsigned> counter{0};
    return target.folder + "/" + TempPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(++counter)
           + ".tmp";
}

// The writer's process id in a temporary's name ".<name>.<pid>-<n>.tmp", or 0 when the name is
// not one of this file's temporaries.
pid_t TempWriter(std::string_view entry, const std::string& prefix)
{
    static constexpr std::string_view kSuffix = ".tmp";
    if (entry.size() <= prefix.size() + kSuffix.size() || !entry.starts_with(prefix) || !entry.ends_with(kSuffix))
        return 0;
    const std::string_view middle = entry.substr(prefix.size(), entry.size() - prefix.size() - kSuffix.size());
    const char* const end = middle.data() + middle.size();
    pid_t pid = 0;
    unsigned long number = 0;
    const auto [dash, pidError] = std::from_chars(middle.data(), end, pid);
    if (pidError != std::errc() || dash == end || *dash != '-')
        return 0;
    const auto [last, numberError] = std::from_chars(dash + 1, end, number);
    if (numberError != std::errc() || last != end || dash + 1 == end)
        return 0;
    return pid;
}

// Removes the named temporaries of this file whose writers are gone (killed while writing);
// those of a writer still running are its own.
void RemoveStaleTemporaries(const WriteTarget& target)
{
    DIR* folder = ::opendir(target.folder.c_str());
    if (folder == nullptr)
        return;
    const std::string prefix = TempPrefix(target);
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t writer = TempWriter(entry->d_name, prefix);
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// Writes the bytes, gives a replaced file's permissions and flushes; false with the errno.
bool FillTemporary(int fd, const WriteTarget& target, std::string_view data, int& error)
{
    errno = 0;
    if (WriteAll(fd, data.data(), data.size()) != data.size()) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    if ((target.replacing && ::fchmod(fd, target.existing.st_mode & 07777) != 0) || ::fsync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Gives the unnamed file open at fd the name `name`: through /proc, else by its descriptor
// (which needs a capability).
bool LinkUnnamed(int fd, const std::string& name, int& error)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    error = errno;
    if (error == EEXIST)
        return false;
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool CloseChecked(int fd, int& error)
{
    if (::close(fd) == 0)
        return true;
    error = errno;
    return false;
}

// Puts the temporary named temp in the target's place; it is gone afterwards either way.
ConfigWriteStatus RenameIntoPlace(const std::string& temp, const WriteTarget& target, int& error)
{
    if (::rename(temp.c_str(), target.path.c_str()) == 0)
        return ConfigWriteStatus::Ok;
    error = errno;
    ::unlink(temp.c_str());
    return ConfigWriteStatus::WriteFailed;
}

// The write through a named temporary.
ConfigWriteStatus WriteThroughNamed(const WriteTarget& target, std::string_view data, int& error)
{
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = NewTempName(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = errno;
            return ConfigWriteStatus::CreateFailed;
        }
    }
    if (fd < 0) {
        error = EEXIST;
        return ConfigWriteStatus::CreateFailed;
    }
    const bool filled = FillTemporary(fd, target, data, error);
    if (!CloseChecked(fd, error) || !filled) {
        ::unlink(temp.c_str());
        return ConfigWriteStatus::WriteFailed;
    }
    return RenameIntoPlace(temp, target, error);
}

// The outcome of a write through an unnamed temporary; Unlinkable: it could not be given a
// name, and nothing has changed.
enum class UnnamedOutcome { Done, Unlinkable };

// The write through the unnamed file open at fd, which it closes.
UnnamedOutcome WriteThroughUnnamed(int fd, const WriteTarget& target, std::string_view data,
                                   ConfigWriteStatus& status, int& error)
{
    if (!FillTemporary(fd, target, data, error)) {
        ::close(fd);
        status = ConfigWriteStatus::WriteFailed;
        return UnnamedOutcome::Done;
    }
    // A new file appears under its own name at once, whole.
    if (!target.replacing && LinkUnnamed(fd, target.path, error)) {
        status = CloseChecked(fd, error) ? ConfigWriteStatus::Ok : ConfigWriteStatus::WriteFailed;
        return UnnamedOutcome::Done;
    }
    // A file is replaced by a rename, which needs a name for a moment.
    std::string temp;
    bool linked = false;
    for (int attempt = 0; attempt < kTempNameAttempts && !linked; ++attempt) {
        temp = NewTempName(target);
        linked = LinkUnnamed(fd, temp, error);
        if (!linked && error != EEXIST)
            break;
    }
    const bool closed = CloseChecked(fd, error);
    if (!linked)
        return UnnamedOutcome::Unlinkable;
    if (!closed) {
        ::unlink(temp.c_str());
        status = ConfigWriteStatus::WriteFailed;
        return UnnamedOutcome::Done;
    }
    status = RenameIntoPlace(temp, target, error);
    return UnnamedOutcome::Done;
}

// Open errors that say the file system (or kernel) makes no unnamed files.
bool NoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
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

ConfigWriteStatus CheckConfigurationTarget(const std::string& path, int* error)
{
    WriteTarget target;
    int why = 0;
    const bool ok = ResolveTarget(path, target, why);
    if (error != nullptr)
        *error = ok ? 0 : why;
    return ok ? ConfigWriteStatus::Ok : ConfigWriteStatus::CreateFailed;
}

ConfigWriteStatus WriteConfigurationFile(const std::string& path, std::string_view data, int* error,
                                         ConfigTemporary temporary)
{
    int why = 0;
    const auto result = [&](ConfigWriteStatus status) {
        if (error != nullptr)
            *error = status == ConfigWriteStatus::Ok ? 0 : why;
        return status;
    };
    WriteTarget target;
    if (!ResolveTarget(path, target, why))
        return result(ConfigWriteStatus::CreateFailed);
    RemoveStaleTemporaries(target);

    if (temporary == ConfigTemporary::Unnamed) {
        const int fd = ::open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ConfigWriteStatus status = ConfigWriteStatus::WriteFailed;
            if (WriteThroughUnnamed(fd, target, data, status, why) == UnnamedOutcome::Done)
                return result(status);
        } else if (!NoUnnamedFiles(errno)) {
            why = errno;
            return result(ConfigWriteStatus::CreateFailed);
        }
    }
    return result(WriteThroughNamed(target, data, why));
}

bool CheckConfigurationFile(const std::string& path, ConfigurationUse use, std::string& why)
{
    ConfigurationText file;
    switch (ReadConfigurationFile(path, file)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::OpenFailed:
        why = "cannot be opened";
        return false;
    case ConfigReadStatus::ReadFailed:
        why = "empty, unreadable or longer than " + std::to_string(kMaxConfigurationFileBytes) + " bytes";
        return false;
    }
    if (!ConfigurationBody(file.text, file.length)) {
        why = "not a configuration file (no <Sequence> element)";
        return false;
    }
    if (use == ConfigurationUse::Test && !IsLoadableConfiguration(file.text, file.length)) {
        why = "not a configuration dump the test can load";
        return false;
    }
    return true;
}

namespace {

// A part of a file name made of what a clock sent: its control bytes shown as terminals show
// them ("\x1b"), and '/', '*' and '?' as '_', so that the name stays in its folder, on one
// line, and no shell pattern.
std::string FileNamePart(const std::string& text)
{
    std::string part = EscapedControlChars(text);
    for (char& c : part) {
        if (c == '/' || c == '*' || c == '?')
            c = '_';
    }
    return part;
}

}  // namespace

std::string ConfigurationDumpPath(const std::string& folder, const std::string& serial, const std::string& address)
{
    std::string name = FileNamePart(serial);
    if (name.empty() || name == "." || name == "..")
        name = "clock-" + FileNamePart(address);
    // No name that a command would take for an option.
    if (name.front() == '-')
        name.front() = '_';
    return folder + "/" + name + kConfigurationFileExtension;
}

std::vector<std::string> ConfigurationDumpPaths(const std::string& folder, const std::vector<DumpedClock>& clocks)
{
    std::vector<std::string> paths;
    std::map<std::string, int> uses;
    for (const DumpedClock& c : clocks) {
        paths.push_back(ConfigurationDumpPath(folder, c.serial, c.address));
        ++uses[paths.back()];
    }
    // Names of one clock stay as they are; the others keep clear of them and of each other.
    std::set<std::string> taken;
    for (const std::string& path : paths) {
        if (uses[path] == 1)
            taken.insert(path);
    }
    const size_t extension = std::char_traits<char>::length(kConfigurationFileExtension);
    for (size_t i = 0; i < clocks.size(); ++i) {
        std::string& path = paths[i];
        if (uses[path] == 1)
            continue;
        std::string tell;
        for (char c : FileNamePart(clocks[i].mac.empty() ? clocks[i].address : clocks[i].mac)) {
            if (c != ':')
                tell += c;
        }
        path.insert(path.size() - extension, "-" + tell);
        const std::string told = path;
        for (int n = 2; taken.count(path) != 0; ++n)
            path = told.substr(0, told.size() - extension) + "-" + std::to_string(n) + kConfigurationFileExtension;
        taken.insert(path);
    }
    return paths;
}
