#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// SIGINT and SIGTERM while qvclock runs. The first one reaches the event loop (through a
// pipe the handler writes one byte into, read by a QSocketNotifier), so that the run cancels
// cleanly and prints what it has; a second one ends the process at once, by the default
// action of that signal. One object at a time; its end restores the signals' handling.
class Interruption final {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // False when the handlers could not be installed (no pipe): signals then end the process.
    bool Installed() const { return notifier_ != nullptr; }
    // The first signal (SIGINT or SIGTERM) as soon as its handler ran, before the event loop
    // has seen it; 0 while none has come.
    int Signal() const;
    // The exit code of a run that a signal ended: 128 + the signal (130 SIGINT, 143 SIGTERM).
    int ExitCode() const { return 128 + Signal(); }

    // Called in the event loop once the first signal has come.
    std::function<void(int signal)> onSignal;

private:
    void Read();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool announced_ = false;
};
