#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Texts shared by the monitor's source files.
namespace monitor_text {

inline constexpr const char* kNotAvailable = "Not available yet!";

// printf into the monitor's 1024-byte scratch text.
__attribute__((format(printf, 1, 2))) inline std::string Format(const char* format, ...)
{
    char scratch[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    return scratch;
}

}  // namespace monitor_text
