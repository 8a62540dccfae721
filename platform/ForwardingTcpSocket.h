#pragma once

#include "platform/AsyncSocket.h"

#include <string>

// Receiver of the notifications of a ForwardingTcpSocket: the window that owns the socket.
class TcpSockOwner {
public:
    virtual void OnReceive() = 0;
    virtual void OnSend() = 0;
    virtual void OnConnect() = 0;
    virtual void CloseConnection() = 0;
    virtual void OnAccept() = 0;

protected:
    ~TcpSockOwner() = default;
};

// An asynchronous TCP socket that forwards each notification that carries no error to its
// owner: receive, send-ready, accept and connect to the handlers of the same name, close to
// CloseConnection. A notification with an error reaches the owner not at all.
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
