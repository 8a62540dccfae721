#pragma once

#include <string>

// What the command line asks of qvpcutility. Read before anything else runs, so that
// --help, --version and a wrong option need no display and touch no file.
struct CommandLine {
    enum class Action {
        Run,      // open the main window
        Help,     // print HelpText() on standard output, exit 0
        Version,  // print VersionText() on standard output, exit 0
        Wrong     // print `error` and UsageText() on standard error, exit 2
    };
    Action action = Action::Run;
    bool desktop = false;  // --desktop: work in the user's data folder
    std::string error;     // Wrong: which argument, in one line
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The synopsis; HelpText() begins with it.
std::string UsageText();
// Options, environment, files and where they go, exit codes.
std::string HelpText();
// "qvpcutility 1.2.3.21" and a line feed.
std::string VersionText();

// Why no window can be opened, in one line, when the environment names no display that Qt
// could use; empty otherwise. Platforms that need no display server (offscreen, minimal,
// eglfs, vnc, ...) always pass; so do xcb with DISPLAY and wayland with WAYLAND_DISPLAY.
std::string MissingDisplay();
