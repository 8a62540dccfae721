#pragma once

#include "platform/core/NetInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The host's name and IPv4 addresses.
class HostInfo {
public:
    virtual ~HostInfo() = default;
    // Start and end the use of the socket layer (nothing to do on POSIX; kept for its failure path).
    virtual bool StartSocketLayer() = 0;
    virtual void EndSocketLayer() = 0;
    virtual bool HostName(std::string& name) = 0;
    // The name's IPv4 addresses in the resolver's order, first octet most significant.
    virtual bool Ipv4Addresses(const std::string& name, std::vector<uint32_t>& addresses) = 0;
    // The IPv4 addresses of the interfaces that are up and not loopback, in the system's order.
    virtual bool Ipv4Interfaces(std::vector<NetInterface>& interfaces) = 0;
};

std::unique_ptr<HostInfo> CreateSystemHostInfo();  // gethostname, getaddrinfo, getifaddrs
