/*
 * Wraps a single-shot precise QTimer that passes the owner's id to onTick each time it fires;
 * Start arms exactly one tick.
 */
#include "platform/core/WindowTimer.h"

#include <utility>

WindowTimer::WindowTimer(int id, std::function<void(int id)> onTick, QObject* parent)
    : QObject(parent), id_(id), onTick_(std::move(onTick))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTick_)
            onTick_(id_);
    });
}

void WindowTimer::Start(int periodMs)
{
    timer_.start(periodMs);
}

void WindowTimer::Stop()
{
    timer_.stop();
}
