#pragma once

// Whole files as bytes and a scratch working directory, for tests (header only, so that
// pure tests need not link the test library).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's bytes with content; false when it could not be written.
inline bool WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return !out.fail();
}

// Makes a fresh temporary directory the working directory for the life of the object.
class ScopedTempDir {
public:
    ScopedTempDir()
    {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/qv-app-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            // No directory of its own: the test fails, and nothing is removed at its end.
            ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
            return;
        }
        path_ = made;
        std::filesystem::current_path(path_);
    }
    ~ScopedTempDir()
    {
        if (path_.empty())
            return;
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
