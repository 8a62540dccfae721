#include "tests/monitor/LabPeer.h"

#include "tests/support/TestMain.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LabPeer::LabPeer(const char* address, uint16_t port, int receiveBuffer)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return;
    }
    listenFd_ = fd;
}

LabPeer::~LabPeer()
{
    CloseClient();
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool LabPeer::Accept()
{
    if (clientFd_ >= 0)
        return true;
    if (listenFd_ < 0)
        return false;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    clientFd_ = fd;
    return true;
}

bool LabPeer::Pump()
{
    if (clientFd_ < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(clientFd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        return n == 0;
    }
}

bool LabPeer::Write(const std::string& data)
{
    size_t done = 0;
    while (clientFd_ >= 0 && done < data.size()) {
        const ssize_t n = send(clientFd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{clientFd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return done == data.size();
}

void LabPeer::CloseClient()
{
    if (clientFd_ >= 0) {
        close(clientFd_);
        clientFd_ = -1;
    }
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs, LabPeer* peer)
{
    return RunEventsUntil(
        [&] {
            if (peer != nullptr && peer->Accept())
                peer->Pump();
            return done();
        },
        timeoutMs);
}

void RunFor(int ms, LabPeer* peer)
{
    RunUntil([] { return false; }, ms, peer);
}
