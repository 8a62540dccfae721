#include "app/CommandLine.h"

#include "app/REReVurudovIva.h"
#include "protocol/Settings.h"

#include <cstdlib>
#include <string_view>

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (arg == "--desktop") {
            line.desktop = true;
            continue;
        }
        line.action = CommandLine::Action::Wrong;
        line.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option: " : "unexpected argument: ") + std::string(arg);
        return line;
    }
    return line;
}

std::string UsageText()
{
    const std::string name = kProgramFileName;
    return "usage: " + name + " [--desktop]\n       " + name + " --help | --version\n";
}

std::string HelpText()
{
    return UsageText()
           + "\n"
             "Finds PoE network clocks on the local network, changes their network settings and\n"
             "opens a monitor on one clock. Needs a display.\n"
             "\n"
             "Options:\n"
             "  --desktop    work in the user's data folder, $XDG_DATA_HOME/qvpcutility\n"
             "               (default ~/.local/share/qvpcutility), created when missing; the\n"
             "               desktop entry starts it so. Without it, in the current directory.\n"
             "  -h, --help   print this help and exit\n"
             "  --version    print the version and exit\n"
             "\n"
             "Environment:\n"
             "  QV_MANUFACTURING=1  enables the Manufacturing button (the production test)\n"
             "                      after every scan\n"
             "  XDG_DATA_HOME, XDG_STATE_HOME  the user's data and state folders\n"
             "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  the display the window opens on\n"
             "\n"
             "Files, in the working directory:\n"
             "  QVPcUtility.Log      the log: every report, time-stamped; started afresh\n"
             "                       at each start and at 1,000,000 bytes\n"
             "  QVPcUtility.Log.1    what the log held before it last started afresh\n"
             "  DURiDav.Hex          the firmware image Firmware Load proposes\n"
             "  ZORUvuzeVod.Txt      the configuration file Configuration Dump and Load propose\n"
             "                       and the manufacturing test loads\n"
             "When the working directory cannot be written, the log and its older copy go to\n"
             "$XDG_STATE_HOME/qvpcutility (default ~/.local/state/qvpcutility), created when\n"
             "missing; the log's first line and the status line say so.\n"
             "\n"
             "Exit status: 0 when the window is closed, 1 when it cannot start (no display, no\n"
             "network sockets), 2 for a wrong option or argument.\n";
}

std::string VersionText()
{
    return std::string(kProgramFileName) + " " + REReVurudovIva::kVersion + "\n";
}

std::string MissingDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Qt tries the platforms of a ';'-separated list in turn; each may carry ":options".
    std::string_view rest = platform ? platform : "";
    bool named = false;
    bool needsX = false;
    bool needsWayland = false;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name.empty())
            continue;
        named = true;
        if (name == "xcb")
            needsX = true;
        else if (name.substr(0, 7) == "wayland")
            needsWayland = true;
        else
            return {};  // offscreen, minimal, eglfs, vnc, ...: no display server needed
    }
    if (!named) {
        if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
            return {};
        return "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    }
    if ((needsX && IsSet("DISPLAY")) || (needsWayland && IsSet("WAYLAND_DISPLAY")))
        return {};
    const std::string needs = needsX && needsWayland ? "DISPLAY or WAYLAND_DISPLAY, neither of which is set"
                              : needsX                ? "DISPLAY, which is not set"
                                                      : "WAYLAND_DISPLAY, which is not set";
    return "cannot open a window: QT_QPA_PLATFORM=" + std::string(platform) + " needs " + needs;
}
