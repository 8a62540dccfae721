/*
 * Tests the tag codec used to read and build line-per-tag packets. FindText finds a pattern only
 * when it lies wholly inside a window, with both the window and the text length taken modulo
 * 65536. FindBetween and FindTag return a pointer to a value and set the in/out length to its
 * size, leaving the length unchanged on failure. FindTag derives the close tag from the open tag
 * and accepts a missing line feed. GetTag and TagValue copy a value into a caller's buffer, cut to
 * fit and NUL-terminated. CloseTag appends the close tag of an opened tag to a buffer, writing
 * nothing when the result would not fit.
 */
#include "protocol/TagCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Offset of a found position, -1 for "nothing".
ptrdiff_t OffsetIn(const char* text, const char* found)
{
    // Turns a returned pointer into an offset, so the cases can state results as plain numbers.
    return found == nullptr ? -1 : found - text;
}

struct FindTextCase {
    const char* name;
    const char* text;
    unsigned window;
    const char* pattern;
    ptrdiff_t expected;
};

class FindTextTable : public testing::TestWithParam<FindTextCase> {};

TEST_P(FindTextTable, findsFirstMatchWhollyInsideWindow)
{
    const FindTextCase& c = GetParam();
    EXPECT_EQ(OffsetIn(c.text, FindText(c.text, c.window, c.pattern)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FindTextTable,
    testing::Values(
        FindTextCase{"EmptyText", "", 100, "a", -1},
        FindTextCase{"EmptyPattern", "abc", 100, "", -1},
        FindTextCase{"PatternLongerThanWindow", "abcdef", 2, "abc", -1},
        FindTextCase{"PatternLongerThanText", "ab", 100, "abc", -1},
        FindTextCase{"ZeroWindow", "abc", 0, "a", -1},
        FindTextCase{"EndsAtLastByteOfWindow", "xxabcyy", 5, "abc", 2},
        FindTextCase{"CrossesEndOfWindow", "xxabcyy", 4, "abc", -1},
        FindTextCase{"FirstOfTwo", "abab", 100, "ab", 0},
        FindTextCase{"WholeText", "<XML>", 5, "<XML>", 0},
        FindTextCase{"WindowModulo65536", "xxabc", 0x10000 + 5, "abc", 2},
        FindTextCase{"WindowModulo65536Cuts", "xxabc", 0x10000 + 4, "abc", -1},
        FindTextCase{"CaseSensitive", "<dhcp>", 100, "<DHCP>", -1}),
    [](const testing::TestParamInfo<FindTextCase>& info) { return std::string(info.param.name); });

TEST(FindText, textLengthIsTakenModulo65536)
{
    // A text of 65536 + 3 bytes counts as 3 bytes long.
    std::string text(0x10000 + 3, 'a');
    text.replace(1, 2, "bc");
    EXPECT_EQ(OffsetIn(text.c_str(), FindText(text.c_str(), 0xFFFF, "bc")), 1);
    EXPECT_EQ(FindText(text.c_str(), 0xFFFF, "aaaa"), nullptr);
}

TEST(FindBetween, returnsValueAndItsLength)
{
    const char* text = "<XML>\n<DNS1>10.0.0.1</DNS1>\n</XML>\n";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    const char* value = FindBetween("<DNS1>", "</DNS1>\n", text, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "10.0.0.1");
}

TEST(FindBetween, absentTagLeavesLengthUnchanged)
{
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"<XML>\n</DNS1>\n<DNS1>10.0.0.1</DNS1>\n</XML>\n", "close tag before the open tag"},
        {"<XML>\n<DNS1>10.0.0.1</DNS1></XML>\n", "close tag without its line feed"},
        {"<XML>\n<DNS2>10.0.0.1</DNS2>\n</XML>\n", "open tag missing"},
        {"<XML>\n<DNS1>10.0.0.1", "close tag missing"},
    };
    for (const Case& c : cases) {
        unsigned length = static_cast<unsigned>(std::strlen(c.text));
        const unsigned before = length;
        EXPECT_EQ(FindBetween("<DNS1>", "</DNS1>\n", c.text, length), nullptr) << c.why;
        EXPECT_EQ(length, before) << c.why;
    }
}

TEST(FindBetween, emptyValueAndWindowBound)
{
    // The value of <A> is empty: it starts at offset 3 with length 0, and the empty value still
    // counts as found.
    const char* text = "<A></A>\n<B>x</B>\n";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    const char* value = FindBetween("<A>", "</A>", text, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value - text, 3);
    EXPECT_EQ(length, 0u);

    // The close tag of B lies past a window that ends inside it.
    length = 14;
    EXPECT_EQ(FindBetween("<B>", "</B>", text, length), nullptr);
    EXPECT_EQ(length, 14u);
}

