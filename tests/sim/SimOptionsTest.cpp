// qvclock-sim's --set: clocks that start with settings of their own.
#include "sim/SimClock.h"
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sim;

bool Parse(std::vector<std::string> args, SimOptions& options, std::string& error)
{
    args.insert(args.begin(), "qvclock-sim");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

std::string StatusItem(const SimClock& clock, const std::string& tag)
{
    const std::string packet = StatusPacket(clock, 0);
    const size_t begin = packet.find("<" + tag + ">");
    const size_t end = packet.find("</" + tag + ">");
    if (begin == std::string::npos || end == std::string::npos)
        return "<absent>";
    return packet.substr(begin + tag.size() + 2, end - begin - tag.size() - 2);
}

TEST(SimStartItems, setClocksOfARangeInTheOrderGivenAndLeaveTheOthersAsMade)
{
    SimOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--clocks", "6", "--set", "2-4=TZ:UTC+01:00", "--set", "3=Intensity:Auto", "--set",
                       "4=TZ:UTC-09:30", "--set", "5=FirmWareVer:2.13", "--set", "6=DSTBE:M3.5.0/01:00:00,M10.5.0/02:00:00"},
                      options, error))
        << error;
    std::vector<SimClock> clocks;
    for (int n = 1; n <= 6; ++n) {
        clocks.push_back(MakeClock(n, 0x0A4D000A + static_cast<uint32_t>(n), 1));
        ApplyStartItems(options, clocks.back());
    }
    const SimClock made = MakeClock(1, 0x0A4D000B, 1);
    EXPECT_EQ(StatusItem(clocks[0], "TZ"), StatusItem(made, "TZ"));
    EXPECT_EQ(StatusItem(clocks[1], "TZ"), "UTC+01:00");
    EXPECT_EQ(StatusItem(clocks[2], "TZ"), "UTC+01:00");
    EXPECT_EQ(StatusItem(clocks[2], "Intensity"), "Auto");
    EXPECT_EQ(StatusItem(clocks[1], "Intensity"), StatusItem(made, "Intensity"));
    EXPECT_EQ(StatusItem(clocks[3], "TZ"), "UTC-09:30") << "a later item wins";
    EXPECT_EQ(StatusItem(clocks[4], "FirmWareVer"), "2.13");
    EXPECT_EQ(StatusItem(clocks[5], "DSTBE"), "M3.5.0/01:00:00,M10.5.0/02:00:00") << "a value holding ':'";
}

TEST(SimStartItems, whatNoClockWouldTakeIsAWrongOption)
{
    const std::vector<std::vector<std::string>> wrong{
        {"--clocks", "4", "--set", "2=Colour:Red"},
        {"--clocks", "4", "--set", "2=Intensity:Bright"},
        {"--clocks", "4", "--set", "2=TZ"},
        {"--clocks", "4", "--set", "0=Format:12"},
        {"--clocks", "4", "--set", "3-2=Format:12"},
        {"--clocks", "4", "--set", "3-5=Format:12"},
        {"--clocks", "4", "--set", "x=Format:12"},
        {"--clocks", "4", "--set", "2=FirmWareVer:"},
        {"--clocks", "4", "--set"},
    };
    for (const auto& args : wrong) {
        SimOptions options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
