#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// Non-blocking TCP socket whose notifications arrive on the user-interface thread, each
// with an error code (0 or the platform's errno):
//  - connect: once, when a started connect completes (SO_ERROR), also when it completed at once;
//  - send-ready: after a successful connect, and after a send that would have blocked;
//  - receive: when data is readable; the next one comes only after Receive() has been called
//    (a receive notification per readable event, each handled by one read);
//  - close: when the peer has closed (0) or reset (ECONNRESET) the connection.
// A handler may Close() the socket or start a nested event loop (a message box).
class AsyncSocket final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncSocket)

public:
    explicit AsyncSocket(QObject* parent = nullptr);
    ~AsyncSocket() override;  // closes

    std::function<void(int error)> onReceive;
    std::function<void(int error)> onSend;
    std::function<void(int error)> onConnect;
    std::function<void(int error)> onClose;
    std::function<void(int error)> onAccept;

    // A non-blocking IPv4 stream socket. False (LastError) on failure.
    bool Create();
    // setsockopt with a 32-bit integer value. False (LastError) on failure.
    bool SetSockOpt(int level, int option, int value);
    // Starts a connect to a dotted address or host name. True when connected at once; false
    // with LastError() == EINPROGRESS when under way (a normal outcome), else a failure.
    bool Connect(const std::string& host, unsigned port);
    // Bytes accepted, or -1 (LastError; EWOULDBLOCK when the send buffer is full).
    int Send(const void* data, int length, int flags = 0);
    // Bytes read, 0 when the peer has closed, -1 on error (LastError).
    int Receive(void* buffer, int length, int flags = 0);
    void Close();

    // The file descriptor, or -1 when closed.
    int Handle() const { return fd_; }
    int LastError() const { return lastError_; }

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

    int fd_ = -1;
    int lastError_ = 0;
    State state_ = State::Closed;
    bool receiveArmed_ = false;  // a receive notification may come (Receive() re-arms)
    bool sendWanted_ = false;    // a send would have blocked: send-ready when writable
    unsigned generation_ = 0;    // changes on Close(), so handlers that closed are noticed
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};
