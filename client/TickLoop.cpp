/*
 * Turns a precise 10 ms QTimer into a tick count that follows elapsed time, and runs a nested
 * event loop until a condition holds.
 */
#include "client/TickLoop.h"

#include <QEventLoop>

TickLoop::TickLoop(std::function<void()> tick) : tick_(std::move(tick))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.callOnTimeout([this] { Fired(); });
}

void TickLoop::Start()
{
    clock_.start();
    ticked_ = 0;
    active_ = true;
    timer_.start(kTickMs);
}

void TickLoop::Stop()
{
    active_ = false;
    timer_.stop();
}

void TickLoop::Fired()
{
    // due is the number of whole 10 ms steps since Start: firing at 35 ms with ticked_ at 1 runs
    // ticks 2 and 3; active_ is rechecked each pass.
    for (const qint64 due = clock_.elapsed() / kTickMs; ticked_ < due && active_; ++ticked_)
        tick_();
}

void TickLoop::RunUntil(const std::function<bool()>& done, const std::function<void()>& tick)
{
    if (done())
        return;
    QEventLoop loop;
    TickLoop* self = nullptr;
    TickLoop ticks([&] {
        if (!done() && tick)
            tick();
        if (done()) {
            self->Stop();
            loop.quit();
        }
    });
    self = &ticks;
    ticks.Start();
    loop.exec();
}
