#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// printf into a text of at most 1023 characters (a longer result is cut).
__attribute__((format(printf, 1, 2))) inline std::string Format(const char* format, ...)
{
    char scratch[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    return scratch;
}
