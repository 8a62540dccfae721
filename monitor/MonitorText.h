#pragma once

#include "protocol/TextParsers.h"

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

// The last two digits of text as a number (other characters skipped, missing digits 0).
inline int LastTwoDigits(const std::string& text)
{
    char field[2];
    RightAlignDigits(text.c_str(), static_cast<unsigned>(text.size()), field, sizeof field);
    return TwoDigits(field);
}

}  // namespace monitor_text
