/*
 * Tests ParseSitePolicy, which turns YAML text into a SitePolicy, and ReadSitePolicyFile, which
 * loads such text from a file. A policy holds site-wide settings plus groups that select clocks by
 * name, MAC or address range. Each group holds only the settings it sets. A firmware image is
 * resolved against the policy's folder and checked with the HEX reader, so the fixture supplies
 * one image that passes and one that fails. Parse faults come back as "file:line:column: message",
 * and a failed parse leaves the given policy unchanged.
 */
#include "transfer/SitePolicyFile.h"

#include "protocol/ClockCommand.h"
#include "tests/support/HexImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A scratch folder with a good image (good.hex) and a broken one (bad.hex).
class SitePolicyFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.Path().empty());
        ASSERT_TRUE(WriteFile(dir_.Path() / "good.hex", JoinRecords(HexDataImage(4, 16))));
        std::vector<std::string> broken = HexDataImage(4, 16);
        // Changing the last character of record 1, its checksum's low digit, between '0' and '1'
        // shifts the checksum by one so it no longer adds up.
        broken[1].back() = broken[1].back() == '0' ? '1' : '0';  // its checksum no longer adds up
        ASSERT_TRUE(WriteFile(dir_.Path() / "bad.hex", JoinRecords(broken)));
    }

    std::string Folder() const { return dir_.Path().string(); }

    ScopedTempDir dir_;
};

TEST_F(SitePolicyFileTest, readsEveryFieldAndTheGroupsInTheirOrder)
{
    const std::string text = "zone: UTC+05:30\n"
                             "dst: M3.5.0/01:00:00,M10.5.0/02:00:00\n"
                             "dst-shift: '0:30'\n"
                             "ntp: off\n"
                             "ntp-server: ntp.site.example\n"
                             "ntp-interval: 12\n"
                             "format: 12\n"
                             "colon: off\n"
                             "intensity: dim\n"
                             "firmware: {minimum: '2.14', image: good.hex}\n"
                             "groups:\n"
                             "  - name: [\"Gym*\", Pool]\n"
                             "    zone: host\n"
                             "    dst: host\n"
                             "  - mac: 02-4d-01-00-00-0a\n"
                             "    range: [10.77.32.0/20, 10.77.48.10-10.77.48.20]\n"
                             "    intensity: 7\n"
                             "    ntp: true\n"
                             "    dst: off\n";
    SitePolicy policy;
    std::string error;
    ASSERT_TRUE(ParseSitePolicy(text, "site-policy.yml", Folder(), policy, error)) << error;

    const PolicySettings& s = policy.site;
    // UTC+05:30 is 5 × 3600 + 30 × 60 = 19800 seconds east, and dst-shift '0:30' is 1800 seconds.
    EXPECT_EQ(s.zoneSecondsEast, 19800);
    EXPECT_FALSE(s.zoneFromHost);
    ASSERT_TRUE(s.dst);
    EXPECT_EQ(s.dst->kind, PolicyDst::Kind::Rules);
    EXPECT_EQ(DstRuleText(s.dst->rules.first) + "," + DstRuleText(s.dst->rules.second),
              "M3.5.0/01:00:00,M10.5.0/02:00:00");
    EXPECT_EQ(s.dst->shiftSeconds, 1800);
    EXPECT_EQ(s.ntp, false);
    EXPECT_EQ(s.ntpServer, "ntp.site.example");
    EXPECT_EQ(s.ntpHours, 12);
    EXPECT_EQ(s.format, Format12);
    EXPECT_EQ(s.colon, ColonOff);
    EXPECT_EQ(s.intensity, kIntensityDim);
    ASSERT_TRUE(s.firmware);
    EXPECT_EQ(s.firmware->minimum, "2.14");
    EXPECT_EQ(s.firmware->image, Folder() + "/good.hex") << "an image beside the policy";

    ASSERT_EQ(policy.groups.size(), 2u);
    const PolicyGroup& first = policy.groups[0];
    EXPECT_EQ(first.names, (std::vector<std::string>{"Gym*", "Pool"}));
    // line is 1-based: the "  - name" entry is the 12th line of the text.
    EXPECT_EQ(first.line, 12);
    EXPECT_TRUE(first.settings.zoneFromHost);
    EXPECT_EQ(first.settings.dst->kind, PolicyDst::Kind::Host);
    EXPECT_FALSE(first.settings.intensity) << "a group holds only what it sets";
    const PolicyGroup& second = policy.groups[1];
    // A MAC written with dashes and lower-case digits is stored with colons and upper case.
    EXPECT_EQ(second.macs, (std::vector<std::string>{"02:4D:01:00:00:0A"}));
    ASSERT_EQ(second.ranges.size(), 2u);
    EXPECT_TRUE(second.ranges[1].Holds(0x0A4D3014));  // 10.77.48.20
    EXPECT_FALSE(second.ranges[1].Holds(0x0A4D3015));
    EXPECT_EQ(second.settings.intensity, 7);
    EXPECT_EQ(second.settings.ntp, true);
    EXPECT_EQ(second.settings.dst->kind, PolicyDst::Kind::Off);
}

