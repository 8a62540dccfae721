#pragma once

#include "sim/EventLoop.h"
#include "sim/LabAddresses.h"
#include "sim/PacketLog.h"
#include "sim/SimClock.h"
#include "sim/SimOptions.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The simulated clocks on their sockets: one UDP socket on 0.0.0.0:10004 for every clock
// (IP_PKTINFO tells the address a datagram was sent to and sets the address an answer
// leaves from), one TCP listener per clock on its address and command port, all served by
// one event loop.
namespace sim {

class Simulator final {
public:
    Simulator(const SimOptions& options, EventLoop& loop, PacketLog& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every socket; false with a message when one cannot be opened.
    bool Start(std::string& error);

private:
    struct ClockRuntime {
        SimClock clock;
        ClockFaults faults;
        bool restarting = false;
        uint64_t restartTimer = 0;
        int listenFd = -1;
        uint64_t listenToken = 0;
        std::set<uint64_t> connections;
    };

    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        uint64_t token = 0;
        size_t clock = 0;  // index into clocks_
        std::string peer;
        std::string local;
        std::string input;
        std::string output;
        bool wantWrite = false;
        // Firmware: the records of the load in progress, each with a line feed.
        std::string image;
        bool imageBad = false;
        bool imageDone = false;
        unsigned batchRecords = 0;
        unsigned batchesEnded = 0;  // batches of this connection that were complete
        bool batchBad = false;
        uint64_t batchTimer = 0;
    };

    struct PendingDatagram {
        uint32_t from = 0;
        sockaddr_in to{};
        std::string bytes;
    };

    struct DiscoveryAnswer {
        size_t clock = 0;
        sockaddr_in to{};
    };

    // UDP
    // Clock 1's configuration dump into options_.dumpFile.
    bool WriteDumpFile(std::string& error) const;
    bool OpenUdp(std::string& error);
    void OnUdpEvent(uint32_t events);
    void OnDatagram(std::string_view bytes, const sockaddr_in& peer, uint32_t destination);
    void SendUdp(uint32_t from, const sockaddr_in& to, std::string bytes);
    bool TrySendUdp(const PendingDatagram& datagram);
    void AnswerUdp(size_t clock, const sockaddr_in& to, std::function<std::string()> make,
                   std::function<std::string()> makeForeign);
    void QueueDiscoveryAnswer(size_t clock, const sockaddr_in& to);
    void PaceDiscoveryAnswers();
    void SendDiscoveryAnswer(size_t clock, const sockaddr_in& to);
    std::vector<std::string> JunkDatagrams(const SimClock& clock);
    void HandleChange(const std::vector<size_t>& targets, const PacketText& packet);
    void HandleLoad(const std::vector<size_t>& targets, bool unicast, const PacketText& packet,
                    const sockaddr_in& peer);

    // TCP
    bool OpenListener(size_t clock, std::string& error);
    void CloseListener(size_t clock);
    void OnAccept(size_t clock);
    void OnConnectionEvent(uint64_t id, uint32_t events);
    void ProcessInput(uint64_t id);
    void HandleTcpPacket(uint64_t id, std::string_view bytes);
    void HandleRecordLine(Connection& connection, std::string_view line);
    void FinishBatch(uint64_t id);
    void FinishImage(uint64_t id);
    void AnswerTcp(uint64_t id, std::function<std::string()> make, bool splittable);
    void SendTcp(uint64_t id, std::string_view bytes);
    void FlushTcp(Connection& connection);
    void CloseConnection(uint64_t id);
    // Closes it with a reset (RST) instead of the orderly end.
    void ResetConnection(uint64_t id);
    Connection* FindConnection(uint64_t id);

    // Takes the clock down after delayMs (closing its listener and connections) for the
    // restart time; a restart while down starts the down time again.
    void Restart(size_t clock, unsigned delayMs);
    bool AddressFree(uint32_t address) const;
    std::string LineEnds(size_t clock, std::string bytes) const;

    const SimOptions& options_;
    const LabSegment& segment_;  // where the clocks live
    EventLoop& loop_;
    PacketLog& log_;
    std::vector<ClockRuntime> clocks_;
    std::unordered_map<uint32_t, size_t> byAddress_;  // current address -> clock index

    int udpFd_ = -1;
    uint64_t udpToken_ = 0;
    std::vector<char> datagramBuffer_;
    std::deque<PendingDatagram> udpBacklog_;
    std::deque<DiscoveryAnswer> discoveryQueue_;
    uint64_t pacerTimer_ = 0;  // 0 while no answers wait
    EventLoop::Clock::time_point pacerStart_;
    uint64_t pacerSent_ = 0;

    uint64_t nextConnectionId_ = 1;
    std::unordered_map<uint64_t, Connection> connections_;
};

}  // namespace sim
