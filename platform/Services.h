#pragma once

class MessageBoxes;
class FileDialogs;
class DialogRunner;
class HostClock;
class HostInfo;
class HostZoneRules;
class UrlOpener;

// What the host provides to the windows. The application passes the system's services;
// tests pass doubles (scripted boxes and dialogs, a fixed clock and zone).
struct Services {
    MessageBoxes& boxes;
    FileDialogs& files;
    DialogRunner& dialogs;
    HostClock& clock;
    HostInfo& host;
    HostZoneRules& zone;
    UrlOpener& urls;
};

// The real services of this process (created on first use).
Services& SystemServices();
