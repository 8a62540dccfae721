#pragma once

#include "platform/AsyncSocket.h"
#include "protocol/SocketErrors.h"

#include <cstdint>
#include <string>

// Receiver of the notifications of a ForwardingTcpSocket: the window that owns the socket.
class TcpSockOwner {
public:
    virtual void OnReceive() = 0;
    virtual void OnSend() = 0;
    virtual void OnConnect() = 0;
    // The peer ended the connection: error 0 when it closed it, ECONNRESET when it reset it
    // (another errno when the connection failed otherwise).
    virtual void OnClose(int error) = 0;
    virtual void CloseConnection() = 0;
    virtual void OnAccept() = 0;

protected:
    ~TcpSockOwner() = default;
};

// What the status line and the log say when the peer at `address` ended the connection:
// "Connection Closed By <address>!" (error 0), "Connection Reset By <address>!" (ECONNRESET),
// else "Connection To <address> Lost Code=<errno>!".
std::string PeerClosedText(const std::string& address, int error);

// An asynchronous TCP socket that forwards each notification that carries no error to its
// owner: receive, send-ready, accept and connect to the handlers of the same name. A close
// reaches the owner's OnClose with its error, whatever it is; any other notification with an
// error reaches the owner not at all.
class ForwardingTcpSocket {
public:
    ForwardingTcpSocket();
    ForwardingTcpSocket(const ForwardingTcpSocket&) = delete;
    ForwardingTcpSocket& operator=(const ForwardingTcpSocket&) = delete;

    // Set by the owner before every Create().
    void SetOwner(TcpSockOwner* owner) { owner_ = owner; }

    bool Create() { return socket_.Create(); }
    bool SetSockOpt(int level, int option, int value) { return socket_.SetSockOpt(level, option, value); }
    bool Connect(const std::string& host, unsigned port) { return socket_.Connect(host, port); }
    int Send(const void* data, int length, int flags = 0) { return socket_.Send(data, length, flags); }
    int Receive(void* buffer, int length, int flags = 0) { return socket_.Receive(buffer, length, flags); }
    void Close() { socket_.Close(); }
    // The descriptor, -1 when closed.
    int Handle() const { return socket_.Handle(); }
    // The platform's errno of the last failed call.
    int LastError() const { return socket_.LastError(); }

    // Notifications, each with the platform's error code (0 = none).
    void OnReceive(int error);
    void OnSend(int error);
    void OnAccept(int error);
    void OnConnect(int error);
    void OnClose(int error);

protected:
    ~ForwardingTcpSocket() = default;

private:
    TcpSockOwner* owner_ = nullptr;
    AsyncSocket socket_;
};

// How the rest of a pending packet went on a send-ready notification.
enum class SendRestOutcome { Done, SocketFull, WouldBlock, Failed };

// Sends what is left of `state.pending` (of `state.total` bytes, `state.sent` accepted so far)
// until all is accepted, the socket takes nothing, or a send fails; a failure's errno is kept
// in `state.lastError`. The send states of the monitor and of the main window share it.
template <typename SendState>
SendRestOutcome SendRest(ForwardingTcpSocket& socket, SendState& state)
{
    const auto total = static_cast<uint32_t>(state.total);
    while (state.sent < total) {
        const int accepted = socket.Send(state.pending.data() + state.sent, static_cast<int>(total - state.sent), 0);
        if (accepted == 0)
            return SendRestOutcome::SocketFull;  // the next send-ready notification goes on
        if (accepted < 0) {
            state.lastError = socket.LastError();
            return WsaCodeFromErrno(state.lastError) == kWsaWouldBlock ? SendRestOutcome::WouldBlock
                                                                        : SendRestOutcome::Failed;
        }
        state.sent += static_cast<uint32_t>(accepted);
    }
    return SendRestOutcome::Done;
}
