/*
 * Wraps a non-blocking IPv4 TCP socket made through a SocketCalls table and turns readiness into
 * the onConnect, onSend, onReceive and onClose handlers, always called from the Qt event loop. Two
 * socket notifiers watch the descriptor, and armNotifiers enables each one from the connection
 * state plus the receiveArmed_ and sendWanted_ flags. Callers go Create, then SetSockOpt as
 * needed, Connect, and then Send and Receive; each Receive re-arms one read notification. A
 * generation counter, bumped by Close (and so by Create), drops queued notifications and tells
 * deliver when a handler closed or recreated the socket.
 */
#include "platform/core/AsyncSocket.h"

#include "protocol/TextParsers.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool WouldBlockError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Connect results that a non-blocking connect reports at once on Linux (a local peer) but
// that belong to the connect notification, where a remote peer's answer always arrives.
bool ArrivesAsNotification(int error)
{
    return error == ECONNREFUSED || error == ETIMEDOUT || error == ECONNRESET || error == EHOSTUNREACH;
}

// The IPv4 address of a dotted text or host name (first octet most significant).
bool ResolveIpv4(const std::string& host, uint32_t& address)
{
    // A dotted literal is tried first, so it never reaches the resolver.
    if (const std::optional<uint32_t> dotted = ParseIpv4(host)) {
        address = *dotted;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // An empty host is refused before getaddrinfo, and only the first result is used.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    // Stored in host order, as ParseIpv4 gives it; Connect turns it back with htonl.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
    return true;
}

}  // namespace

template <typename Fn>
void AsyncSocket::post(Fn&& fn)
{
    // The generation at posting time; if Close or Create runs before the queued call, the numbers
    // differ and fn is dropped, as it also is when no socket is open.
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, fn = std::forward<Fn>(fn)]() mutable {
            if (generation == generation_ && fd_ >= 0)
                fn();
        },
        Qt::QueuedConnection);
}

AsyncSocket::AsyncSocket(const SocketCalls& calls, QObject* parent)
    : QObject(parent),
      calls_(calls),
      readNotifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Read)),
      writeNotifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Write))
{
    // With no descriptor yet, both start disabled; after Create, armNotifiers decides per state.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &AsyncSocket::onReadable);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &AsyncSocket::onWritable);
}

AsyncSocket::~AsyncSocket()
{
    Close();
}

bool AsyncSocket::Create()
{
    // Closing first means a second Create replaces the old descriptor and bumps the generation, so
    // its queued notifications are dropped.
    Close();
    const int fd = calls_.socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    fd_ = fd;
    state_ = State::Created;
    // In state Created, armNotifiers leaves both notifiers disabled until Connect.
    readNotifier_->setSocket(fd_);
    writeNotifier_->setSocket(fd_);
    armNotifiers();
    return true;
}

bool AsyncSocket::SetSockOpt(int level, int option, int value)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return false;
    }
    if (calls_.setsockopt(fd_, level, option, &value, sizeof value) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool AsyncSocket::Connect(const std::string& host, unsigned port)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return false;
    }
    uint32_t address = 0;
    // A failed lookup is reported as EINVAL; the resolver's own error is not kept.
    if (!ResolveIpv4(host, address)) {
        lastError_ = EINVAL;
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(address);
    // True only on an immediate connect; a pending one returns false with LastError() EINPROGRESS,
    // and the result comes through onConnect.
    if (calls_.connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        // Connected at once (a local peer): the notification still comes from the event loop.
        state_ = State::ConnectPosted;
        armNotifiers();
        post([this] { deliverConnect(0); });
        return true;
    }
    const int error = errno;
    lastError_ = error;
    if (error == EINPROGRESS) {
        state_ = State::Connecting;
        armNotifiers();
        return false;
    }
    // Refusals and similar errors are reported as EINPROGRESS now and delivered through onConnect
    // later, so local and remote peers look alike to the caller. Any other error returns false
    // with its errno and no notification.
    if (ArrivesAsNotification(error)) {
        state_ = State::ConnectPosted;
        armNotifiers();
        lastError_ = EINPROGRESS;
        post([this, error] { deliverConnect(error); });
    }
    return false;
}

