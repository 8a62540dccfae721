/*
 * Turns a command's targets into the scan records they name. ReadTargetFile reads a target file
 * either as a CSV a scan wrote, taking each row's MAC field, or as one target per line, and
 * appends to targets only once the whole file has passed its checks. TargetNames tries a target as
 * a MAC address, then an IPv4 address, then an exact serial number, and falls back to a
 * device-name glob. MatchTargets applies it to every record for each target, and MatchedRecords
 * merges the results into one ascending, duplicate-free index list.
 */
#include "cli/Targets.h"

#include "cli/Formats.h"
#include "protocol/TextParsers.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A byte a target file never holds: a control character other than a tab or a line end.
bool ForeignByte(char c)
{
    // The cast makes bytes 0x80 and above large values, so UTF-8 or Latin-1 text passes; as a
    // signed char they would be negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
}

std::string Trimmed(const std::string& line)
{
    // A trailing CR is trimmed as well, so a file with CRLF line ends yields the same targets as
    // one with LF.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = line.find_last_not_of(" \t\r");
    // For "  ab \r", first is 2 and last is 3, giving "ab".
    return line.substr(first, last - first + 1);
}

}  // namespace

bool ReadTargetFile(const std::string& path, std::vector<std::string>& targets, std::string& why)
{
    struct stat st {};
    // The folder test comes before the open, so a folder gets its own reason rather than a read
    // error.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "is a folder, not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        why = "cannot be read";
        return false;
    }
    const std::string content = text.str();
    // A NUL would end a pattern early ("*\0..." names every clock): no target is taken from
    // a file that holds one.
    if (content.find('\0') != std::string::npos) {
        why = "holds a NUL byte; not a target file";
        return false;
    }
    // Targets collect in taken and join targets only on success, so a failure part way leaves the
    // caller's list as it was.
    std::vector<std::string> taken;
    // rfind from position 0 only tests whether the content starts with the header.
    if (content.rfind(std::string(kScanCsvHeader), 0) == 0) {
        std::vector<std::vector<std::string>> rows;
        if (!ParseCsv(content, rows)) {
            why = "is no well-formed CSV";
            return false;
        }
        // Other columns hold what the clocks sent; only their MAC addresses are taken, and
        // only as MAC addresses, never as patterns.
        for (size_t i = 1; i < rows.size(); ++i) {
            // The loop starts at 1 to pass the header. Rows with no second field or an empty one
            // are skipped. The reported record number is i + 1, so the first data row is record 2.
            if (rows[i].size() <= 1 || rows[i][1].empty())
                continue;
            // The field is kept as written, not canonicalised; TargetNames canonicalises it again
            // when matching.
            if (CanonicalMac(rows[i][1]).empty()) {
                why = "record " + std::to_string(i + 1) + ": the mac field holds no MAC address";
                return false;
            }
            taken.push_back(rows[i][1]);
        }
        targets.insert(targets.end(), taken.begin(), taken.end());
        return true;
    }
    // Counts lines from 1 for the reason text, blank and comment lines included.
    size_t number = 0;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (std::any_of(line.begin(), line.end(), ForeignByte)) {
            why = "line " + std::to_string(number) + " holds a control character; not a target file";
            return false;
        }
        line = Trimmed(line);
        // The '#' test follows trimming, so an indented '#' line is a comment too.
        if (!line.empty() && line[0] != '#')
            taken.push_back(line);
    }
    targets.insert(targets.end(), taken.begin(), taken.end());
    return true;
}

// The first form the target parses as decides. A MAC target is compared only with the record's MAC
// and an IPv4 target only with its address, never as globs. Only a target that is neither is tried
// as a serial number and then as a glob.
bool TargetNames(const std::string& target, const DeviceRecord& record)
{
    const std::string mac = CanonicalMac(target);
    // Both sides go through CanonicalMac, so a difference in case or separator does not matter.
    if (!mac.empty())
        return CanonicalMac(record.MacAddr) == mac;
    if (const auto address = ParseIpv4(target))
        return ParseIpv4(record.IPAddr) == address;
    if (record.SerialNum == target)
        return true;
    // With no flags, '*' also matches '/' and a leading '.', and a target without wildcards
    // matches only the identical name.
    return fnmatch(target.c_str(), record.DevName.c_str(), 0) == 0;
}

std::vector<TargetMatch> MatchTargets(const std::vector<std::string>& targets, const std::vector<DeviceRecord>& records)
{
    std::vector<TargetMatch> matches;
    for (const std::string& target : targets) {
        // A target that names no record still gets an entry, with empty records, so the caller can
        // report it.
        TargetMatch match{target, {}};
        for (size_t i = 0; i < records.size(); ++i) {
            if (TargetNames(target, records[i]))
                match.records.push_back(i);
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

std::vector<size_t> MatchedRecords(const std::vector<TargetMatch>& matches)
{
    // The set drops indexes named by several targets and sorts them; indexes count records in scan
    // order, so ascending is scan order.
    std::set<size_t> all;
    for (const TargetMatch& m : matches)
        all.insert(m.records.begin(), m.records.end());
    return {all.begin(), all.end()};
}
