#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

// One epoll loop with millisecond timers. File handlers and timers are named by tokens that
// are never reused, so an event for a handler removed earlier in the same pass is dropped.
namespace sim {

class EventLoop final {
public:
    using Clock = std::chrono::steady_clock;
    using FileHandler = std::function<void(uint32_t events)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool Valid() const { return epollFd_ >= 0; }

    // Watches fd for events (EPOLLIN, EPOLLOUT, ...); 0 when epoll refuses it.
    uint64_t Watch(int fd, uint32_t events, FileHandler handler);
    void Rewatch(uint64_t token, uint32_t events);
    // Stops watching (the caller closes the descriptor).
    void Unwatch(uint64_t token);

    uint64_t After(std::chrono::milliseconds delay, std::function<void()> action);
    void Cancel(uint64_t timer);

    // Runs until Stop(); false when epoll_wait fails.
    bool Run();
    void Stop() { running_ = false; }

private:
    struct Watched {
        int fd = -1;
        std::shared_ptr<FileHandler> handler;
    };
    using TimerKey = std::pair<Clock::time_point, uint64_t>;

    int NextTimeoutMs() const;
    void RunDueTimers();

    int epollFd_ = -1;
    bool running_ = false;
    uint64_t nextToken_ = 1;
    std::unordered_map<uint64_t, Watched> watched_;
    std::map<TimerKey, std::function<void()>> timers_;
    std::unordered_map<uint64_t, Clock::time_point> timerDue_;
};

}  // namespace sim
