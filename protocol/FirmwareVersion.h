#pragma once

#include <string_view>

// Firmware version texts as clocks give them ("2.14", "10.0", "2.1-beta").

// Compares firmware versions part by part, runs of digits as numbers ("2.9" < "2.14" < "10.0")
// and the rest as text: less than 0, 0 or greater than 0.
int CompareFirmwareVersions(std::string_view a, std::string_view b);
