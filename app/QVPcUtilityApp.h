#pragma once

struct Services;

// The application: starts the socket layer, runs the one main window modally, ends with it.
class QVPcUtilityApp final {
public:
    explicit QVPcUtilityApp(Services& services) : services_(services) {}

    // Runs the program; the process's exit code.
    int InitInstance();

private:
    Services& services_;
};
