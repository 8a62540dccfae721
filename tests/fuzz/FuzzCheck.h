#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Ends the run with the invariant's name, which libFuzzer reports with the input.
inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant failed: %s\n", what);
        std::abort();
    }
}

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
