#pragma once

#include "platform/core/CoreServices.h"

class MessageBoxes;
class FileDialogs;
class DialogRunner;
class UrlOpener;

// What the host provides to the windows. The application passes the system's services;
// tests pass doubles (scripted boxes and dialogs, a fixed clock and zone, socket factories).
struct Services {
    MessageBoxes& boxes;
    FileDialogs& files;
    DialogRunner& dialogs;
    HostClock& clock;
    HostInfo& host;
    HostZoneRules& zone;
    UrlOpener& urls;
    SocketFactory& sockets;

    // The part the clock engines use.
    CoreServices Core() const { return {clock, host, zone, sockets}; }
};

// The real services of this process (created on first use).
Services& SystemServices();
