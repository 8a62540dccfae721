/*
 * Tests two checks over a clock's line-per-tag text. IsLoadableConfiguration decides whether a
 * text is a loadable configuration dump. ValidateConfigurationStatus returns 0 when a dump and a
 * status carry equal values for the twelve items in kItems, and 0xFFFF otherwise. The helpers
 * build every text from kItems, and each case changes one thing from a passing pair, so a failure
 * points at that one change. Both checks take a pointer and an explicit length, and the last test
 * shows that bytes past that length are not read.
 */
#include "protocol/ConfigurationCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The twelve items as a clock dumps them and reports them in its status.
const std::vector<std::pair<std::string, std::string>> kItems{
    {"Intensity", "8"},
    {"Colon", "On"},
    {"Format", "24"},
    {"TZ", "UTC-05:00"},
    {"DSTOF", "01:00"},
    {"DSTBE", "M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"NTPUpdate", "True"},
    {"NTPInterval", "24"},
    {"NTPIP", "0.0.0.0"},
    {"NTPURL", "pool.ntp.org"},
    {"NTPEpoch", "01/01/1990"},
    {"FirmWareVer", "2.14"},
};

// Builds one item line with its line feed, e.g. ("Format", "24") gives "<Format>24</Format>\n",
// the exact form every case starts from.
std::string Line(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">\n";
}

// The items as lines, one replaced (or left out when replacement is null).
std::string Items(const std::string& name = "", const char* replacement = "")
{
    // No item in kItems has an empty name, so the defaults emit all twelve lines unchanged and in
    // table order; a null replacement drops the named line instead of emptying it.
    std::string lines;
    for (const auto& [item, value] : kItems) {
        if (item != name)
            lines += Line(item, value);
        else if (replacement != nullptr)
            lines += Line(item, replacement);
    }
    return lines;
}

// The envelope, packet type, identification fields and Sequence line come before the items; the
// loadability cases edit exactly these parts.
std::string DumpFile(const std::string& items = Items())
{
    return "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<ProductName>ZEVuzUradaz</ProductName>\n"
           "<ProductType>ZIZIZAduza</ProductType>\n<DevName>Clock-0001</DevName>\n"
           "<MacAddr>02:4D:01:00:00:01</MacAddr>\n<SerialNum>001000001</SerialNum>\n<Sequence>1</Sequence>\n"
           + items + "</XML>\n";
}

// A status carries more than the twelve, in another order.
std::string Status(const std::string& items = Items())
{
    // cIntensity carries 09 while Intensity carries 8, so the equal-values case passes only if the
    // two tags are told apart.
    return "<XML>\n<PacketType>ClockStatus</PacketType>\n<cIntensity>09</cIntensity>\n<Time>23:59:58</Time>\n"
           "<Date>12/31/2015</Date>\n<Battery>301</Battery>\n"
           + items + "<__DATE__>Nov 21 2016</__DATE__>\n</XML>\n";
}

unsigned Validate(const std::string& configuration, const std::string& status)
{
    return ValidateConfigurationStatus(configuration.c_str(), configuration.size(), status.c_str(), status.size());
}

bool Loadable(const std::string& text)
{
    return IsLoadableConfiguration(text.c_str(), text.size());
}

// The table shows that a packet type passes when it is ConfigurationDump or a leading part of it,
// empty included, and fails when it is longer, in another case or another word.
TEST(LoadableConfiguration, needsTheEnvelopeADumpTypeAndASequence)
{
    const std::string file = DumpFile();
    // Replaces only the first occurrence of `from`; each `from` used here is present, since a
    // missing one would make find return npos and replace would throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        bool loadable;
    } cases[] = {
        {"a clock's dump", file, true},
        {"empty packet type", replaced("ConfigurationDump<", "<"), true},
        {"leading part of the type", replaced("ConfigurationDump<", "Config<"), true},
        {"longer type", replaced("ConfigurationDump<", "ConfigurationDumps<"), false},
        {"type in another case", replaced("ConfigurationDump<", "configurationDump<"), false},
        {"other type", replaced("ConfigurationDump<", "ClockStatus<"), false},
        {"no packet type", replaced("<PacketType>ConfigurationDump</PacketType>\n", ""), false},
        {"packet type line without line feed", replaced("</PacketType>\n", "</PacketType>\r\n"), false},
        {"no opening envelope", replaced("<XML>\n", "<XML>\r\n"), false},
        {"last line without line feed", file.substr(0, file.size() - 1), false},
        {"no sequence", replaced("<Sequence>1</Sequence>\n", ""), false},
        {"sequence closed with CR LF", replaced("</Sequence>\n", "</Sequence>\r\n"), false},
        {"sequence close before its open tag", replaced("<Sequence>1</Sequence>\n", "</Sequence>\n<Sequence>"),
         false},
        {"NUL before the closing envelope", replaced("<Intensity>", std::string("\0<Intensity>", 12)), false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Loadable(c.text), c.loadable) << c.name;

    // Only the first `length` bytes count.
    EXPECT_FALSE(IsLoadableConfiguration(file.c_str(), file.size() - 1));
}

TEST(ValidateConfigurationStatus, equalValuesPassWhateverElseTheTextsHold)
{
    // 0 is the passing result: the dump's header and the status's extra tags (Time, Battery,
    // __DATE__) play no part in the comparison.
    EXPECT_EQ(Validate(DumpFile(), Status()), 0u);
    // The status lists the twelve items in reverse, so items are matched by tag, not by position.
    std::string reordered;
    for (auto it = kItems.rbegin(); it != kItems.rend(); ++it)
        reordered += Line(it->first, it->second);
    EXPECT_EQ(Validate(DumpFile(), Status(reordered)), 0u);
}

TEST(ValidateConfigurationStatus, anyMissingOrDifferingValueFails)
{
    // Each item is dropped from either side, padded with a blank, or emptied in the file, and each
    // of these must fail on its own.
    for (const auto& [name, value] : kItems) {
        EXPECT_EQ(Validate(DumpFile(Items(name, nullptr)), Status()), 0xFFFFu) << name << " missing in the file";
        EXPECT_EQ(Validate(DumpFile(), Status(Items(name, nullptr))), 0xFFFFu) << name << " missing in the status";
        // The temporary from value + " " lives until the end of the full expression, and Items
        // copies it into its result, so the c_str pointer stays valid.
        EXPECT_EQ(Validate(DumpFile(), Status(Items(name, (value + " ").c_str()))), 0xFFFFu)
            << name << " with a trailing blank";
        EXPECT_EQ(Validate(DumpFile(Items(name, "")), Status()), 0xFFFFu) << name << " empty in the file";
    }
    const struct {
        const char* name;
        std::string status;
    } cases[] = {
        {"letter case", Status(Items("NTPURL", "Pool.ntp.org"))},
        {"another firmware", Status(Items("FirmWareVer", "2.15"))},
        {"CR LF line ends", [] {
             std::string s = Status();
             for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 2))
                 s.insert(at, "\r");
             return s;
         }()},
        {"first half of a split status", Status().substr(0, Status().size() / 2)},
        {"first occurrence differs", Status(Line("Colon", "Off") + Items())},
        {"2047 bytes of junk", std::string(2047, '\x7f')},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Validate(DumpFile(), c.status), 0xFFFFu) << c.name;
}

TEST(ValidateConfigurationStatus, looksOnlyAtTheBytesReceived)
{
    // Cutting the length just before the last item's open tag leaves FirmWareVer unseen, so the
    // check fails.
    const std::string status = Status();
    const size_t lastItem = status.find("<FirmWareVer>");
    EXPECT_EQ(ValidateConfigurationStatus(DumpFile().c_str(), DumpFile().size(), status.c_str(), lastItem), 0xFFFFu);
    // __DATE__ follows right after FirmWareVer's line feed, so this length covers all twelve lines
    // and the check passes.
    const size_t lastItemEnd = status.find("<__DATE__>");
    EXPECT_EQ(ValidateConfigurationStatus(DumpFile().c_str(), DumpFile().size(), status.c_str(), lastItemEnd), 0u);
    // The same for the file's length.
    const std::string file = DumpFile();
    EXPECT_EQ(ValidateConfigurationStatus(file.c_str(), file.find("<FirmWareVer>"), status.c_str(), status.size()),
              0xFFFFu);
}

}  // namespace
