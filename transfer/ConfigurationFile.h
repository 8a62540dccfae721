#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
    CreateFailed,  // no file can be created there, or the path names something other than a file
    WriteFailed,   // writing, flushing or renaming the new file failed
};

// Makes data the whole content of the file at path (created or replaced). The bytes go to a
// new file in the same folder that is renamed into place, so a failure at any point leaves a
// file that was there as it was. A replaced file keeps its permissions; through a symbolic
// link, the file it names is replaced.
ConfigWriteStatus WriteConfigurationFile(const std::string& path, std::string_view data);
