#pragma once

class HostClock;
class HostInfo;
class HostZoneRules;
class SocketFactory;

// What the host provides to the clock engines: its clock, names and interfaces, time zone
// and sockets. Front ends pass the system's; tests pass doubles.
struct CoreServices {
    HostClock& clock;
    HostInfo& host;
    HostZoneRules& zone;
    SocketFactory& sockets;
};

// The real core services of this process (created on first use, never destroyed).
CoreServices& SystemCoreServices();