TEST_F(SitePolicyFileTest, anEmptyMappingChecksNothingAndAnAbsoluteImageIsTakenAsItIs)
{
    SitePolicy policy;
    std::string error;
    // With an empty folder, no firmware and no groups, "{}" gives default settings.
    ASSERT_TRUE(ParseSitePolicy("{}\n", "p.yml", "", policy, error)) << error;
    EXPECT_EQ(policy.site, PolicySettings{});
    EXPECT_TRUE(policy.groups.empty());

    const std::string absolute = Folder() + "/good.hex";
    // An absolute image path ignores the folder argument, here "/elsewhere". An unquoted 3.0 is
    // kept as the written text "3.0", not as a number.
    ASSERT_TRUE(ParseSitePolicy("firmware:\n  image: " + absolute + "\n  minimum: 3.0\n", "p.yml", "/elsewhere",
                                policy, error))
        << error;
    EXPECT_EQ(policy.site.firmware->image, absolute);
    EXPECT_EQ(policy.site.firmware->minimum, "3.0") << "a version stays the text written";
}

struct InvalidCase {
    const char* name;
    std::string text;
    std::string error;        // after "site-policy.yml:"
    bool prefixOnly = false;  // what follows comes from elsewhere (the HEX reader, the range parser, yaml-cpp)
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const InvalidCase& c, std::ostream* out)
{
    *out << c.name;
}

class InvalidPolicyTest : public SitePolicyFileTest, public testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidPolicyTest, isRefusedWithTheLineAndColumnOfItsFault)
{
    const InvalidCase& c = GetParam();
    SitePolicy policy;
    // A non-default format is set first so the last check can show that a refused parse wrote
    // nothing.
    policy.site.format = Format12;
    std::string error;
    EXPECT_FALSE(ParseSitePolicy(c.text, "site-policy.yml", Folder(), policy, error));
    const std::string expected = "site-policy.yml:" + c.error;
    // With prefixOnly, only the start is compared, because the rest of the message comes from the
    // HEX reader, the range parser or yaml-cpp.
    EXPECT_EQ(c.prefixOnly ? error.substr(0, expected.size()) : error, expected) << error;
    EXPECT_EQ(policy.site.format, Format12) << "the policy is left as it was";
}

