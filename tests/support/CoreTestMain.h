#pragma once

#include <functional>

// Bodies of main() for test executables that need QtCore alone (the clock engines): both
// create a QCoreApplication and run every GoogleTest test.
int RunCoreTests(int argc, char** argv);
// Calls RequireNetworkLab(argv[0]) first: the process ends unless it runs inside the lab.
int RunCoreNetworkLabTests(int argc, char** argv);

// Points the user's settings (QSettings) at a scratch folder that lives as long as the
// process: no test reads or writes the settings of whoever runs it. Every test main calls it.
void KeepSettingsInScratchFolder();

// Runs the Qt event loop until done() is true or timeoutMs have passed; returns done().
// done() is checked after every batch of events and at least every few milliseconds, so it
// may also do work (drain a peer).
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the Qt event loop for periodMs (to see that nothing more arrives).
void RunEventsFor(int periodMs);