int AsyncSocket::Send(const void* data, int length, int flags)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return -1;
    }
    if (length < 0) {
        lastError_ = EINVAL;
        return -1;
    }
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = calls_.send(fd_, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (sent < 0) {
        lastError_ = errno;
        if (WouldBlockError(lastError_)) {
            sendWanted_ = true;
            armNotifiers();
        }
        return -1;
    }
    // For example, 1000 bytes asked and 600 sent returns 600 and enables the write notifier, so
    // onSend fires once the buffer drains.
    if (sent < length) {
        // The send buffer is full: the rest can go when it drains.
        sendWanted_ = true;
        armNotifiers();
    }
    return static_cast<int>(sent);
}

int AsyncSocket::Receive(void* buffer, int length, int flags)
{
    if (fd_ < 0) {
        lastError_ = ENOTSOCK;
        return -1;
    }
    if (length < 0) {
        lastError_ = EINVAL;
        return -1;
    }
    const ssize_t received = calls_.recv(fd_, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
    if (received < 0)
        lastError_ = errno;
    // Re-armed after every call, including errors and end of stream, because onReadable disarms
    // the notifier before it delivers.
    receiveArmed_ = true;
    armNotifiers();
    return static_cast<int>(received);
}

void AsyncSocket::Close()
{
    if (fd_ < 0)
        return;
    // Makes queued posts stale and makes deliver return false to a handler that called Close.
    ++generation_;
    // The notifiers are detached before close so they never watch a closed or reused descriptor
    // number.
    readNotifier_->setSocket(-1);
    writeNotifier_->setSocket(-1);
    calls_.close(fd_);
    fd_ = -1;
    state_ = State::Closed;
    receiveArmed_ = false;
    sendWanted_ = false;
}

void AsyncSocket::armNotifiers()
{
    // Read is enabled only while connected with a receive armed; in Closed, Created, ConnectPosted
    // and Ended, both notifiers stay off.
    const bool connected = state_ == State::Connected;
    readNotifier_->setEnabled(connected && receiveArmed_);
    // While connecting, writability means the connect completed.
    writeNotifier_->setEnabled(state_ == State::Connecting || (connected && sendWanted_));
}

void AsyncSocket::onReadable()
{
    if (fd_ < 0 || state_ != State::Connected)
        return;
    // Disarmed first so the notifier does not fire again until the handler calls Receive.
    receiveArmed_ = false;
    armNotifiers();
    char byte = 0;
    // A one-byte peek tells data from end of stream without consuming anything: more than 0 gives
    // onReceive, 0 an orderly close with error 0, and any other error onClose with errno.
    const ssize_t peeked = calls_.recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        deliver(onReceive, 0);
        return;
    }
    const int error = peeked == 0 ? 0 : errno;
    if (peeked < 0 && (WouldBlockError(error) || error == EINTR)) {
        receiveArmed_ = true;  // nothing to read after all
        armNotifiers();
        return;
    }
    // The peer closed (0) or reset the connection: no notifications after this one.
    state_ = State::Ended;
    armNotifiers();
    deliver(onClose, error);
}

void AsyncSocket::onWritable()
{
    if (fd_ < 0)
        return;
    if (state_ == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the connect's result: 0 on success, otherwise its errno.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        deliverConnect(error);
        return;
    }
    if (state_ != State::Connected || !sendWanted_)
        return;
    sendWanted_ = false;
    armNotifiers();
    deliver(onSend, 0);
}

void AsyncSocket::deliverConnect(int error)
{
    // Only the first result counts; once the state has moved on, a later posted or notifier result
    // is ignored.
    if (fd_ < 0 || (state_ != State::Connecting && state_ != State::ConnectPosted))
        return;
    if (error == 0) {
        state_ = State::Connected;
        // Receive starts armed, so the first data gives onReceive without a prior Receive call.
        receiveArmed_ = true;
        sendWanted_ = false;
    } else {
        state_ = State::Ended;
    }
    armNotifiers();
    // Stops if the handler closed or destroyed the socket or the connect failed; otherwise it
    // queues an onSend so the caller learns it may send.
    if (!deliver(onConnect, error) || error != 0)
        return;
    // Ready to send once connected.
    post([this] {
        if (state_ == State::Connected)
            deliver(onSend, 0);
    });
}

bool AsyncSocket::deliver(std::function<void(int)> handler, int error)
{
    if (!handler)
        return true;
    // The QPointer turns null if the handler deletes this object; the check short-circuits, so
    // generation_ is then never read.
    const QPointer<AsyncSocket> alive(this);
    const unsigned generation = generation_;
    handler(error);
    return alive && generation_ == generation;
}

std::unique_ptr<TcpSocket> PosixSocketFactory::Tcp()
{
    // Each call gives a new, unconnected socket over the factory's calls table.
    return std::make_unique<AsyncSocket>(calls);
}
