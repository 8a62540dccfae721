/*
 * Turns a hand-written YAML site policy into a SitePolicy, checking every field as it goes. Policy
 * walks the root mapping and Group walks each group. Both pass their setting fields to a
 * SettingsReader, whose Finish must run after the mapping's last field. Any fault throws a
 * PolicyFault carrying the YAML mark of the offending node. ParseSitePolicy catches it and turns
 * it into a "NAME:LINE:COLUMN: text" error. ReadSitePolicyFile reads and bounds the file, derives
 * the folder that relative image paths start from, then hands the text to ParseSitePolicy.
 */
#include "transfer/SitePolicyFile.h"

#include "protocol/ClockCommand.h"
#include "protocol/TextParsers.h"
#include "transfer/FirmwareBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace {

// A fault of the policy at a place in its text; caught where the text is read.
struct PolicyFault {
    // Position in the YAML text where the fault is reported; a null mark prints the source name
    // alone.
    YAML::Mark mark;
    std::string what;
};

// Every check below ends here on failure, so parsing stops at the first fault and nothing partly
// read reaches the caller.
[[noreturn]] void Fault(const YAML::Node& node, std::string what)
{
    throw PolicyFault{node.Mark(), std::move(what)};
}

// How a value of the file shows in a report: quoted, control characters escaped.
std::string Quoted(const std::string& text)
{
    return "\"" + EscapedControlChars(text) + "\"";
}

// field only names the value in the fault text; a list or mapping where one value belongs is a
// fault rather than a conversion.
std::string Scalar(const YAML::Node& node, const std::string& field)
{
    if (!node.IsScalar())
        Fault(node, field + ": a single value wanted");
    return node.Scalar();
}

