#pragma once

// A flag that a waiting receive watches beside its socket (an eventfd): setting it, from any
// thread, ends the wait at once. It stays set until Reset.
class StopEvent final {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    void Set();
    void Reset();
    // The descriptor to poll for reading; -1 when none could be made (waits then run to
    // their time-out).
    int Handle() const { return fd_; }

private:
    int fd_ = -1;
};
