#pragma once

#include "platform/core/Sockets.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// A TcpSocket over the POSIX calls it was given: a non-blocking socket watched by socket
// notifiers, its notifications delivered from the event loop.
class AsyncSocket final : public QObject, public TcpSocket {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncSocket)

public:
    // calls: the table the socket calls through; it outlives the socket.
    explicit AsyncSocket(const SocketCalls& calls = SystemSocketCalls(), QObject* parent = nullptr);
    ~AsyncSocket() override;  // closes

    bool Create() override;
    bool SetSockOpt(int level, int option, int value) override;
    bool Connect(const std::string& host, unsigned port) override;
    int Send(const void* data, int length, int flags = 0) override;
    int Receive(void* buffer, int length, int flags = 0) override;
    void Close() override;

    int Handle() const override { return fd_; }
    int LastError() const override { return lastError_; }
private:
    // Where the connection stands. ConnectPosted: the connect finished (or failed) at once and
    // its notification waits in the event queue. Ended: failed connect or peer closed.
    enum class State { Closed, Created, Connecting, ConnectPosted, Connected, Ended };

    void armNotifiers();
    void onReadable();
    void onWritable();
    void deliverConnect(int error);
    // Calls handler(error) unless it is empty; false when, meanwhile, the socket was closed
    // or recreated or this object was destroyed (the caller must then return at once).
    bool deliver(std::function<void(int)> handler, int error);
    // Runs a notification later from the event loop, unless the socket changes first.
    template <typename Fn>
    void post(Fn&& fn);

    const SocketCalls& calls_;
    int fd_ = -1;
    int lastError_ = 0;
    State state_ = State::Closed;
    bool receiveArmed_ = false;  // a receive notification may come (Receive() re-arms)
    bool sendWanted_ = false;    // a send would have blocked: send-ready when writable
    unsigned generation_ = 0;    // changes on Close(), so handlers that closed are noticed
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};
