/*
 * Checks the DumpConfiguration and LoadConfiguration request packets built from a DeviceRecord. It
 * also checks ConfigurationBody, which cuts the item lines out of a dumped configuration file, and
 * JudgeLoadReply, which classifies a clock's answer to a load. DumpFile() builds files in the form
 * a clock dumps them. The body found in such a file is what BuildLoadConfiguration later sends
 * after kLoadHead, which is why the fileWithoutBody test chains the two calls.
 */
#include "protocol/ConfigPackets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// IPAddr, CMDPort and FirmWareVer are filled in, yet no expected packet here contains them.
DeviceRecord Clock()
{
    DeviceRecord f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = "02:4D:01:00:00:01";
    f.SerialNum = "001000001";
    f.IPAddr = "10.77.0.11";
    f.CMDPort = "30998";
    f.DevName = "Lobby";
    f.FirmWareVer = "2.14";
    return f;
}

// Unlike the dump request, the load header has no DevName line. Both packets send Sequence 1.
const std::string kLoadHead =
    "<XML>\n"
    "<PacketType>LoadConfiguration</PacketType>\n"
    "<VendorName>Velorand</VendorName>\n"
    "<ProductName>ZEVuzUradaz</ProductName>\n"
    "<ProductType>ZIZIZAduza</ProductType>\n"
    "<MacAddr>02:4D:01:00:00:01</MacAddr>\n"
    "<SerialNum>001000001</SerialNum>\n"
    "<Sequence>1</Sequence>\n";

TEST(DumpConfiguration, isTheTenLinesWithDevNameAndSequenceOne)
{
    // In the dump request, DevName sits between ProductType and MacAddr.
    EXPECT_EQ(BuildDumpConfiguration(Clock()),
              "<XML>\n"
              "<PacketType>DumpConfiguration</PacketType>\n"
              "<VendorName>Velorand</VendorName>\n"
              "<ProductName>ZEVuzUradaz</ProductName>\n"
              "<ProductType>ZIZIZAduza</ProductType>\n"
              "<DevName>Lobby</DevName>\n"
              "<MacAddr>02:4D:01:00:00:01</MacAddr>\n"
              "<SerialNum>001000001</SerialNum>\n"
              "<Sequence>1</Sequence>\n"
              "</XML>\n");
}

// A configuration file as a clock dumps it, with the given items after its header.
std::string DumpFile(const std::string& items, const std::string& sequenceClose = "</Sequence>\n")
{
    // The closing text of the Sequence line is a parameter, so tests can try a CR LF ending. Items
    // follow it directly.
    return "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<ProductName>ZEVuzUradaz</ProductName>\n"
           "<DevName>Hall</DevName>\n<MacAddr>02:4D:01:00:00:09</MacAddr>\n<Sequence>7"
           + sequenceClose + items;
}

// The body is everything after the first "</Sequence>\n" that follows an opening <Sequence> tag. A
// CR LF ending, a missing opening tag, or a close that comes before the open all count as not
// found. A second Sequence line stays in the body.
TEST(ConfigurationBody, isEverythingAfterTheFirstSequenceCloseLine)
{
    const struct {
        const char* name;
        std::string file;
        bool found;
        std::string body;
    } cases[] = {
        {"dump", DumpFile("<Intensity>Auto</Intensity>\n</XML>\n"), true, "<Intensity>Auto</Intensity>\n</XML>\n"},
        {"empty body", DumpFile(""), true, ""},
        {"second sequence stays in the body", DumpFile("<Sequence>2</Sequence>\n</XML>\n"), true,
         "<Sequence>2</Sequence>\n</XML>\n"},
        {"body without line end", DumpFile("<Colon>On</Colon>"), true, "<Colon>On</Colon>"},
        {"no sequence", "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<Colon>On</Colon>\n</XML>\n", false, ""},
        {"close tag followed by CR LF", DumpFile("<Colon>On</Colon>\r\n</XML>\r\n", "</Sequence>\r\n"), false, ""},
        {"open tag missing", "</Sequence>\n<Colon>On</Colon>\n", false, ""},
        {"close before open", "</Sequence>\n<Sequence>1", false, ""},
    };
    for (const auto& c : cases) {
        const auto body = ConfigurationBody(c.file.c_str(), c.file.size());
        EXPECT_EQ(body.has_value(), c.found) << c.name;
        if (body && c.found) {
            EXPECT_EQ(std::string(*body), c.body) << c.name;
        }
    }
}

