#include "cli/Targets.h"

#include "cli/Formats.h"
#include "protocol/TextParsers.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// "02:4D:01:00:00:0A" of a MAC address written with ':' or '-' in any case; empty when the
// text is none.
std::string CanonicalMac(const std::string& text)
{
    if (text.size() != 17)
        return {};
    std::string mac;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-')
                return {};
            mac += ':';
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return {};
            mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return mac;
}

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

}  // namespace

bool ReadTargetFile(const std::string& path, std::vector<std::string>& targets, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    if (content.rfind(std::string(kScanCsvHeader), 0) == 0) {
        std::vector<std::vector<std::string>> rows;
        if (!ParseCsv(content, rows)) {
            why = "is no well-formed CSV";
            return false;
        }
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].size() > 1 && !rows[i][1].empty())
                targets.push_back(rows[i][1]);
        }
        return true;
    }
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (!line.empty() && line[0] != '#')
            targets.push_back(line);
    }
    return true;
}

bool TargetNames(const std::string& target, const DeviceRecord& record)
{
    const std::string mac = CanonicalMac(target);
    if (!mac.empty())
        return CanonicalMac(record.MacAddr) == mac;
    if (const auto address = ParseIpv4(target))
        return ParseIpv4(record.IPAddr) == address;
    if (record.SerialNum == target)
        return true;
    return fnmatch(target.c_str(), record.DevName.c_str(), 0) == 0;
}

std::vector<TargetMatch> MatchTargets(const std::vector<std::string>& targets, const std::vector<DeviceRecord>& records)
{
    std::vector<TargetMatch> matches;
    for (const std::string& target : targets) {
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
    std::set<size_t> all;
    for (const TargetMatch& m : matches)
        all.insert(m.records.begin(), m.records.end());
    return {all.begin(), all.end()};
}
