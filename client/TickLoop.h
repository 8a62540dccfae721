#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Ticks of 10 ms from the event loop, the clock engines' one measure of waits: a timer that
// fires late is caught up with a tick for every 10 ms that passed, so that waits counted in
// ticks keep to real time. Stop, also from inside a tick, ends the catching up.
class TickLoop final {
public:
    static constexpr int kTickMs = 10;

    explicit TickLoop(std::function<void()> tick);
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    // Starts counting from now; the first tick comes 10 ms later, from the event loop.
    void Start();
    void Stop();
    bool Active() const { return active_; }

    // Runs the event loop until done() holds, checked at every tick; tick (may be empty) runs
    // every 10 ms until then.
    static void RunUntil(const std::function<bool()>& done, const std::function<void()>& tick = {});

private:
    void Fired();

    std::function<void()> tick_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 ticked_ = 0;
    bool active_ = false;
};
