#pragma once

#include <string>

class QWidget;

// Style flags of a message box: one button set and one icon.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ICONERROR = 0x10,        // error (stop) icon
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,      // exclamation icon
    MB_ICONINFORMATION = 0x40,
};

// The button that closed a box.
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2 };

// Shows modal message boxes; tests install a scripted double that records and answers them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// QMessageBox with the caption as window title; Latin-1 texts.
class QtMessageBoxes final : public MessageBoxes {
public:
    int Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags) override;
};
