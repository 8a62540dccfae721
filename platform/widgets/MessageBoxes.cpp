/*
 * Maps the flag word's icon and button fields onto a modal QMessageBox and returns IDCANCEL or
 * IDOK for the button that closed it.
 */
#include "platform/widgets/MessageBoxes.h"

#include "platform/core/Text.h"

#include <QMessageBox>
#include <QString>

namespace {

constexpr unsigned kButtonMask = 0x0F;
constexpr unsigned kIconMask = 0xF0;

QMessageBox::Icon IconOf(unsigned flags)
{
    // Only the icon field is compared, so button or default-button bits in flags do not disturb
    // the match; an icon value with no case gives a box without an icon.
    switch (flags & kIconMask) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

int QtMessageBoxes::Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags)
{
    // Any button value other than MB_OKCANCEL gives an OK-only box.
    const bool withCancel = (flags & kButtonMask) == MB_OKCANCEL;
    QMessageBox box(IconOf(flags), Latin1(caption), Latin1(text),
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, owner);
    // Plain text, so markup-like characters in a message show as typed.
    box.setTextFormat(Qt::PlainText);
    // MB_DEFBUTTON2 counts only when Cancel exists; an OK-only box always defaults to OK.
    box.setDefaultButton(withCancel && (flags & MB_DEFBUTTON2) ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    // Escape answers with the escape button, so only a box with Cancel can report IDCANCEL.
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}
