#include "sim/LabGuard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool InsideNetworkLab(std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };

    struct if_nameindex* names = if_nameindex();
    if (!names)
        return fail("cannot list network interfaces");
    std::string foreign;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
        if (std::strcmp(n->if_name, "lo") != 0 && std::strcmp(n->if_name, "lan0") != 0
            && std::strcmp(n->if_name, "lan1") != 0) {
            foreign = n->if_name;
            break;
        }
    }
    if_freenameindex(names);
    if (!foreign.empty())
        return fail("interface " + foreign + " exists (only lo, lan0 and lan1 may)");

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return fail("cannot list interface addresses");
    bool labAddress = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && std::strcmp(a->ifa_name, "lan0") == 0) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (ntohl(in->sin_addr.s_addr) == 0x0A4D0001u)  // 10.77.0.1
                labAddress = true;
        }
    }
    freeifaddrs(list);
    if (!labAddress)
        return fail("lan0 does not carry the lab address 10.77.0.1");
    return true;
}

void RequireNetworkLab(const char* program)
{
    std::string why;
    if (InsideNetworkLab(&why))
        return;
    std::fprintf(stderr,
                 "%s: refusing to run outside the network lab (%s).\n"
                 "Run it as: scripts/netlab -- %s ...\n",
                 program, why.c_str(), program);
    std::exit(3);
}
