#pragma once

#include "protocol/ScanRange.h"

#include <string>
#include <vector>

// What every scan of the windows reaches beyond the local segments, as the user keeps it in
// the program's settings (QSettings: $XDG_CONFIG_HOME/qvpcutility/qvpcutility.conf).
struct ScanSettings {
    std::vector<ScanRange> ranges;
    int rate = kDefaultScanRate;  // unicast Requests a second
};

// The kept settings. A kept range that no longer reads is left out, its reason added to
// `unreadable` when given; a rate out of bounds reads as the default.
ScanSettings LoadScanSettings(std::vector<std::string>* unreadable = nullptr);
// Keeps the settings; false when the settings file cannot be written.
bool SaveScanSettings(const ScanSettings& settings);
