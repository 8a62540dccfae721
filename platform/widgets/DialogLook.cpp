/*
 * Sets one application-wide style sheet that puts each group box's caption in its top margin, over
 * the border.
 */
#include "platform/widgets/DialogLook.h"

#include <QApplication>

void UseDialogLook(QApplication& application)
{
    application.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0 2px; }"));
}
