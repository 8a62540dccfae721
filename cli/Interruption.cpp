/*
 * Catches SIGINT and SIGTERM with the self-pipe technique. The constructor opens a non-blocking,
 * close-on-exec pipe, watches its read end with a QSocketNotifier, and installs OnSignal while
 * saving the previous actions. OnSignal records the first signal in g_caught and writes one byte.
 * Read then drains that byte in the event loop and calls onSignal once. The state lives in
 * file-scope globals, so only one object can work at a time; its destructor restores the saved
 * actions and closes the pipe.
 */
#include "cli/Interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Shared with the handler, which may use only async-signal-safe calls.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;
struct sigaction g_before[2];

void OnSignal(int signal)
{
    if (g_caught != 0) {
        // The second signal: its default action, once this handler returns (it is blocked
        // until then).
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_caught = signal;
    // The write can change errno, and the code the signal interrupted may be about to read it.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    static_cast<void>(written);  // the pipe is empty: the one byte fits
    errno = saved;
}

}  // namespace

Interruption::Interruption()
{
    // If the pipe cannot be made, no handler is installed and notifier_ stays null. Installed is
    // then false, Signal returns 0, and the destructor does nothing.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    // Cleared before the handlers go in, so a value left from an earlier object does not count.
    g_caught = 0;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_before[i]);
}

Interruption::~Interruption()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_before[i], nullptr);
    // The notifier goes before its descriptor is closed.
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int Interruption::Signal() const
{
    // This reads the flag the handler set, so the answer is nonzero before Read has run.
    return notifier_ ? static_cast<int>(g_caught) : 0;
}

void Interruption::Read()
{
    char byte = 0;
    // The pipe is non-blocking, so a read with nothing there returns at once. announced_ limits
    // onSignal to one call.
    if (::read(g_pipe[0], &byte, 1) != 1 || announced_)
        return;
    announced_ = true;
    if (onSignal)
        onSignal(static_cast<unsigned char>(byte));
}