// A whole decimal number in [min, max] of at most two digits.
std::optional<int> SmallNumber(const std::string& text, int min, int max)
{
    // The length cap keeps ParseDecimal away from long digit runs: "07" gives 7, while "100", ""
    // and "+5" are refused before any range check.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    const int value = ParseDecimal(text.c_str());
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// "H:MM" or "HH:MM", more than 0:00: a daylight shift in seconds.
std::optional<int32_t> ShiftSeconds(const std::string& text)
{
    // Requiring a leading digit and a colon refuses signed forms such as "+1:00" and bare hours
    // such as "1", which ReadUtcOffset might otherwise take; "0:00" passes here but is refused
    // below.
    if (text.empty() || !IsDigit(text.front()) || text.find(':') == std::string::npos)
        return std::nullopt;
    const std::optional<int32_t> seconds = ReadUtcOffset(text);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

// The fields a group or the site sets, read from one mapping.
class SettingsReader {
public:
    explicit SettingsReader(const std::string& folder) : folder_(folder) {}

    // Reads the field named key into settings; false when key is no setting.
    bool Read(const std::string& key, const YAML::Node& value, PolicySettings& s)
    {
        if (key == kPolicyFieldZone) {
            const std::string text = Scalar(value, key);
            // "host" sets only zoneFromHost and leaves zoneSecondsEast as it was.
            if (text == "host") {
                s.zoneFromHost = true;
            } else if (const std::optional<int32_t> east = ReadUtcOffset(text)) {
                s.zoneSecondsEast = *east;
            } else {
                Fault(value, "zone " + Quoted(text) + ": \"host\" or a UTC offset (UTC-05:00, +5:30) wanted");
            }
        } else if (key == kPolicyFieldDst) {
            const std::string text = Scalar(value, key);
            PolicyDst dst;
            if (text == "host") {
                dst.kind = PolicyDst::Kind::Host;
            } else if (text == "off") {
                dst.kind = PolicyDst::Kind::Off;
            } else if (const auto rules = ReadDstRules(text)) {
                dst.kind = PolicyDst::Kind::Rules;
                dst.rules = *rules;
            } else {
                Fault(value, "dst " + Quoted(text)
                                 + ": \"host\", \"off\" or rules Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted");
            }
            // A shift read before the rules stays.
            if (s.dst)
                dst.shiftSeconds = s.dst->shiftSeconds;
            s.dst = dst;
        } else if (key == kPolicyFieldDstShift) {
            const std::string text = Scalar(value, key);
            const std::optional<int32_t> shift = ShiftSeconds(text);
            if (!shift)
                Fault(value, "dst-shift " + Quoted(text) + ": a shift of hours and minutes (01:00) wanted");
            // A dst-shift read before any dst creates a Rules entry with empty rules; a later dst
            // line replaces it and keeps the shift, and otherwise Finish refuses it.
            if (!s.dst)
                s.dst = PolicyDst{PolicyDst::Kind::Rules, {}, {}};
            s.dst->shiftSeconds = *shift;
            // Kept so that Finish can point at the dst-shift value, because the mapping's other
            // fields have been read by then.
            shiftAt_ = value.Mark();
        } else if (key == kPolicyFieldNtp) {
            const std::string text = Scalar(value, key);
            // Both the on/off and true/false spellings are taken, since YAML writers often use
            // either.
            if (text == "on" || text == "true")
                s.ntp = true;
            else if (text == "off" || text == "false")
                s.ntp = false;
            else
                Fault(value, "ntp " + Quoted(text) + ": on or off wanted");
        } else if (key == kPolicyFieldNtpServer) {
            const std::string text = Scalar(value, key);
            if (!IsNtpServerText(text))
                Fault(value, "ntp-server " + Quoted(text) + ": a server name or address of 1 to 128 characters wanted");
            s.ntpServer = text;
        } else if (key == kPolicyFieldNtpInterval) {
            const std::string text = Scalar(value, key);
            const std::optional<int> hours = SmallNumber(text, 1, 99);
            if (!hours)
                Fault(value, "ntp-interval " + Quoted(text) + ": hours from 1 to 99 wanted");
            s.ntpHours = *hours;
        } else if (key == kPolicyFieldFormat) {
            const std::string text = Scalar(value, key);
            if (text == "12")
                s.format = Format12;
            else if (text == "24")
                s.format = Format24;
            else
                Fault(value, "format " + Quoted(text) + ": 12 or 24 wanted");
        } else if (key == kPolicyFieldColon) {
            const std::string text = Scalar(value, key);
            // Built once and shared by every reader; only these three exact lower-case words are
            // found.
            static const std::map<std::string, int> modes{{"on", ColonOn}, {"flash", ColonFlash}, {"off", ColonOff}};
            const auto mode = modes.find(text);
            if (mode == modes.end())
                Fault(value, "colon " + Quoted(text) + ": on, flash or off wanted");
            s.colon = mode->second;
        } else if (key == kPolicyFieldIntensity) {
            const std::string text = Scalar(value, key);
            if (text == "auto")
                s.intensity = kIntensityAuto;
            else if (text == "dim")
                s.intensity = kIntensityDim;
            else if (const std::optional<int> level = SmallNumber(text, 1, 15))
                s.intensity = *level;
            else
                Fault(value, "intensity " + Quoted(text) + ": auto, dim or a level from 1 to 15 wanted");
        } else if (key == kPolicyFieldFirmware) {
            // The image file is opened and checked here while the policy is read, so a policy
            // naming a missing or bad image fails as a whole.
            s.firmware = Firmware(value);
        } else {
            return false;
        }
        return true;
    }

    // After the last field of the mapping: a shift needs rules beside it.
    void Finish(const PolicySettings& s) const
    {
        // A Month of 0 in the first rule marks the empty rules that dst-shift alone created. A
        // shift is therefore refused beside "host" or "off", and also when no dst was given at
        // all.
        if (s.dst && s.dst->shiftSeconds && (s.dst->kind != PolicyDst::Kind::Rules || s.dst->rules.first.Month == 0))
            throw PolicyFault{shiftAt_, "dst-shift: only beside dst rules (Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss)"};
    }

private:
    PolicyFirmware Firmware(const YAML::Node& node)
    {
        // Each key must be a single value and appear once; the two values are collected first and
        // checked only after the loop, so field order does not matter.
        if (!node.IsMap())
            Fault(node, "firmware: a mapping of minimum and image wanted");
        PolicyFirmware firmware;
        std::set<std::string> seen;
        std::optional<YAML::Node> minimum;
        std::optional<YAML::Node> image;
        for (const auto& field : node) {
            const std::string key = Scalar(field.first, "firmware");
            if (!seen.insert(key).second)
                Fault(field.first, "firmware: field " + Quoted(key) + " given twice");
            if (key == "minimum")
                minimum.emplace(field.second);
            else if (key == "image")
                image.emplace(field.second);
            else
                Fault(field.first, "firmware: unknown field " + Quoted(key) + " (minimum and image wanted)");
        }
        // When both fields are missing, only "minimum" is named.
        if (!minimum || !image)
            Fault(node, std::string("firmware: ") + (!minimum ? "minimum" : "image") + " missing");
        firmware.minimum = Scalar(*minimum, "firmware minimum");
        // Only the first character is checked, so "2.14" and "2x" both pass while "v2.14" does
        // not.
        if (firmware.minimum.empty() || !IsDigit(firmware.minimum.front()))
            Fault(*minimum, "firmware minimum " + Quoted(firmware.minimum) + ": a version (2.14) wanted");
        const std::string path = Scalar(*image, "firmware image");
        if (path.empty())
            Fault(*image, "firmware image: a file wanted");
        // Example: folder "/etc/qv" and image "DURiDav.Hex" give "/etc/qv/DURiDav.Hex";
        // "/opt/a.hex" or an empty folder leave the path as written.
        firmware.image = path.front() == '/' || folder_.empty() ? path : folder_ + "/" + path;
        FirmwareImageSummary summary;
        std::string why;
        // The summary is not kept; only the check's verdict and its reason are used.
        if (!CheckFirmwareFile(firmware.image, summary, why))
            Fault(*image, "firmware image " + Quoted(path) + ": " + why);
        return firmware;
    }

    std::string folder_;
    YAML::Mark shiftAt_ = YAML::Mark::null_mark();
};

// A group's patterns: one value or a list of them.
std::vector<std::string> Patterns(const YAML::Node& node, const std::string& field)
{
    std::vector<std::string> patterns;
    if (node.IsSequence()) {
        for (const auto& item : node)
            patterns.push_back(Scalar(item, field));
    } else {
        patterns.push_back(Scalar(node, field));
    }
    // Reached only for an empty list ("name: []"), since a lone value always yields one pattern.
    if (patterns.empty())
        Fault(node, field + ": at least one value wanted");
    return patterns;
}

PolicyGroup Group(const YAML::Node& node, const std::string& folder)
{
    if (!node.IsMap())
        Fault(node, "groups: each group a mapping wanted");
    SettingsReader reader(folder);
    PolicyGroup group;
    // yaml-cpp marks count lines from 0, so this stores the 1-based line a person sees in the
    // file.
    group.line = node.Mark().line + 1;
    std::set<std::string> seen;
    for (const auto& field : node) {
        const std::string key = Scalar(field.first, "group");
        if (!seen.insert(key).second)
            Fault(field.first, "field " + Quoted(key) + " given twice");
        if (key == "name") {
            group.names = Patterns(field.second, key);
        } else if (key == "mac") {
            for (const std::string& text : Patterns(field.second, key)) {
                // An empty result means the text is no MAC address; the fault points at the whole
                // field, not at the list item.
                const std::string mac = CanonicalMac(text);
                if (mac.empty())
                    Fault(field.second, "mac " + Quoted(text) + ": a MAC address (02:4D:01:00:00:0A) wanted");
                group.macs.push_back(mac);
            }
        } else if (key == "range") {
            for (const std::string& text : Patterns(field.second, key)) {
                std::string why;
                const std::optional<ScanRange> range = ParseScanRange(text, true, why);
                if (!range)
                    Fault(field.second, "range: " + EscapedControlChars(why));
                group.ranges.push_back(*range);
            }
        } else if (!reader.Read(key, field.second, group.settings)) {
            Fault(field.first, "unknown field " + Quoted(key) + " in a group");
        }
    }
    reader.Finish(group.settings);
    // Without a name, mac or range, a group could never match a clock.
    if (group.names.empty() && group.macs.empty() && group.ranges.empty())
        Fault(node, "group names no clock: name, mac or range wanted");
    return group;
}

SitePolicy Policy(const YAML::Node& root, const std::string& folder)
{
    if (!root.IsMap())
        Fault(root, "a policy is a mapping of fields (zone: UTC-05:00)");
    SitePolicy policy;
    SettingsReader reader(folder);
    std::set<std::string> seen;
    for (const auto& field : root) {
        const std::string key = Scalar(field.first, "field");
        if (!seen.insert(key).second)
            Fault(field.first, "field " + Quoted(key) + " given twice");
        // Groups are pushed in file order, which keeps the first-match order the header describes.
        if (key == "groups") {
            if (!field.second.IsSequence())
                Fault(field.second, "groups: a list of groups wanted");
            for (const auto& group : field.second)
                policy.groups.push_back(Group(group, folder));
        } else if (!reader.Read(key, field.second, policy.site)) {
            Fault(field.first, "unknown field " + Quoted(key));
        }
    }
    // Run after the loop because dst and dst-shift may come in either order.
    reader.Finish(policy.site);
    return policy;
}

std::string Place(const std::string& sourceName, const YAML::Mark& mark)
{
    // Some faults, such as those thrown by Finish with no dst-shift, carry no mark.
    if (mark.is_null())
        return sourceName + ": ";
    // Line and column are 0-based in the mark; adding 1 gives "site-policy.yml:3:7: ".
    return sourceName + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1) + ": ";
}

}  // namespace

