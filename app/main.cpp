#include "app/QVPcUtilityApp.h"
#include "platform/widgets/DialogLook.h"
#include "platform/widgets/Services.h"
#include "protocol/Settings.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    UseDialogLook(application);
    QVPcUtilityApp utility(SystemServices());
    return utility.InitInstance();
}
