#include "app/QVPcUtilityApp.h"
#include "platform/Services.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QVPcUtilityApp utility(SystemServices());
    return utility.InitInstance();
}
