#pragma once

class QDialog;

// Runs a dialog modally and returns its result (QDialog::Accepted = OK, Rejected = Cancel).
// Tests install a runner that drives the dialog instead of waiting for a user.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual int Run(QDialog& dialog) = 0;
};

class ExecDialogRunner final : public DialogRunner {
public:
    int Run(QDialog& dialog) override;  // dialog.exec()
};
