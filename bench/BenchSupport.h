#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// Windows of a benchmark run offscreen unless the environment names a platform. Call before
// the QApplication is made.
inline void OffscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A fresh directory under /tmp as the working directory (the windows write their log and
// files there), removed again with the object.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        char pattern[] = "/tmp/qv-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr && ::chdir(pattern) == 0)
            path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool Entered() const { return !path_.empty(); }

private:
    std::string path_;
};
