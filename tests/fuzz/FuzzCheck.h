#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Ends the run with the invariant's name, which libFuzzer reports with the input.
inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant failed: %s\n", what);
        std::abort();
    }
}

// An invariant that the stack trace names well enough.
inline void Check(bool condition)
{
    Check(condition, "see the stack trace");
}

// One memory file rewritten for every input, opened by the code under test through /proc.
struct MemoryFile {
    int fd = -1;
    std::string path;

    explicit MemoryFile(const char* name)
    {
        fd = ::memfd_create(name, MFD_CLOEXEC);
        Check(fd >= 0, "memfd_create");
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    void Write(const void* data, size_t size) const
    {
        Check(::ftruncate(fd, 0) == 0, "ftruncate");
        Check(size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "pwrite");
    }
};

// The bytes split at 0xFF into `count` values (the last one takes the rest), each cut to
// maxEach bytes.
inline std::vector<std::string> SplitValues(const uint8_t* data, size_t size, size_t count, size_t maxEach)
{
    std::vector<std::string> values(count);
    size_t field = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && field + 1 < count) {
            ++field;
            continue;
        }
        if (values[field].size() < maxEach)
            values[field].push_back(static_cast<char>(data[i]));
    }
    return values;
}