TEST(FindTag, derivesCloseTagAndAcceptsMissingLineFeed)
{
    // The close tag is derived as "</Time>", and its line feed is optional.
    const char* withFeed = "<XML>\n<Time>12:34:56</Time>\n</XML>\n";
    const char* withoutFeed = "<XML>\n<Time>12:34:56</Time></XML>\n";
    for (const char* text : {withFeed, withoutFeed}) {
        unsigned length = static_cast<unsigned>(std::strlen(text));
        const char* value = FindTag("<Time>", text, length);
        ASSERT_NE(value, nullptr) << text;
        EXPECT_EQ(std::string(value, length), "12:34:56");
    }
}

TEST(FindTag, valueHoldingAnotherTagIsReturnedUpToItsOwnCloseTag)
{
    // The value runs to the first "</Name>", so inner tags are returned as they are and the later
    // "</Name>" is ignored.
    const char* text = "<Name>a<Time>b</Time>c</Name>\n</Name>\n";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    const char* value = FindTag("<Name>", text, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "a<Time>b</Time>c");
}

TEST(FindTag, intensityIsNotFoundInsideCIntensity)
{
    // In "<cIntensity>" a 'c' stands between '<' and "Intensity", so "<Intensity>" is not a
    // substring.
    const char* text = "<XML>\n<cIntensity>7</cIntensity>\n</XML>\n";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    EXPECT_EQ(FindTag("<Intensity>", text, length), nullptr);

    const char* both = "<XML>\n<cIntensity>7</cIntensity>\n<Intensity>3</Intensity>\n</XML>\n";
    length = static_cast<unsigned>(std::strlen(both));
    const char* value = FindTag("<Intensity>", both, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "3");
}

TEST(FindTag, closeTagIsDerivedFromTheFirstAngleBracketOnly)
{
    // Text before the "<" of the open tag is not part of the close tag.
    const char* text = "x<Tag>v</Tag>";
    unsigned length = static_cast<unsigned>(std::strlen(text));
    const char* value = FindTag("x<Tag>", text, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "v");

    // An open tag without ">" derives a close tag from all its characters after the "<".
    const char* loose = "<Tag v</Tag";
    length = static_cast<unsigned>(std::strlen(loose));
    value = FindTag("<Tag", loose, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), " v");
}

TEST(FindTag, longOpenTagDerivesAtMost123Characters)
{
    // The name is 200 characters long, but only 123 are kept in the derived close tag, so "</" and
    // 123 n's followed by "|" still ends the value.
    const std::string name(200, 'n');
    const std::string openTag = "<" + name + ">";
    // The close tag is cut to "</" and 123 name characters, so it matches a shortened close.
    const std::string text = openTag + "value</" + name.substr(0, 123) + "|";
    unsigned length = static_cast<unsigned>(text.size());
    const char* value = FindTag(openTag.c_str(), text.c_str(), length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "value");
}

TEST(GetTag, cutsValueToOutSizeLessOne)
{
    const char* text = "<XML>\n<Time>12:34:56</Time>\n</XML>\n";
    const unsigned length = static_cast<unsigned>(std::strlen(text));
    // outSize 4 gives three characters plus a NUL at out[3], and out[4] keeps its 'Z'.
    char out[8];
    std::memset(out, 'Z', sizeof out);
    ASSERT_EQ(GetTag("<Time>", text, length, out, 4), out);
    EXPECT_STREQ(out, "12:");
    EXPECT_EQ(out[4], 'Z');  // nothing written past outSize

    char big[512];
    ASSERT_EQ(GetTag("<Time>", text, length, big, sizeof big), big);
    EXPECT_STREQ(big, "12:34:56");
}

TEST(GetTag, absentTagLeavesOutUntouched)
{
    const char* text = "<XML>\n<Date>1/2/2015</Date>\n</XML>\n";
    char out[16] = "untouched";
    EXPECT_EQ(GetTag("<Time>", text, static_cast<unsigned>(std::strlen(text)), out, sizeof out), nullptr);
    EXPECT_STREQ(out, "untouched");
    // Even with <Date> present, an outSize of 0 returns null and writes nothing.
    EXPECT_EQ(GetTag("<Date>", text, static_cast<unsigned>(std::strlen(text)), out, 0), nullptr);
    EXPECT_STREQ(out, "untouched");
}

TEST(TagValue, copiesAtMost511Bytes)
{
    // 600 bytes are cut to 511 with a terminator.
    const std::string longValue(600, 'v');
    const std::string text = "<XML>\n<DevName>" + longValue + "</DevName>\n</XML>\n";
    char buffer[kTagValueSize];
    ASSERT_EQ(TagValue("<DevName>", "</DevName>\n", text.c_str(), static_cast<unsigned>(text.size()), buffer),
              buffer);
    EXPECT_EQ(std::string(buffer), longValue.substr(0, 511));

    const char* mac = "<XML>\n<MacAddr>00-11-22-33-44-55</MacAddr>\n</XML>\n";
    ASSERT_NE(TagValue("<MacAddr>", "</MacAddr>\n", mac, static_cast<unsigned>(std::strlen(mac)), buffer), nullptr);
    EXPECT_STREQ(buffer, "00-11-22-33-44-55");

    std::strcpy(buffer, "kept");
    // TagValue takes its close tag as given, line feed included, so unlike FindTag it fails
    // without the feed and keeps the buffer.
    const char* noFeed = "<XML>\n<MacAddr>00-11</MacAddr></XML>\n";
    EXPECT_EQ(TagValue("<MacAddr>", "</MacAddr>\n", noFeed, static_cast<unsigned>(std::strlen(noFeed)), buffer),
              nullptr);
    EXPECT_STREQ(buffer, "kept");
}

