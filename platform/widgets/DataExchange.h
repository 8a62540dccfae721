#pragma once

#include <string>

class MessageBoxes;
class QLineEdit;
class QWidget;

// Exchange of a model's text field with an edit that accepts at most `limit` characters.
// Push shows the whole value, also one longer than the limit (typing stays limited).
void PushText(QLineEdit* edit, const std::string& value, int limit);

// Read takes the edit's text into value. Text longer than the limit is refused: the box
// "Enter no more than %1 characters." (warning icon) is shown, the edit gets the focus with
// its text selected, value is left as it was, and the result is false.
bool ReadText(QLineEdit* edit, std::string& value, int limit, MessageBoxes& boxes, QWidget* owner);

// ReadText for an edit the user can change. One the user cannot change (disabled or
// read-only) holds what the model pushed into it, and a value over its limit could not be
// corrected there: it is skipped, value stays as it is, and the result is true.
bool ReadEditableText(QLineEdit* edit, std::string& value, int limit, MessageBoxes& boxes, QWidget* owner);

// Caption of the boxes the data exchange shows itself.
inline constexpr const char* kApplicationCaption = "QVPcUtility";
