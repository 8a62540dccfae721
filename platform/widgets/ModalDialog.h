#pragma once

#include "platform/widgets/FormBuilder.h"

#include <QDialog>

class DialogRunner;

// A dialog run modally through the DialogRunner, with its form's controls found by id.
class ModalDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalDialog)

public:
    // OnInitDialog, then the runner (closing the dialog cancels it), then OnEndDialog.
    // QDialog::Accepted or QDialog::Rejected.
    int DoModal();

    // Start-up, run each time the dialog opens.
    virtual void OnInitDialog() = 0;

    // nullptr for an id the form does not hold.
    QWidget* Control(int id) const { return controls_.Control(id); }

protected:
    ModalDialog(DialogRunner& runner, QWidget* parent);

    // After the runner returned, whatever the result.
    virtual void OnEndDialog() {}

    FormControls& Controls() { return controls_; }

private:
    DialogRunner& runner_;
    FormControls controls_;
};
