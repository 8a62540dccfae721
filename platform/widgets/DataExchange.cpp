#include "platform/widgets/DataExchange.h"

#include "platform/widgets/MessageBoxes.h"
#include "platform/core/Text.h"

#include <QLineEdit>

#include <algorithm>

void PushText(QLineEdit* edit, const std::string& value, int limit)
{
    const QString text = Latin1(value);
    // QLineEdit cuts its text to the maximum length, so a longer value widens the limit.
    edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    edit->setText(text);
    // A field the user cannot edit shows the beginning of a value too long for it.
    if (edit->isReadOnly())
        edit->setCursorPosition(0);
}

bool ReadText(QLineEdit* edit, std::string& value, int limit, MessageBoxes& boxes, QWidget* owner)
{
    const QString text = edit->text();
    if (text.size() > limit) {
        const std::string message = Bytes(QStringLiteral("Enter no more than %1 characters.").arg(limit));
        boxes.Show(owner, message, kApplicationCaption, MB_OK | MB_ICONWARNING);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = Bytes(text);
    return true;
}

bool ReadEditableText(QLineEdit* edit, std::string& value, int limit, MessageBoxes& boxes, QWidget* owner)
{
    if (!edit->isEnabled() || edit->isReadOnly())
        return true;
    return ReadText(edit, value, limit, boxes, owner);
}
