/*
 * Blocks in QDialog::exec's nested event loop until the dialog closes.
 */
#include "platform/widgets/DialogRunner.h"

#include <QDialog>

int ExecDialogRunner::Run(QDialog& dialog)
{
    return dialog.exec();
}