TEST(CloseTag, closesEnvelopeAtStartOfBuffer)
{
    // Given the buffer's start, the tag found there is <XML>, so the envelope is closed at the end
    // of the text, and the new end is returned.
    char buffer[1024] = "<XML>\n";
    char* end = CloseTag(buffer, sizeof buffer, buffer, "\n");
    EXPECT_STREQ(buffer, "<XML>\n</XML>\n");
    EXPECT_EQ(end, buffer + std::strlen(buffer));
}

TEST(CloseTag, buildsACommandPacket)
{
    char buffer[1024] = "<XML>\n";
    // `next` marks where the next tag is appended, so each CloseTag call closes that tag; the
    // returned end becomes the next tag's start.
    char* next = buffer + std::strlen(buffer);
    std::strcat(buffer, "<PacketType>ClockCommand");
    next = CloseTag(buffer, sizeof buffer, next, "\n");
    std::strcat(buffer, "<Time>12:34:56");
    next = CloseTag(buffer, sizeof buffer, next, "\n");
    std::strcat(buffer, "<Colon>Flash");
    next = CloseTag(buffer, sizeof buffer, next, "\n");
    char* end = CloseTag(buffer, sizeof buffer, buffer, "\n");
    EXPECT_STREQ(buffer,
                 "<XML>\n<PacketType>ClockCommand</PacketType>\n<Time>12:34:56</Time>\n"
                 "<Colon>Flash</Colon>\n</XML>\n");
    EXPECT_EQ(end, buffer + std::strlen(buffer));
}

TEST(CloseTag, withoutSuffixAndWithoutAngleBracket)
{
    // A null suffix adds nothing after '>': "<A>x" plus "</A>" is 8 characters.
    char buffer[64] = "<A>x";
    EXPECT_EQ(CloseTag(buffer, sizeof buffer, buffer, nullptr), buffer + 8);
    EXPECT_STREQ(buffer, "<A>x</A>");

    // No ">" before the end: k = length to the end less one, so the rest is copied.
    char loose[64] = "<Ab";
    EXPECT_EQ(CloseTag(loose, sizeof loose, loose, "\n"), loose + 8);
    EXPECT_STREQ(loose, "<Ab</Ab\n");
}

TEST(CloseTag, appendsNothingWhenResultWouldNotFit)
{
    // "<XML>\n" + "</XML>\n" needs 13 characters and a NUL.
    char exact[14] = "<XML>\n";
    // A capacity of 14 fits the 13 characters and their NUL, so the close is written.
    EXPECT_EQ(CloseTag(exact, sizeof exact, exact, "\n"), exact + 13);
    EXPECT_STREQ(exact, "<XML>\n</XML>\n");

    char tooSmall[16];
    std::memset(tooSmall, 'Z', sizeof tooSmall);
    std::memcpy(tooSmall, "<XML>\n", 7);
    // A capacity of 13 cannot fit them, so the text stays as it was, the end of its 6 characters
    // is returned, and byte 7 keeps its 'Z'.
    EXPECT_EQ(CloseTag(tooSmall, 13, tooSmall, "\n"), tooSmall + 6);
    EXPECT_STREQ(tooSmall, "<XML>\n");
    EXPECT_EQ(tooSmall[7], 'Z');

    // A full buffer (no terminator within capacity) is left as it is.
    char full[6] = {'<', 'A', '>', 'x', 'y', 'z'};
    // With no NUL within the capacity, the returned end is the capacity's end.
    EXPECT_EQ(CloseTag(full, sizeof full, full, "\n"), full + sizeof full);
    EXPECT_EQ(std::string(full, sizeof full), "<A>xyz");
}

TEST(CloseTag, tagStartOutsideTheTextAppendsNothing)
{
    char buffer[32] = "<A>x";
    // A tag start at the terminator or past it finds no tag, so only the current end, buffer + 4,
    // is returned.
    EXPECT_EQ(CloseTag(buffer, sizeof buffer, buffer + 4, "\n"), buffer + 4);
    EXPECT_EQ(CloseTag(buffer, sizeof buffer, buffer + 10, "\n"), buffer + 4);
    EXPECT_STREQ(buffer, "<A>x");
}

}  // namespace
