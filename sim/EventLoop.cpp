#include "sim/EventLoop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sim {

EventLoop::EventLoop() : epollFd_(epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop()
{
    if (epollFd_ >= 0)
        close(epollFd_);
}

uint64_t EventLoop::Watch(int fd, uint32_t events, FileHandler handler)
{
    const uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return 0;
    watched_[token] = Watched{fd, std::make_shared<FileHandler>(std::move(handler))};
    return token;
}

void EventLoop::Rewatch(uint64_t token, uint32_t events)
{
    const auto it = watched_.find(token);
    if (it == watched_.end())
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, it->second.fd, &ev);
}

void EventLoop::Unwatch(uint64_t token)
{
    const auto it = watched_.find(token);
    if (it == watched_.end())
        return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    watched_.erase(it);
}

uint64_t EventLoop::After(std::chrono::milliseconds delay, std::function<void()> action)
{
    const uint64_t token = nextToken_++;
    const Clock::time_point due = Clock::now() + delay;
    timers_.emplace(TimerKey{due, token}, std::move(action));
    timerDue_[token] = due;
    return token;
}

void EventLoop::Cancel(uint64_t timer)
{
    const auto it = timerDue_.find(timer);
    if (it == timerDue_.end())
        return;
    timers_.erase(TimerKey{it->second, timer});
    timerDue_.erase(it);
}

int EventLoop::NextTimeoutMs() const
{
    if (timers_.empty())
        return -1;
    const auto wait = timers_.begin()->first.first - Clock::now();
    if (wait <= Clock::duration::zero())
        return 0;
    // Round up, so a timer is never polled for before it is due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void EventLoop::RunDueTimers()
{
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto node = timers_.extract(timers_.begin());
        timerDue_.erase(node.key().second);
        node.mapped()();
    }
}

bool EventLoop::Run()
{
    static constexpr int kMaxEvents = 256;
    std::vector<epoll_event> events(kMaxEvents);
    running_ = true;
    while (running_) {
        const int n = epoll_wait(epollFd_, events.data(), kMaxEvents, NextTimeoutMs());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (int i = 0; i < n && running_; ++i) {
            const auto it = watched_.find(events[i].data.u64);
            if (it == watched_.end())
                continue;
            const std::shared_ptr<FileHandler> handler = it->second.handler;  // survives Unwatch inside
            (*handler)(events[i].events);
        }
        if (running_)
            RunDueTimers();
    }
    return true;
}

}  // namespace sim
