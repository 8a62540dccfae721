#include "app/QVPcUtilityApp.h"
#include "platform/DialogLook.h"
#include "platform/Services.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    UseDialogLook(application);
    QVPcUtilityApp utility(SystemServices());
    return utility.InitInstance();
}
