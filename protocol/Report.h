#pragma once

#include <string>

// Whether a shown message carries the tag of the operation that reports it.
enum MessageModeKind : int {
    Friendly = 0,  // the text alone
    Verbose = 1,   // "<Class::Operation()> " followed by the text
};

// The text shown, logged and boxed for a report: tag + text in Verbose, text alone otherwise.
inline std::string ComposeReport(int mode, const std::string& sourceTag, const std::string& text)
{
    return mode == Verbose ? sourceTag + text : text;
}
