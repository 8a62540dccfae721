#pragma once

#include <cstdint>
#include <string>

class StopEvent;

// Where a datagram arrived (DatagramSocket::SetPacketInfo on).
struct DatagramArrival {
    unsigned interfaceIndex = 0;  // the interface it came in on
    uint32_t localAddress = 0;    // the local address it counts as sent to, first octet most significant
};

// Blocking IPv4 UDP socket with broadcast and a receive time-out.
class DatagramSocket final {
public:
    DatagramSocket() = default;
    ~DatagramSocket();  // closes
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool Create();                        // false (LastError) on failure
    bool SetBroadcast(bool on);           // SO_BROADCAST
    bool SetReceiveTimeout(int ms);       // SO_RCVTIMEO
    // A receive that waits also ends, at once, when stop is set (-1, ECANCELED); datagrams
    // already queued are still read. Null: receives wait for data or the time-out only.
    void SetStopEvent(const StopEvent* stop) { stop_ = stop; }
    bool SetReceiveBufferSize(int bytes); // SO_RCVBUFFORCE when permitted, else SO_RCVBUF
    int ReceiveBufferSize() const;        // the kernel's figure (twice the request), 0 if unknown
    // IP_PKTINFO: a receive can then tell where each datagram arrived.
    bool SetPacketInfo(bool on);
    // Sends one datagram to a dotted IPv4 address; bytes sent or -1 (LastError).
    int SendTo(const void* data, int length, const std::string& dottedAddress, unsigned port);
    // The same out of the named interface, whatever the routing table says (a limited
    // broadcast, too, and with no route at all): the datagram carries an IP_PKTINFO control
    // message naming the interface, which needs no privilege. An empty name leaves the
    // choice to the routing table; a name no interface has fails with ENODEV.
    int SendToThrough(const void* data, int length, const std::string& dottedAddress, unsigned port,
                      const std::string& interfaceName);
    // Receives one datagram (fromAddress: first octet most significant); bytes received, or -1 on time-out (EAGAIN) or error. A datagram
    // longer than `length` is consumed and reported as an error (EMSGSIZE). from* may be null.
    int ReceiveFrom(void* buffer, int length, uint32_t* fromAddress = nullptr, unsigned* fromPort = nullptr);
    // The same, and where it arrived (zeros unless SetPacketInfo is on).
    int ReceiveFrom(void* buffer, int length, uint32_t* fromAddress, unsigned* fromPort, DatagramArrival* arrival);
    // Waits for one datagram from the given address (first octet most significant) for at
    // most timeoutMs, counted from the call: datagrams from any other address, of any size,
    // are discarded and the wait goes on. Bytes received; -1 when the time runs out (EAGAIN),
    // a receive fails, or the datagram from that address is longer than `length` (EMSGSIZE,
    // consumed). The buffer may hold bytes of discarded datagrams beyond the result.
    int ReceiveFromAddress(void* buffer, int length, uint32_t address, int timeoutMs, unsigned* fromPort = nullptr);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    int LastError() const { return lastError_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
    int receiveTimeoutMs_ = 0;  // 0: no time-out
    const StopEvent* stop_ = nullptr;
};
