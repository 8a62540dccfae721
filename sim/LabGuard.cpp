#include "sim/LabGuard.h"

#include "protocol/TextParsers.h"
#include "sim/LabAddresses.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

struct PlaceRule {
    LabPlace place;
    std::set<std::string> names;                  // the interfaces that may exist
    std::map<std::string, uint32_t> addresses;    // and the addresses they must carry
};

const std::vector<PlaceRule>& PlaceRules()
{
    static const std::vector<PlaceRule> rules{
        {LabPlace::OneSegment, {"lo", "lan0", "lan1"}, {{"lan0", kLabPcAddress}}},
        {LabPlace::TwoSegmentPc,
         {"lo", "lan0", "lan2"},
         {{"lan0", kLabSegment1.pcAddress}, {"lan2", kLabSegment2.pcAddress}}},
        {LabPlace::Segment1, {"lo", "lan1"}, {{"lan1", kLabSegment1.linkAddress}}},
        {LabPlace::Segment2, {"lo", "lan3"}, {{"lan3", kLabSegment2.linkAddress}}},
        {LabPlace::RoutedPc, {"lo", "lan0"}, {{"lan0", kLabRoutedPc.pcAddress}}},
        {LabPlace::Router,
         {"lo", "rt0", "rt1", "rt2"},
         {{"rt0", kLabRoutedPc.gateway}, {"rt1", kLabSubnet1.gateway}, {"rt2", kLabSubnet2.gateway}}},
        {LabPlace::Subnet1, {"lo", "sub1"}, {{"sub1", kLabSubnet1.linkAddress}}},
        {LabPlace::Subnet2, {"lo", "sub2"}, {{"sub2", kLabSubnet2.linkAddress}}},
    };
    return rules;
}

// Moves into the namespace the variable names and checks that it is the wanted place.
bool EnterLabNamespace(const std::string& variable, const std::string& lab, LabPlace wanted, const std::string& what,
                       std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const char* path = std::getenv(variable.c_str());
    if (!path || !*path)
        return fail(variable + " is not set (start the lab with scripts/netlab " + lab + ")");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    const int entered = setns(fd, CLONE_NEWNET);
    const int error = errno;
    close(fd);
    if (entered != 0)
        return fail(std::string("cannot enter ") + path + ": " + std::strerror(error));
    std::string reason;
    const LabPlace place = NetworkLabPlace(&reason);
    if (place != wanted)
        return fail(path + std::string(" is not ") + what + (place == LabPlace::Outside ? " (" + reason + ")" : ""));
    return true;
}

}  // namespace

LabPlace NetworkLabPlace(std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return LabPlace::Outside;
    };

    std::set<std::string> names;
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return fail("cannot list network interfaces");
    for (struct if_nameindex* n = list; n->if_index != 0; ++n)
        names.insert(n->if_name);
    if_freenameindex(list);

    std::multimap<std::string, uint32_t> carried;
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0)
        return fail("cannot list interface addresses");
    for (ifaddrs* a = addresses; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            carried.emplace(a->ifa_name, ntohl(in->sin_addr.s_addr));
        }
    }
    freeifaddrs(addresses);

    auto carries = [&carried](const std::string& name, uint32_t address) {
        const auto [first, last] = carried.equal_range(name);
        for (auto it = first; it != last; ++it) {
            if (it->second == address)
                return true;
        }
        return false;
    };

    // The place whose interfaces are exactly those there are; the reason of the closest miss otherwise.
    for (const PlaceRule& rule : PlaceRules()) {
        if (rule.names != names)
            continue;
        for (const auto& [name, address] : rule.addresses) {
            if (!carries(name, address))
                return fail(name + " does not carry the lab address " + DottedIp(address));
        }
        return rule.place;
    }
    for (const std::string& name : names) {
        bool known = false;
        for (const PlaceRule& rule : PlaceRules())
            known = known || rule.names.count(name) != 0;
        if (!known)
            return fail("interface " + name + " exists (only lo and the lab's own interfaces may)");
    }
    if (names.size() <= 1)
        return fail("no interface of the lab (lan0 - lan3, rt0 - rt2, sub1, sub2)");
    return fail("the lab's interfaces do not make one of its places");
}

bool InsideNetworkLab(std::string* why)
{
    const LabPlace place = NetworkLabPlace(why);
    if (place == LabPlace::OneSegment || place == LabPlace::TwoSegmentPc || place == LabPlace::RoutedPc)
        return true;
    if (place == LabPlace::Router && why)
        *why = "this is the router's namespace, not the PC's";
    else if (place != LabPlace::Outside && why)
        *why = "this is a clocks' namespace, not the PC's";
    return false;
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

bool EnterLabSegment(int segment, std::string* why)
{
    if (segment < 1 || segment > kLabSegments) {
        if (why)
            *why = "the lab has segments 1 and 2 only";
        return false;
    }
    return EnterLabNamespace("QV_NETLAB_SEGMENT" + std::to_string(segment), "--segments 2",
                             segment == 1 ? LabPlace::Segment1 : LabPlace::Segment2,
                             "the clocks' namespace of segment " + std::to_string(segment), why);
}

bool EnterLabSubnet(int subnet, std::string* why)
{
    if (subnet < 1 || subnet > kLabRoutedSubnets) {
        if (why)
            *why = "the routed lab has subnets 1 and 2 behind its router only";
        return false;
    }
    return EnterLabNamespace("QV_NETLAB_SUBNET" + std::to_string(subnet), "--routed",
                             subnet == 1 ? LabPlace::Subnet1 : LabPlace::Subnet2,
                             "the clocks' namespace of subnet " + std::to_string(subnet), why);
}

void RequireSimulatorPlace(const char* program, int segment, int subnet, const std::string& labCommand,
                           const std::string& hint)
{
    std::string why;
    if (subnet == 0) {
        const LabPlace place = NetworkLabPlace(&why);
        if (place == LabPlace::RoutedPc)
            return;
        if (place != LabPlace::Outside)
            why = "subnet 0 is the PC's namespace of the routed lab";
    } else if (subnet > 0) {
        if (EnterLabSubnet(subnet, &why))
            return;
    } else if (segment == 0) {
        const LabPlace place = NetworkLabPlace(&why);
        if (place == LabPlace::OneSegment)
            return;
        if (place == LabPlace::TwoSegmentPc)
            why = "this lab has two segments: choose one with --segment 1 or --segment 2";
        else if (place == LabPlace::RoutedPc)
            why = "this is the routed lab: choose a subnet with --subnet 0, 1 or 2";
        else if (place != LabPlace::Outside)
            why = "this is not the PC's namespace of the one-segment lab";
    } else if (EnterLabSegment(segment, &why)) {
        return;
    }
    const char* lab = labCommand.c_str();
    std::fprintf(stderr,
                 "%s: refusing to run outside the network lab (%s).\n"
                 "Run it as: %s -- %s ...\n"
                 "       or: %s --segments 2 -- %s --segment 1|2 ...\n"
                 "       or: %s --routed -- %s --subnet 0|1|2 ...\n",
                 program, why.c_str(), lab, program, lab, program, lab, program);
    if (!hint.empty())
        std::fprintf(stderr, "%s\n", hint.c_str());
    std::exit(3);
}
