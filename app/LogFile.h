#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class HostClock;

// The status log "./QVPcUtility.Log": one time-stamped line per status text. Opened on the
// first line (emptied at each opening), closed after a write error and when it reaches
// kRestartBytes, so that the next line starts it again. What an opening would empty is kept
// first as "./QVPcUtility.Log.1" (replacing an older one), so the lines of the run before,
// or of the million bytes before a restart, survive. Lines are written with write(2), so a
// line handed over survives any end of the process. Safe to call from any thread.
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
    };

    static constexpr const char* kPath = "./QVPcUtility.Log";
    static constexpr const char* kPreviousSuffix = ".1";
    static constexpr uint64_t kRestartBytes = 1000000;
    // Time stamp and text together are cut to this many characters; a line feed follows.
    static constexpr size_t kLineChars = 1021;

    explicit LogFile(HostClock& clock, std::string path = kPath);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    Result Append(const std::string& text);
    bool IsOpen() const;
    // The file's size after the newest line that was written and kept it open (0: none yet).
    uint64_t LastWrittenSize() const { return lastWrittenSize_.load(); }

private:
    bool Open();
    // An open, locked descriptor of path_, or -1.
    int OpenLocked() const;
    void Close();

    HostClock& clock_;
    const std::string path_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::atomic<uint64_t> lastWrittenSize_{0};
};
