#pragma once

#include "protocol/DeviceRecord.h"

#include <string>
#include <vector>

// Which clocks a command's targets name among those a scan found.

// A target as the user wrote it, and the records it matched.
struct TargetMatch {
    std::string target;
    std::vector<size_t> records;  // indexes into the scan's records
};

// The targets of a target file: one per line (blank lines and lines starting with '#' are
// skipped), or, when its first line is the header `qvclock scan --csv` writes, the MAC address
// of each row. False with the reason in why, and no target taken, when the file cannot be
// read, is a folder, holds a NUL byte, a line holds another control character (a tab and the
// line ends aside), or a CSV row's mac field is no MAC address.
bool ReadTargetFile(const std::string& path, std::vector<std::string>& targets, std::string& why);

// Whether a record is named by a target: a MAC address (any case, ':' or '-' between its
// bytes), an IPv4 address, a serial number, or a device-name glob (fnmatch, '*', '?', '[...]').
bool TargetNames(const std::string& target, const DeviceRecord& record);

// Each target with the records it names, in the order given.
std::vector<TargetMatch> MatchTargets(const std::vector<std::string>& targets, const std::vector<DeviceRecord>& records);

// The records the matches name, each once, in the order of the scan.
std::vector<size_t> MatchedRecords(const std::vector<TargetMatch>& matches);
