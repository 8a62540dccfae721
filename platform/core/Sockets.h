#pragma once

#include "platform/core/SocketCalls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where a datagram arrived (DatagramSocket::SetPacketInfo on).
struct DatagramArrival {
    unsigned interfaceIndex = 0;  // the interface it came in on
    uint32_t localAddress = 0;    // the local address it counts as sent to, first octet most significant
};

// An IPv4 UDP socket with broadcast, a receive time-out for blocking receives, and a readable
// notification for event-driven ones. Results follow the system calls: -1 with LastError()
// (the platform's errno) on failure.
class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;  // closes

    virtual bool Create() = 0;
    virtual bool SetBroadcast(bool on) = 0;               // SO_BROADCAST
    virtual bool SetReceiveTimeout(int ms) = 0;           // SO_RCVTIMEO
    virtual bool SetReceiveBufferSize(int bytes) = 0;     // SO_RCVBUFFORCE when permitted, else SO_RCVBUF
    virtual int ReceiveBufferSize() const = 0;            // the kernel's figure (twice the request), 0 if unknown
    // IP_PKTINFO: a receive can then tell where each datagram arrived.
    virtual bool SetPacketInfo(bool on) = 0;
    // Sends one datagram to a dotted IPv4 address; bytes sent or -1.
    virtual int SendTo(const void* data, int length, const std::string& dottedAddress, unsigned port) = 0;
    // The same out of the named interface, whatever the routing table says (a limited
    // broadcast, too, and with no route at all). An empty name leaves the choice to the
    // routing table; a name no interface has fails with ENODEV.
    virtual int SendToThrough(const void* data, int length, const std::string& dottedAddress, unsigned port,
                              const std::string& interfaceName) = 0;
    // Receives one datagram, waiting up to the receive time-out (fromAddress: first octet most
    // significant). Bytes received, or -1 on time-out (EAGAIN) or error. A datagram longer than
    // `length` is consumed and reported as an error (EMSGSIZE). from*, arrival may be null.
    virtual int ReceiveFrom(void* buffer, int length, uint32_t* fromAddress = nullptr, unsigned* fromPort = nullptr,
                            DatagramArrival* arrival = nullptr) = 0;
    // The same without waiting: -1 with EAGAIN when no datagram is queued.
    virtual int ReceiveNow(void* buffer, int length, uint32_t* fromAddress = nullptr, unsigned* fromPort = nullptr,
                           DatagramArrival* arrival = nullptr) = 0;
    // Waits for one datagram from the given address for at most timeoutMs, counted from the
    // call: datagrams from any other address, of any size, are discarded and the wait goes
    // on. Bytes received; -1 when the time runs out (EAGAIN), a receive fails, or the datagram
    // from that address is longer than `length` (EMSGSIZE, consumed).
    virtual int ReceiveFromAddress(void* buffer, int length, uint32_t address, int timeoutMs,
                                   unsigned* fromPort = nullptr) = 0;
    // Calls onReadable, on the thread that made the socket, whenever a datagram waits; the
    // handler reads with ReceiveNow until EAGAIN. An empty function stops the calls.
    virtual void WatchReadable(std::function<void()> onReadable) = 0;
    virtual void Close() = 0;

    virtual bool IsOpen() const = 0;
    virtual int LastError() const = 0;
};

// Non-blocking TCP socket whose notifications arrive on the thread that made it, each with
// an error code (0 or the platform's errno):
//  - connect: once, when a started connect completes (also when it completed at once);
//  - send-ready: after a successful connect, and after a send that would have blocked;
//  - receive: when data is readable; the next one comes only after Receive() was called;
//  - close: when the peer has closed (0) or reset (ECONNRESET) the connection.
// A handler may Close() the socket or start a nested event loop (a message box).
class TcpSocket {
public:
    virtual ~TcpSocket() = default;  // closes

    std::function<void(int error)> onReceive;
    std::function<void(int error)> onSend;
    std::function<void(int error)> onConnect;
    std::function<void(int error)> onClose;

    // A non-blocking IPv4 stream socket. False (LastError) on failure.
    virtual bool Create() = 0;
    // setsockopt with a 32-bit integer value. False (LastError) on failure.
    virtual bool SetSockOpt(int level, int option, int value) = 0;
    // Starts a connect to a dotted address or host name. True when connected at once; false
    // with LastError() == EINPROGRESS when under way (a normal outcome), else a failure.
    virtual bool Connect(const std::string& host, unsigned port) = 0;
    // Bytes accepted, or -1 (LastError; EWOULDBLOCK when the send buffer is full).
    virtual int Send(const void* data, int length, int flags = 0) = 0;
    // Bytes read, 0 when the peer has closed, -1 on error (LastError).
    virtual int Receive(void* buffer, int length, int flags = 0) = 0;
    virtual void Close() = 0;

    // The file descriptor, or -1 when closed.
    virtual int Handle() const = 0;
    virtual int LastError() const = 0;
};

// Makes the sockets of every exchange with a clock. The system's factory works over POSIX;
// tests hand engines and windows factories whose sockets record or fail as they choose.
class SocketFactory {
public:
    virtual ~SocketFactory() = default;
    virtual std::unique_ptr<DatagramSocket> Datagram() = 0;
    virtual std::unique_ptr<TcpSocket> Tcp() = 0;
};

// POSIX sockets that make their system calls through `calls` (the system's by default). The
// factory outlives the sockets it makes.
class PosixSocketFactory final : public SocketFactory {
public:
    PosixSocketFactory() = default;
    PosixSocketFactory(const PosixSocketFactory&) = delete;
    PosixSocketFactory& operator=(const PosixSocketFactory&) = delete;

    std::unique_ptr<DatagramSocket> Datagram() override;
    std::unique_ptr<TcpSocket> Tcp() override;

    // The sockets made here call through it, those made earlier too.
    SocketCalls calls;
};
