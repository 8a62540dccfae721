#include "app/CommandLine.h"
#include "app/QVPcUtilityApp.h"
#include "platform/core/UserFolders.h"
#include "platform/widgets/DialogLook.h"
#include "platform/widgets/Services.h"
#include "protocol/Settings.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int kExitNoDisplay = 1;
constexpr int kExitWrongUsage = 2;

// Started from the desktop entry: the user's data folder, not the home folder the desktop
// starts programs in. Should it fail, the current directory serves.
void EnterDataFolder()
{
    const std::string folder = UserDataFolder(kProgramFileName);
    if (!MakeUserFolder(folder) || ::chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "%s: cannot work in %s: %s; working in the current directory\n", kProgramFileName,
                     folder.empty() ? "the user's data folder (no home folder)" : folder.c_str(),
                     std::strerror(errno));
}

}  // namespace

int main(int argc, char* argv[])
{
    const CommandLine command = ParseCommandLine(argc, argv);
    switch (command.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Wrong:
        std::fprintf(stderr, "%s: %s\n%s", kProgramFileName, command.error.c_str(), UsageText().c_str());
        return kExitWrongUsage;
    case CommandLine::Action::Run:
        break;
    }
    // Qt would abort without a display.
    if (const std::string missing = MissingDisplay(); !missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgramFileName, missing.c_str());
        return kExitNoDisplay;
    }
    if (command.desktop)
        EnterDataFolder();

    QApplication application(argc, argv);
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    UseDialogLook(application);
    QVPcUtilityApp utility(SystemServices());
    return utility.InitInstance();
}
