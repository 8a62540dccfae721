#pragma once

#include "protocol/TextParsers.h"

#include <string>

// Text helpers shared by the monitor's source files.
namespace monitor_text {

// The last two digits of text as a number (other characters skipped, missing digits 0).
inline int LastTwoDigits(const std::string& text)
{
    char field[2];
    RightAlignDigits(text.c_str(), static_cast<unsigned>(text.size()), field, sizeof field);
    return TwoDigits(field);
}

}  // namespace monitor_text
