#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A window timer with an id: each Start() arms one tick after periodMs; the tick handler
// stops it first and starts it again at its end, so ticks never overlap. Tests call the
// owner's tick handler directly instead of waiting.
class WindowTimer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowTimer)

public:
    WindowTimer(int id, std::function<void(int id)> onTick, QObject* parent = nullptr);

    void Start(int periodMs);
    void Stop();
    bool IsActive() const { return timer_.isActive(); }
    int IntervalMs() const { return timer_.interval(); }  // of the last Start
    int Id() const { return id_; }

private:
    int id_;
    std::function<void(int)> onTick_;
    QTimer timer_;
};
