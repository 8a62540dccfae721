#pragma once

#include "platform/core/UserFolders.h"
#include "protocol/Settings.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class HostClock;
struct CalendarTime;

// The status log "./QVPcUtility.Log": one time-stamped line per status text. Opened on the
// first line (emptied at each opening), closed after a write error and when it reaches
// kRestartBytes, so that the next line starts it again. What an opening would empty is kept
// first as "./QVPcUtility.Log.1" (replacing an older one), so the lines of the run before,
// or of the million bytes before a restart, survive. When the working directory cannot be
// written, both go to the fallback folder (the user's state folder), and the log's first
// line says so. Lines are written with write(2), so a line handed over survives any end of
// the process. Safe to call from any thread.
class LogFile final {
public:
    // Result of appending one line.
    enum class Outcome {
        Written,     // the line is in the file; `size` is the file's size in bytes
        Restarting,  // the line is in the file, which is now closed (size limit or lost position)
        OpenFailed,  // the file could not be opened (or is held by another process); line lost
        WriteFailed  // the line was not written in full; the file is closed
    };
    struct Result {
        Outcome outcome = Outcome::Written;
        uint64_t size = 0;
        // Written or Restarting: when this line opened the log in the fallback folder, the
        // log's first line, which says where it went and why; empty otherwise.
        // OpenFailed: each file tried, with the reason it failed ("PATH: REASON; PATH: REASON").
        std::string note;
    };

    static constexpr const char* kPath = "./QVPcUtility.Log";
    static constexpr const char* kPreviousSuffix = ".1";
    static constexpr uint64_t kRestartBytes = 1000000;
    // Time stamp and text together are cut to this many characters; a line feed follows.
    static constexpr size_t kLineChars = 1021;

    // fallbackFolder: where the log goes when path's directory cannot be written, created
    // when missing; empty: nowhere else.
    explicit LogFile(HostClock& clock, std::string path = kPath,
                     std::string fallbackFolder = UserStateFolder(kProgramFileName));
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    Result Append(const std::string& text);
    bool IsOpen() const;
    // The file's size after the newest line that was written and kept it open (0: none yet).
    uint64_t LastWrittenSize() const { return lastWrittenSize_.load(); }

private:
    // Opens path_, else the fallback; false with the reasons in note. On success note is empty,
    // or the first line to write when the log went to the fallback folder.
    bool Open(std::string& note);
    // An open, emptied descriptor of path, its older content kept; -1 with errno otherwise
    // (EWOULDBLOCK: another process holds it).
    static int OpenFresh(const std::string& path);
    // An open, locked descriptor of path, or -1 with errno.
    static int OpenLocked(const std::string& path);
    bool WriteLine(const CalendarTime& now, const std::string& text);
    void Close();

    HostClock& clock_;
    const std::string path_;
    const std::string fallbackFolder_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::atomic<uint64_t> lastWrittenSize_{0};
};
