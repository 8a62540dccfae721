/*
 * Checks whether a configuration file's text can be loaded, and compares the values a clock
 * reports against those the file names. Every search goes through FindText or FindBetween, with
 * the length clamped to their 16-bit window. ElementValue builds the "<Name>" and "</Name>\n" pair
 * for each element that ValidateConfigurationStatus compares.
 */
#include "protocol/ConfigurationCheck.h"

#include "protocol/TagCodec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDumpType = "ConfigurationDump";

// FindBetween windows are 16-bit; the texts checked here are far shorter.
unsigned Window(size_t length)
{
    return static_cast<unsigned>(std::min<size_t>(length, 0xFFFF));
}

bool Occurs(const char* text, size_t length, const char* pattern)
{
    return FindText(text, Window(length), pattern) != nullptr;
}

// The value of <name> up to "</name>\n"; nullptr when either tag is missing.
const char* ElementValue(const char* name, const char* text, size_t length, unsigned& valueLength)
{
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">\n";
    valueLength = Window(length);
    return FindBetween(open.c_str(), close.c_str(), text, valueLength);
}

}  // namespace

bool IsLoadableConfiguration(const char* text, size_t length)
{
    if (!Occurs(text, length, "<XML>\n") || !Occurs(text, length, "</XML>\n"))
        return false;
    unsigned typeLength = Window(length);
    const char* type = FindBetween("<PacketType>", "</PacketType>\n", text, typeLength);
    // A leading part of the word passes, the empty value too; anything longer does not.
    if (type == nullptr || typeLength > std::strlen(kDumpType) || std::memcmp(type, kDumpType, typeLength) != 0)
        return false;
    unsigned sequenceLength = Window(length);
    return FindBetween("<Sequence>", "</Sequence>\n", text, sequenceLength) != nullptr;
}

unsigned ValidateConfigurationStatus(const char* configuration, size_t configurationLength, const char* status,
                                     size_t statusLength)
{
    constexpr unsigned kEqual = 0;
    constexpr unsigned kDiffer = 0xFFFF;
    // The first element that is missing or differs ends the loop with 65535; two empty values
    // count as equal.
    for (const char* name : kValidatedElements) {
        unsigned expectedLength = 0;
        unsigned reportedLength = 0;
        const char* expected = ElementValue(name, configuration, configurationLength, expectedLength);
        const char* reported = ElementValue(name, status, statusLength, reportedLength);
        if (expected == nullptr || reported == nullptr || expectedLength != reportedLength
            || std::memcmp(expected, reported, expectedLength) != 0)
            return kDiffer;
    }
    return kEqual;
}
