/*
 * Finds the user's data and state folders by the XDG rules and creates a folder with its missing
 * parents. HomeFolder tries $HOME first and then the password entry. BaseFolder prefers an
 * absolute variable value over a default under that home. The two public lookups append the name
 * only when the base is not empty. MakeUserFolder stands alone but takes the paths these lookups
 * return.
 */
#include "platform/core/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kFolderMode = 0700;

std::string HomeFolder()
{
    // A relative $HOME is ignored like an unset one, so the password entry decides then.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; the buffer then has 4096 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when no entry exists, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A relative value is no base directory at all: the rules say to ignore it.
std::string BaseFolder(const char* variable, const char* underHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + underHome;
}

}  // namespace

std::string UserDataFolder(const std::string& name)
{
    const std::string base = BaseFolder("XDG_DATA_HOME", "/.local/share");
    return base.empty() ? base : base + "/" + name;
}

std::string UserStateFolder(const std::string& name)
{
    const std::string base = BaseFolder("XDG_STATE_HOME", "/.local/state");
    return base.empty() ? base : base + "/" + name;
}

bool MakeUserFolder(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // The search starts at index 1 so that a leading slash yields no empty prefix. For "/a/b" it
    // makes "/a", then the whole path once find returns npos. EEXIST lets existing parts pass.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST also comes from a file that is not a folder, so only this stat proves a directory.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
