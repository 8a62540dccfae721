/*
 * Runs a dialog modally through the injected runner, between the subclass's start-up and end
 * hooks.
 */
#include "platform/widgets/ModalDialog.h"

#include "platform/widgets/DialogRunner.h"

ModalDialog::ModalDialog(DialogRunner& runner, QWidget* parent) : QDialog(parent), runner_(runner) {}

int ModalDialog::DoModal()
{
    OnInitDialog();
    // Preset so a run that ends without accepting reports Rejected.
    setResult(QDialog::Rejected);
    const int result = runner_.Run(*this);
    OnEndDialog();
    return result;
}
