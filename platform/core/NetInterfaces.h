#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One IPv4 address of a network interface that is up and not loopback.
struct NetInterface {
    std::string name;        // "eth0"; an address label's ":n" is not part of it
    uint32_t address = 0;    // first octet most significant
    bool broadcast = false;  // the interface can broadcast
    uint32_t netmask = 0;    // its network's mask; 0 when unknown
};

// Every IPv4 address of the interfaces that are up and not loopback, in the system's order
// (getifaddrs); false, with errno set, when they cannot be listed.
bool ListIpv4Interfaces(std::vector<NetInterface>& out);

// The interfaces a broadcast goes out on: each broadcast-capable interface once, with its
// first address, in the order listed.
std::vector<NetInterface> BroadcastInterfaces(const std::vector<NetInterface>& listed);

// The interface, among those a Request went out on, that an answer belongs to: the one it
// came in on (arrivalIndex), else the one whose address it was sent to (localAddress; an
// answer to the PC's own address may come in on lo); empty when neither fits.
std::string InterfaceOfAnswer(unsigned arrivalIndex, uint32_t localAddress, const std::vector<NetInterface>& sentOn);

// Whether an address lies in the network of one of the interfaces (their masks known).
bool OnInterfaceNetwork(uint32_t address, const std::vector<NetInterface>& interfaces);