// Columns are 1-based and point at the offending value: in "ntp: maybe" the value starts at column
// 6. The last argument names each test after InvalidCase::name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, InvalidPolicyTest,
    testing::Values(
        InvalidCase{"unknownField", "zone: UTC+01:00\nntp: on\ncolour: red\n", "3:1: unknown field \"colour\""},
        InvalidCase{"unknownFieldInAGroup", "groups:\n  - name: A*\n    colour: red\n",
                    "3:5: unknown field \"colour\" in a group"},
        InvalidCase{"fieldTwice", "ntp: on\nntp: off\n", "2:1: field \"ntp\" given twice"},
        InvalidCase{"badZone", "format: 24\nzone: UTC+15:00\n",
                    "2:7: zone \"UTC+15:00\": \"host\" or a UTC offset (UTC-05:00, +5:30) wanted"},
        InvalidCase{"badRule", "dst: M3.2.0/02:00:00,M13.1.0/02:00:00\n",
                    "1:6: dst \"M3.2.0/02:00:00,M13.1.0/02:00:00\": \"host\", \"off\" or rules "
                    "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted"},
        InvalidCase{"ruleWithTrailingText", "dst: M3.2.0/02:00:00,M11.1.0/02:00:00x\n",
                    "1:6: dst \"M3.2.0/02:00:00,M11.1.0/02:00:00x\": \"host\", \"off\" or rules "
                    "Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss wanted"},
        InvalidCase{"shiftWithoutRules", "dst: off\ndst-shift: '01:00'\n",
                    "2:12: dst-shift: only beside dst rules (Mm.w.d/hh:mm:ss,Mm.w.d/hh:mm:ss)"},
        InvalidCase{"badShift", "dst-shift: '-1:00'\n",
                    "1:12: dst-shift \"-1:00\": a shift of hours and minutes (01:00) wanted"},
        InvalidCase{"badNtp", "ntp: maybe\n", "1:6: ntp \"maybe\": on or off wanted"},
        InvalidCase{"badNtpServer", "ntp-server: 'a b'\n",
                    "1:13: ntp-server \"a b\": a server name or address of 1 to 128 characters wanted"},
        InvalidCase{"intervalOutOfRange", "ntp-interval: 100\n",
                    "1:15: ntp-interval \"100\": hours from 1 to 99 wanted"},
        InvalidCase{"badFormat", "format: 13\n", "1:9: format \"13\": 12 or 24 wanted"},
        InvalidCase{"badColon", "colon: blink\n", "1:8: colon \"blink\": on, flash or off wanted"},
        InvalidCase{"intensityOutOfRange", "intensity: 16\n",
                    "1:12: intensity \"16\": auto, dim or a level from 1 to 15 wanted"},
        InvalidCase{"listForAValue", "zone:\n  - UTC\n", "2:3: zone: a single value wanted"},
        InvalidCase{"imageFailsItsCheck", "firmware:\n  minimum: '2.14'\n  image: bad.hex\n",
                    "3:10: firmware image \"bad.hex\": not a firmware image: ", true},
        InvalidCase{"imageMissing", "firmware:\n  minimum: '2.14'\n  image: none.hex\n",
                    "3:10: firmware image \"none.hex\": No such file or directory"},
        InvalidCase{"firmwareWithoutImage", "firmware:\n  minimum: '2.14'\n", "2:3: firmware: image missing"},
        InvalidCase{"badMac", "groups:\n  - mac: 02:4D:01:00:00\n",
                    "2:10: mac \"02:4D:01:00:00\": a MAC address (02:4D:01:00:00:0A) wanted"},
        InvalidCase{"badRange", "groups:\n  - range: 10.77.0.0/33\n", "2:12: range: ", true},
        InvalidCase{"groupNamesNoClock", "groups:\n  - intensity: 3\n",
                    "2:5: group names no clock: name, mac or range wanted"},
        InvalidCase{"controlCharactersEscaped", "\"co\\elour\": 1\n", "1:1: unknown field \"co\\x1blour\""},
        InvalidCase{"yamlSyntax", "zone: UTC\n  ntp: [on\n", "2:6: ", true},
        InvalidCase{"notAMapping", "- zone\n", "1:1: a policy is a mapping of fields (zone: UTC-05:00)"}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

// An image named in a policy file is resolved against that file's directory. With a bare file name
// that directory part is empty, so "good.hex" stays as written; that call needs the working
// directory to hold both files.
TEST_F(SitePolicyFileTest, aFileIsReadWithImagesBesideItAndWhatIsNoPolicyFileIsRefused)
{
    ASSERT_TRUE(WriteFile(dir_.Path() / "site-policy.yml", "firmware: {minimum: '2.14', image: good.hex}\n"));
    SitePolicy policy;
    std::string error;
    ASSERT_TRUE(ReadSitePolicyFile(Folder() + "/site-policy.yml", policy, error)) << error;
    EXPECT_EQ(policy.site.firmware->image, Folder() + "/good.hex");
    ASSERT_TRUE(ReadSitePolicyFile("site-policy.yml", policy, error)) << error << " (in the working directory)";
    EXPECT_EQ(policy.site.firmware->image, "good.hex");

    EXPECT_FALSE(ReadSitePolicyFile(Folder() + "/none.yml", policy, error));
    EXPECT_EQ(error, Folder() + "/none.yml: No such file or directory");
    // A directory and a FIFO are both refused as not regular files, and the FIFO is refused
    // without waiting for a writer to open it.
    EXPECT_FALSE(ReadSitePolicyFile(Folder(), policy, error));
    EXPECT_EQ(error, Folder() + ": not a regular file");
    ASSERT_EQ(mkfifo((dir_.Path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(ReadSitePolicyFile(Folder() + "/fifo", policy, error)) << "refused, without waiting for a writer";
    EXPECT_EQ(error, Folder() + "/fifo: not a regular file");
    // The file is kMaxSitePolicyBytes plus 11 bytes, one field over the limit the message gives as
    // 1048576 bytes.
    ASSERT_TRUE(WriteFile(dir_.Path() / "big.yml", "zone: host\n" + std::string(kMaxSitePolicyBytes, '#')));
    EXPECT_FALSE(ReadSitePolicyFile(Folder() + "/big.yml", policy, error));
    EXPECT_EQ(error, Folder() + "/big.yml: larger than 1048576 bytes");
    ASSERT_TRUE(WriteFile(dir_.Path() / "empty.yml", "# nothing yet\n"));
    // A file with only a comment parses to nothing and is refused as an empty policy.
    EXPECT_FALSE(ReadSitePolicyFile(Folder() + "/empty.yml", policy, error));
    EXPECT_EQ(error, Folder() + "/empty.yml: empty policy");
}

// The example shipped in contrib/, with an image beside it.
TEST_F(SitePolicyFileTest, theExampleFileIsAValidPolicy)
{
    const std::string example = ReadFile(QV_SITE_POLICY_EXAMPLE);
    ASSERT_FALSE(example.empty()) << QV_SITE_POLICY_EXAMPLE;
    // The image is written under the name the example refers to, so the example's firmware check
    // can find it beside the policy.
    ASSERT_TRUE(WriteFile(dir_.Path() / "DURiDav.Hex", JoinRecords(HexDataImage(4, 16))));
    ASSERT_TRUE(WriteFile(dir_.Path() / "site-policy.yml", example));
    SitePolicy policy;
    std::string error;
    ASSERT_TRUE(ReadSitePolicyFile(Folder() + "/site-policy.yml", policy, error)) << error;
    EXPECT_EQ(policy.site.zoneSecondsEast, -5 * 3600);
    EXPECT_EQ(policy.site.ntp, true);
    EXPECT_EQ(policy.site.colon, ColonFlash);
    ASSERT_EQ(policy.groups.size(), 3u);
    EXPECT_EQ(policy.groups[1].macs, (std::vector<std::string>{"02:4D:01:00:00:0A", "02:4D:01:00:00:0B"}));
    EXPECT_EQ(policy.groups[1].settings.colon, ColonOn);
    EXPECT_EQ(policy.groups[2].settings.zoneSecondsEast, -6 * 3600);
}

}  // namespace
