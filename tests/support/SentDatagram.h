#pragma once

#include "protocol/TextParsers.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

// A datagram as a recording stand-in for sendmsg sees it: where to, out of which interface
// (the IP_PKTINFO index, 0 when the message names none) and its bytes.
struct SentDatagram {
    std::string to;  // "a.b.c.d:port"
    int interfaceIndex = 0;
    std::string bytes;
};

inline SentDatagram DecodeSendmsg(const msghdr* message)
{
    SentDatagram d;
    if (message->msg_name && message->msg_namelen >= sizeof(sockaddr_in)) {
        sockaddr_in to{};
        std::memcpy(&to, message->msg_name, sizeof to);
        d.to = DottedIp(ntohl(to.sin_addr.s_addr)) + ":" + std::to_string(ntohs(to.sin_port));
    }
    for (size_t i = 0; i < message->msg_iovlen; ++i)
        d.bytes.append(static_cast<const char*>(message->msg_iov[i].iov_base), message->msg_iov[i].iov_len);
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(message), c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            d.interfaceIndex = info.ipi_ifindex;
        }
    }
    return d;
}
