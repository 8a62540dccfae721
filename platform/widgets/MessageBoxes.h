#pragma once

#include "protocol/Report.h"

#include <string>

class QWidget;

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