bool ParseSitePolicy(std::string_view text, const std::string& sourceName, const std::string& folder,
                     SitePolicy& policy, std::string& error)
{
    const std::string name = EscapedControlChars(sourceName);
    try {
        // An empty or comment-only text loads as null or an empty node, reported as an empty
        // policy instead of a mapping fault.
        const YAML::Node root = YAML::Load(std::string(text));
        if (!root || root.IsNull()) {
            error = name + ": empty policy";
            return false;
        }
        // The result is assigned only after Policy returns whole, so on any fault policy keeps its
        // earlier contents.
        policy = Policy(root, folder);
        return true;
    } catch (const PolicyFault& fault) {
        error = Place(name, fault.mark) + fault.what;
    } catch (const YAML::Exception& e) {
        error = Place(name, e.mark) + EscapedControlChars(e.msg);
    }
    return false;
}

bool ReadSitePolicyFile(const std::string& path, SitePolicy& policy, std::string& error)
{
    const std::string name = EscapedControlChars(path);
    // Non-blocking, so that a FIFO or a device named by mistake cannot hold the reader.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = name + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = name + ": not a regular file";
        ok = false;
    } else {
        char buffer[8192];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = name + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
            // Checked after each append, so a file of exactly kMaxSitePolicyBytes is taken, and
            // reading stops at the first chunk that goes past it.
            if (text.size() > kMaxSitePolicyBytes) {
                error = name + ": larger than " + std::to_string(kMaxSitePolicyBytes) + " bytes";
                ok = false;
                break;
            }
        }
    }
    // Closed on every path after a successful open, including the read and size faults.
    close(fd);
    if (!ok)
        return false;
    const size_t slash = path.rfind('/');
    // "/etc/qv/site-policy.yml" gives "/etc/qv", "/site-policy.yml" gives "/", and a bare
    // "site-policy.yml" gives "" (the working directory).
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    return ParseSitePolicy(text, path, folder, policy, error);
}
