#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Configuration files: a clock's ConfigurationDump reply, byte for byte, in a file the user
// names. A dump writes the reply whole; a load reads the file back.

// The file the dialogs propose and the main window loads, in the working directory; the
// dialogs' filter and the extension they add to a name typed without one.
inline constexpr const char* kConfigurationFileName = "./ZORUvuzeVod.Txt";
inline constexpr const char* kConfigurationFileFilter = "Txt File <*.Txt>|*.Txt|All Files <*.*>|*.*||";
inline constexpr const char* kConfigurationFileExtension = ".Txt";

// Most bytes a file may hold to be loaded (a dump may write one more: a whole 2048-byte reply).
inline constexpr size_t kMaxConfigurationFileBytes = 2047;

// A configuration file's bytes, followed by a terminating NUL.
struct ConfigurationText {
    char text[kMaxConfigurationFileBytes + 1] = {};
    size_t length = 0;
};

enum class ConfigReadStatus {
    Ok,
    OpenFailed,  // the file cannot be opened for reading
    ReadFailed,  // empty, a read error, or more than kMaxConfigurationFileBytes bytes
};

// Reads the whole file in byte mode (no line-end translation) into out; on failure out is
// left empty. Never blocks on a FIFO or a device.
ConfigReadStatus ReadConfigurationFile(const std::string& path, ConfigurationText& out);

enum class ConfigWriteStatus {
    Ok,
    CreateFailed,  // no file may or can be created there, or the path names something other than a file
    WriteFailed,   // writing, flushing or putting the new file in place failed
};

// How a write holds the new bytes until they take the file's place.
enum class ConfigTemporary {
    // A file with no name (O_TMPFILE), linked in once whole: a write that is killed leaves
    // nothing behind. Where the file system has no such files, a named one as below.
    Unnamed,
    // A hidden file beside the target, ".<name>.<pid>-<n>.tmp". One left by a writer that was
    // killed is removed by the next write to the same file.
    Named,
};

// Whether a dump may make the file at path: CreateFailed with the errno in *error when not.
// Through symbolic links the file at the end of the chain counts (it need not exist yet); a
// chain that cannot be followed is refused. A file that exists must be a regular file that the
// user could write: for an ordinary user its permissions as access(2) judges them for the
// effective user, for root (whom permissions do not stop) a file with no write bit at all is
// refused. A new file's folder must exist (and be writable for an ordinary user).
ConfigWriteStatus CheckConfigurationTarget(const std::string& path, int* error = nullptr);

// Makes data the whole content of the file at path (created or replaced), after the checks of
// CheckConfigurationTarget. The bytes go to a temporary in the target's folder that takes the
// target's place whole, so a failure at any point leaves a file that was there as it was. A
// replaced file keeps its permissions; a symbolic link stays and the file it leads to gets
// the bytes. On failure *error is the errno that stopped it.
ConfigWriteStatus WriteConfigurationFile(const std::string& path, std::string_view data, int* error = nullptr,
                                         ConfigTemporary temporary = ConfigTemporary::Unnamed);

// What a configuration file is checked for before it goes to any clock.
enum class ConfigurationUse {
    Load,  // a LoadConfiguration: a <Sequence> element to send
    Test,  // the manufacturing test: a whole dump it can load and compare with
};

// Reads the file at path and checks it for the use: true, else false with why ("cannot be
// opened", "empty, unreadable or longer than 2047 bytes", "not a configuration file (no
// <Sequence> element)", "not a configuration dump the test can load").
bool CheckConfigurationFile(const std::string& path, ConfigurationUse use, std::string& why);

// Where a dump of many clocks puts one clock's configuration: folder/SERIAL.Txt, named by its
// serial number; a serial that is no file name ("", ".", "..") gives "clock-ADDRESS". What a
// clock sent is made safe: control bytes as "\xNN" (EscapedControlChars), '/', '*' and '?' as
// '_', and a leading '-' as '_', so that the file stays in the folder and its name on one line.
std::string ConfigurationDumpPath(const std::string& folder, const std::string& serial, const std::string& address);

// One clock of a dump of many, as its name is chosen.
struct DumpedClock {
    std::string serial;
    std::string address;
    std::string mac;  // "00:04:A3:12:34:56"; empty when unknown
};

// The dump paths of many clocks into one folder, in their order, named as
// ConfigurationDumpPath names them; clocks that would share a file (two clocks with one serial
// number) each get their MAC address after the name ("001000003-0004A3123456.Txt"), or their
// address when the MAC is unknown, and then a number, so that no dump overwrites another.
std::vector<std::string> ConfigurationDumpPaths(const std::string& folder, const std::vector<DumpedClock>& clocks);
