/*
 * Lists the host's up, non-loopback IPv4 addresses with getifaddrs and answers questions about
 * them. ListIpv4Interfaces builds the list, BroadcastInterfaces narrows it to one entry per
 * interface name, and InterfaceOfAnswer and OnInterfaceNetwork match a received datagram's details
 * against such a list. Addresses and masks are kept in host byte order.
 */
#include "platform/core/NetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool ListIpv4Interfaces(std::vector<NetInterface>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // Cleared only after getifaddrs succeeds, so a failure leaves the caller's earlier list as it
    // was.
    out.clear();
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
            continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        NetInterface entry;
        entry.name = a->ifa_name;
        entry.name = entry.name.substr(0, entry.name.find(':'));  // "eth0:1" labels an address of eth0
        entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        entry.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
        if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
            entry.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        out.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return true;
}

std::vector<NetInterface> BroadcastInterfaces(const std::vector<NetInterface>& listed)
{
    std::vector<NetInterface> chosen;
    for (const NetInterface& entry : listed) {
        if (!entry.broadcast || entry.name.empty())
            continue;
        bool seen = false;
        for (const NetInterface& c : chosen)
            seen = seen || c.name == entry.name;
        if (!seen)
            chosen.push_back(entry);
    }
    return chosen;
}

std::string InterfaceOfAnswer(unsigned arrivalIndex, uint32_t localAddress, const std::vector<NetInterface>& sentOn)
{
    char name[IF_NAMESIZE] = {};
    // An index of 0 or one the system no longer knows falls through to the address match.
    if (arrivalIndex != 0 && if_indextoname(arrivalIndex, name)) {
        for (const NetInterface& i : sentOn) {
            if (i.name == name)
                return i.name;
        }
    }
    for (const NetInterface& i : sentOn) {
        if (localAddress != 0 && i.address == localAddress)
            return i.name;
    }
    return {};
}

bool OnInterfaceNetwork(uint32_t address, const std::vector<NetInterface>& interfaces)
{
    for (const NetInterface& i : interfaces) {
        if (i.netmask != 0 && (address & i.netmask) == (i.address & i.netmask))
            return true;
    }
    return false;
}
