#pragma once

#include "platform/core/SocketCalls.h"
#include "tests/support/SentDatagram.h"
#include "tests/support/SocketStandIns.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// What a window did with its datagram sockets. The sockets are real (nothing leaves without a
// send); sendto and sendmsg only record the datagram and never hand it to the network.
struct DatagramRecord {
    bool failSocket = false;
    int allowedSockets = -1;  // sockets that open before socket fails as failSocket does; -1: any number
    int failOption = -1;  // SO_BROADCAST or SO_RCVTIMEO fails
    enum class Send { Whole, Short, Error } send = Send::Whole;  // what sendto does

    std::vector<int> opened;
    std::vector<int> closed;
    std::vector<int> options;  // in the order set
    int broadcast = -1;
    timeval receiveTimeout{};
    std::vector<SentDatagram> sent;         // by sendto, through the routing table
    std::vector<SentDatagram> sentThrough;  // by sendmsg, out of a named interface
};

// Points a socket factory's datagram calls at stand-ins that record into `into`.
inline void RecordDatagramSockets(SocketCalls& calls, DatagramRecord& into)
{
    DatagramRecord* record = &into;
    calls.socket = [record](int domain, int type, int protocol) {
        if (record->failSocket || record->allowedSockets == 0)
            return FailSocket(domain, type, protocol);
        if (record->allowedSockets > 0)
            --record->allowedSockets;
        const int fd = ::socket(domain, type, protocol);
        record->opened.push_back(fd);
        return fd;
    };
    calls.setsockopt = [record](int fd, int level, int option, const void* value, socklen_t length) {
        record->options.push_back(option);
        if (option == record->failOption)
            return RefuseOption();
        if (option == SO_BROADCAST)
            record->broadcast = *static_cast<const int*>(value);
        if (option == SO_RCVTIMEO)
            record->receiveTimeout = *static_cast<const timeval*>(value);
        return ::setsockopt(fd, level, option, value, length);
    };
    calls.sendto = [record](int, const void* data, size_t length, int, const sockaddr* to, socklen_t) -> ssize_t {
        sockaddr_in in{};
        std::memcpy(&in, to, sizeof in);
        record->sent.push_back({DottedIp(ntohl(in.sin_addr.s_addr)) + ":" + std::to_string(ntohs(in.sin_port)), 0,
                                std::string(static_cast<const char*>(data), length)});
        switch (record->send) {
        case DatagramRecord::Send::Whole:
            return static_cast<ssize_t>(length);
        case DatagramRecord::Send::Short:
            return static_cast<ssize_t>(length) - 1;
        case DatagramRecord::Send::Error:
            break;
        }
        errno = ENETUNREACH;
        return -1;
    };
    calls.sendmsg = [record](int, const msghdr* message, int) -> ssize_t {
        record->sentThrough.push_back(DecodeSendmsg(message));
        return static_cast<ssize_t>(record->sentThrough.back().bytes.size());
    };
    calls.close = [record](int fd) {
        record->closed.push_back(fd);
        return ::close(fd);
    };
}
