#pragma once

#include "client/EngineTags.h"
#include "platform/core/Sockets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EngineReports;

// What the status line and the log say when the peer at `address` ended the connection:
// "Connection Closed By <address>!" (error 0), "Connection Reset By <address>!" (ECONNRESET),
// else "Connection To <address> Lost Code=<errno>!".
std::string PeerClosedText(const std::string& address, int error);

// A connection's send state.
struct SendState {
    uint32_t openFlag = 0;    // 0 = no connection; else the socket handle (~0 for handle 0 or none)
    std::string pending;      // the packet Send was last given
    int32_t total = 0;        // its length
    uint32_t sent = 0;        // bytes of it accepted (the first send's -1 on failure)
    int32_t lastError = 0;    // errno of the last failed send
    int32_t byteCounter = 0;  // bytes accepted by the first send of each Send
};

// The TCP command channel to one clock: connect, send with the rest of a partial send
// resumed on send-ready, receive notifications for the owner to read, close. Event-driven:
// many channels run in one thread.
class ClockChannel final {
public:
    // texts: the source tags and texts of its reports, the caller's (see EngineTags).
    ClockChannel(SocketFactory& sockets, EngineReports& reports, const ChannelTexts& texts = kEngineTags.channel);
    ~ClockChannel();
    ClockChannel(const ClockChannel&) = delete;
    ClockChannel& operator=(const ClockChannel&) = delete;

    // The connect completed (the owner reports it).
    std::function<void()> onConnected;
    // The connect failed (the platform's errno); nothing is reported for it.
    std::function<void(int error)> onConnectFailed;
    // Data waits: the owner reads it with Receive (one read per notification).
    std::function<void()> onReceive;
    // The clock ended the connection: closed it (0) or reset it (ECONNRESET). Reported on the
    // status line, and the connection is closed, before this is called.
    std::function<void(int error)> onPeerClosed;

    // The reported open: "Connecting To address:port!", socket options for short commands,
    // every failure with its status and socket error box. The connection counts as open from
    // here, whatever became of the create and the connect.
    void Connect(const std::string& address, const std::string& portText);
    // The quiet open: an earlier connection goes, and only a dotted address that does not
    // name this PC is connected; nothing is reported, and the connection counts as open at
    // its connect notification.
    void ConnectQuietly(const std::string& address, unsigned port);

    // Sends a packet: Sent when the first send took bytes (the rest follows on send-ready),
    // WouldBlock or SendFailed (reported).
    unsigned Send(const std::string& packet);
    // Reads what the receive notification announced: bytes, 0 when the peer closed, -1 on error.
    int Receive(char* buffer, int length);
    // Closes an open connection.
    void Close();
    // The socket's send-ready notification: the rest of a packet taken in part goes on (a
    // test may stand in for the socket).
    void SendReady() { OnSendReady(0); }

    bool IsOpen() const { return state_.openFlag != 0; }
    const SendState& State() const { return state_; }
    // A transfer starts counting: nothing pending, no bytes counted.
    void ResetCounters()
    {
        state_.byteCounter = 0;
        state_.total = 0;
        state_.sent = 0;
    }
    int LastError() const;
    int Handle() const;

private:
    enum class RestOutcome { Done, SocketFull, WouldBlock, Failed };

    void MakeSocket();
    void OnConnect(int error);
    void OnSendReady(int error);
    void OnClose(int error);
    RestOutcome SendRest();

    SocketFactory& sockets_;
    EngineReports& reports_;
    const ChannelTexts& texts_;
    std::string address_;  // the clock's, as the reports name it
    std::unique_ptr<TcpSocket> socket_;
    SendState state_;
};
