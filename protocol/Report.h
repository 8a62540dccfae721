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

// Style flags of a message box: one button set and one icon.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ICONERROR = 0x10,        // error (stop) icon
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,      // exclamation icon
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,      // the second button (Cancel) is the default
};

// The button that closed a box.
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2 };
