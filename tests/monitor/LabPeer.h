#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A clock's TCP side played by the test, on a lab address: it listens, accepts one
// connection, and reads and writes only when the test says so. Non-blocking throughout, so
// that the test can drive it between rounds of the event loop.
class LabPeer {
public:
    // receiveBuffer > 0 sets SO_RCVBUF on the listening socket (inherited by the connection).
    LabPeer(const char* address, uint16_t port, int receiveBuffer = 0);
    ~LabPeer();
    LabPeer(const LabPeer&) = delete;
    LabPeer& operator=(const LabPeer&) = delete;

    bool Listening() const { return listenFd_ >= 0; }
    // Accepts the pending connection if there is one; true once connected.
    bool Accept();
    bool Connected() const { return clientFd_ >= 0; }
    // Appends whatever has arrived to Received(); true when the monitor has closed.
    bool Pump();
    const std::string& Received() const { return received_; }
    void ClearReceived() { received_.clear(); }
    // Sends all of data (blocking briefly if needed).
    bool Write(const std::string& data);
    void CloseClient();

private:
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::string received_;
};

// Runs the event loop until done() is true or timeoutMs passed; pumps peer when given.
bool RunUntil(const std::function<bool()>& done, int timeoutMs, LabPeer* peer = nullptr);
// Runs the event loop for the given time.
void RunFor(int ms, LabPeer* peer = nullptr);
