#pragma once

// What a test's dialog step does in place of the user: type into a field, press OK.

#include "platform/widgets/ControlName.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/Text.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>

#include <string>

// Replaces the text of the field with objectName "id<N>" the way typing or pasting does: cut
// to the field's limit.
inline void Type(QDialog& dialog, int id, const std::string& text)
{
    QLineEdit* edit = dialog.findChild<QLineEdit*>(ControlName(id));
    edit->clear();
    edit->insert(Latin1(text));
}

// Presses OK (every dialog's OK button has the id IDOK); the dialog's result.
inline int PressOk(QDialog& dialog)
{
    dialog.findChild<QAbstractButton*>(ControlName(IDOK))->click();
    return dialog.result();
}