TEST(ConfigurationBody, looksOnlyAtTheGivenBytesAndStopsAtANul)
{
    const std::string file = DumpFile("<Colon>On</Colon>\n</XML>\n");
    // 12 is the length of "</Sequence>\n".
    const size_t headerEnd = file.find("</Sequence>\n") + 12;
    // Cutting off the close line's newline means the close line is no longer matched. Allowing
    // five bytes past the header gives a five-byte body, "<Colo".
    EXPECT_FALSE(ConfigurationBody(file.c_str(), headerEnd - 1).has_value());
    const auto cut = ConfigurationBody(file.c_str(), headerEnd + 5);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(std::string(*cut), "<Colo");

    std::string withNul = DumpFile("<Colon>On</Colon>\n");
    withNul += '\0';
    withNul += "</XML>\n";
    // The body stops at the NUL even though the given length covers the bytes after it.
    const auto body = ConfigurationBody(withNul.c_str(), withNul.size());
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(std::string(*body), "<Colon>On</Colon>\n");
}

// With AddIfMissing, "</XML>\n" is appended unless the body already has that line somewhere, even
// in the middle. "</XML>" without a line feed, or with CR LF, does not count, so a second closing
// is added. BodyAsIs never appends anything.
TEST(LoadConfiguration, carriesTheBodyAndOneClosingLine)
{
    const struct {
        const char* name;
        std::string body;
        LoadClosing closing;
        std::string expected;
    } cases[] = {
        {"no body gets the closing line", "", LoadClosing::AddIfMissing, kLoadHead + "</XML>\n"},
        {"body ending in the closing line", "<Colon>On</Colon>\n</XML>\n", LoadClosing::AddIfMissing,
         kLoadHead + "<Colon>On</Colon>\n</XML>\n"},
        {"closing line inside the body", "<A>1</A>\n</XML>\n<B>2</B>\n", LoadClosing::AddIfMissing,
         kLoadHead + "<A>1</A>\n</XML>\n<B>2</B>\n"},
        {"closing tag without line feed", "<Colon>On</Colon>\n</XML>", LoadClosing::AddIfMissing,
         kLoadHead + "<Colon>On</Colon>\n</XML></XML>\n"},
        {"CR LF closing line", "<Colon>On</Colon>\r\n</XML>\r\n", LoadClosing::AddIfMissing,
         kLoadHead + "<Colon>On</Colon>\r\n</XML>\r\n</XML>\n"},
        {"main window sends the body as it is", "<Colon>On</Colon>\n", LoadClosing::BodyAsIs,
         kLoadHead + "<Colon>On</Colon>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildLoadConfiguration(Clock(), c.body, c.closing), c.expected) << c.name;
}

TEST(LoadConfiguration, fileWithoutBodyIsSentClosedWithNoItems)
{
    for (const std::string& file : {std::string("<XML>\n<Colon>On</Colon>\n</XML>\n"),
                                    DumpFile("<Colon>On</Colon>\r\n</XML>\r\n", "</Sequence>\r\n")}) {
        const auto body = ConfigurationBody(file.c_str(), file.size());
        // A file where no body is found falls back to an empty body, so the load carries only its
        // header and the closing line.
        EXPECT_EQ(BuildLoadConfiguration(Clock(), body.value_or(""), LoadClosing::AddIfMissing), kLoadHead + "</XML>\n");
    }
}

TEST(LoadReply, isJudgedConfirmationFirstWithinTheReceiveBuffer)
{
    // 2100 bytes of filler push the match past the part of the reply that is searched.
    const std::string filler(2100, 'x');
    const struct {
        const char* name;
        std::string reply;
        LoadVerdict verdict;
    } cases[] = {
        {"confirmation", "<XML>\n<PacketType>Confirmation</PacketType>\n</XML>\n", LoadVerdict::Confirmation},
        {"rejection", "<XML>\n<PacketType>Rejection</PacketType>\n</XML>\n", LoadVerdict::Rejection},
        {"both", "<PacketType>Rejection</PacketType>\n<PacketType>Confirmation</PacketType>\n",
         LoadVerdict::Confirmation},
        {"word alone is not enough", "<XML>\nConfirmation\n</XML>\n", LoadVerdict::Unknown},
        {"empty", "", LoadVerdict::Unknown},
        {"beyond the buffer", filler + "<PacketType>Confirmation", LoadVerdict::Unknown},
        {"ends right at the buffer's end", std::string(2048 - 24, 'x') + "<PacketType>Confirmation",
         LoadVerdict::Confirmation},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeLoadReply(c.reply.c_str(), c.reply.size()), c.verdict) << c.name;

    std::string hidden = "<XML>\n";
    hidden += '\0';
    hidden += "<PacketType>Confirmation";
    // A NUL ends the search, so a Confirmation after it is never seen.
    EXPECT_EQ(JudgeLoadReply(hidden.c_str(), hidden.size()), LoadVerdict::Unknown);
}

}  // namespace
