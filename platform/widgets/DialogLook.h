#pragma once

class QApplication;

// The look the dialogs' templates were laid out for: a group box's caption sits on its top
// border line, so the frame keeps the whole height of its geometry for the controls inside.
void UseDialogLook(QApplication& application);
