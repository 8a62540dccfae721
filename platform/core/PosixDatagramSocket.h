#pragma once

#include "platform/core/Sockets.h"

#include <QPointer>

class QSocketNotifier;

// A DatagramSocket over the POSIX calls it was given.
class PosixDatagramSocket final : public DatagramSocket {
public:
    // calls: the table the socket calls through; it outlives the socket.
    explicit PosixDatagramSocket(const SocketCalls& calls = SystemSocketCalls());
    ~PosixDatagramSocket() override;
    PosixDatagramSocket(const PosixDatagramSocket&) = delete;
    PosixDatagramSocket& operator=(const PosixDatagramSocket&) = delete;

    bool Create() override;
    bool SetBroadcast(bool on) override;
    bool SetReceiveTimeout(int ms) override;
    bool SetReceiveBufferSize(int bytes) override;
    int ReceiveBufferSize() const override;
    bool SetPacketInfo(bool on) override;
    int SendTo(const void* data, int length, const std::string& dottedAddress, unsigned port) override;
    int SendToThrough(const void* data, int length, const std::string& dottedAddress, unsigned port,
                      const std::string& interfaceName) override;
    int ReceiveFrom(void* buffer, int length, uint32_t* fromAddress = nullptr, unsigned* fromPort = nullptr,
                    DatagramArrival* arrival = nullptr) override;
    int ReceiveNow(void* buffer, int length, uint32_t* fromAddress = nullptr, unsigned* fromPort = nullptr,
                   DatagramArrival* arrival = nullptr) override;
    int ReceiveFromAddress(void* buffer, int length, uint32_t address, int timeoutMs,
                           unsigned* fromPort = nullptr) override;
    void WatchReadable(std::function<void()> onReadable) override;
    void Close() override;

    bool IsOpen() const override { return fd_ >= 0; }
    int LastError() const override { return lastError_; }
    int Handle() const { return fd_; }

private:
    bool SetOption(int level, int option, const void* value, unsigned length);
    // One receive call: recvfrom, or recvmsg when the caller wants to know where it arrived.
    long ReceiveOnce(void* buffer, unsigned long length, int flags, void* from, DatagramArrival* arrival);
    int Receive(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort, DatagramArrival* arrival,
                int flags);
    void DropNotifier();

    const SocketCalls& calls_;
    int fd_ = -1;
    int lastError_ = 0;
    std::function<void()> onReadable_;
    // Released with deleteLater: a handler may close the socket while the notifier calls it.
    QPointer<QSocketNotifier> notifier_;
};
