/*
 * Implements HostInfo on POSIX: the socket layer needs no start or end, the host name comes from
 * gethostname, a name's IPv4 addresses come from getaddrinfo in host byte order, and interfaces
 * come from ListIpv4Interfaces.
 */
#include "platform/core/HostInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace {

class SystemHostInfo final : public HostInfo {
public:
    bool StartSocketLayer() override { return true; }
    void EndSocketLayer() override {}

    bool HostName(std::string& name) override
    {
        char buffer[HOST_NAME_MAX + 1] = {};
        // The zeroed last byte is never written, so the name ends in a null even when truncated.
        if (gethostname(buffer, sizeof buffer - 1) != 0)
            return false;
        name = buffer;
        return true;
    }

    bool Ipv4Addresses(const std::string& name, std::vector<uint32_t>& addresses) override
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
        addrinfo* list = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
            return false;
        // Cleared only after the lookup succeeds, so a failure leaves the caller's vector as it
        // was.
        addresses.clear();
        for (const addrinfo* a = list; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || !a->ai_addr)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            addresses.push_back(ntohl(in->sin_addr.s_addr));
        }
        freeaddrinfo(list);
        return true;
    }

    bool Ipv4Interfaces(std::vector<NetInterface>& interfaces) override { return ListIpv4Interfaces(interfaces); }
};

}  // namespace

std::unique_ptr<HostInfo> CreateSystemHostInfo()
{
    return std::make_unique<SystemHostInfo>();
}
