// The lab guard stops qvclock-sim wherever the lab is not complete, and scripts/netlab sets
// up nowhere but in its own new namespace. The tests make such places without leaving the
// lab: an extra interface in its own namespace, and an empty namespace of its own.
#include "sim/LabGuard.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::chrono::milliseconds kRunLimit{10000};

void ExpectRefused(const ProgramResult& r)
{
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, -1) << "it must end by itself";
    EXPECT_EQ(r.out.find("ready"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("refusing to run outside the network lab"), std::string::npos) << r.err;
}

TEST(SimGuard, refusesToStartBesideAForeignInterface)
{
    ASSERT_TRUE(InsideNetworkLab());
    const ProgramResult add = RunProgram({"ip", "link", "add", "x0", "type", "veth", "peer", "name", "x1"}, kRunLimit);
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_FALSE(InsideNetworkLab());
    const ProgramResult r = RunProgram({SimPath(), "--clocks", "1"}, kRunLimit);
    RunProgram({"ip", "link", "del", "x0"}, kRunLimit);
    ExpectRefused(r);
    EXPECT_NE(r.err.find("interface x"), std::string::npos) << r.err;

    ASSERT_TRUE(InsideNetworkLab());
    SimProcess sim;
    EXPECT_TRUE(sim.Start({"--clocks", "1"})) << "and starts again once the lab is whole";
}

TEST(SimGuard, refusalNamesTheLabThatCanBeRun)
{
    // The build's own names the checkout's script.
    const ProgramResult built = RunProgram({"unshare", "-n", SimPath(), "--clocks", "1"}, kRunLimit);
    ExpectRefused(built);
    EXPECT_NE(built.err.find("Run it as: scripts/netlab -- "), std::string::npos) << built.err;

    // An installed one names the lab installed beside it, and the demo; the package has no
    // scripts/netlab.
    char pattern[] = "/tmp/qvsim-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path prefix = pattern;
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "libexec/qvpcutility");
    std::filesystem::copy_file(SimPath(), prefix / "bin/qvclock-sim");
    const std::string lab = (prefix / "libexec/qvpcutility/netlab").string();
    ASSERT_TRUE(WriteFile(lab, "#!/bin/sh\nexit 1\n"));
    std::filesystem::permissions(lab, std::filesystem::perms::owner_all);
    const std::string installedSim = (prefix / "bin/qvclock-sim").string();
    const ProgramResult installed = RunProgram({"unshare", "-n", installedSim, "--clocks", "1"}, kRunLimit);
    const ProgramResult help = RunProgram({installedSim, "--help"}, kRunLimit);
    std::filesystem::remove_all(prefix);
    ExpectRefused(installed);
    EXPECT_NE(installed.err.find("Run it as: " + lab + " -- " + installedSim + " ..."), std::string::npos)
        << installed.err;
    EXPECT_NE(installed.err.find("run qvpcutility-demo"), std::string::npos) << installed.err;
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("  " + lab + " -- " + installedSim + " --clocks N ..."), std::string::npos) << help.out;
    for (const std::string& text : {installed.err, help.out})
        EXPECT_EQ(text.find("scripts/netlab"), std::string::npos) << text;
}

TEST(SimGuard, refusesTheRoutedLabsSubnetsInTheOneSegmentLab)
{
    const ProgramResult local = RunProgram({SimPath(), "--subnet", "0", "--clocks", "1"}, kRunLimit);
    ExpectRefused(local);
    EXPECT_NE(local.err.find("subnet 0 is the PC's namespace of the routed lab"), std::string::npos) << local.err;
    const ProgramResult routed = RunProgram({SimPath(), "--subnet", "1", "--clocks", "1"}, kRunLimit);
    ExpectRefused(routed);
    EXPECT_NE(routed.err.find("QV_NETLAB_SUBNET1 is not set"), std::string::npos) << routed.err;
}

TEST(SimGuard, theLabSetsItselfUpOnlyInItsOwnNewNamespace)
{
    // A namespace with an interface of its own stands for a machine's real network.
    const char* netlab = std::getenv("QV_NETLAB");
    ASSERT_NE(netlab, nullptr);
    for (const char* layout : {"1", "2", "routed"}) {
        const ProgramResult r = RunProgram(
            {"unshare", "-n", "sh", "-c",
             "ip link add x0 type veth peer name x1 && QV_NETLAB_SEGMENTS=$1 \"$0\" --inside ip -o link show", netlab,
             layout},
            kRunLimit);
        EXPECT_EQ(r.exitCode, 2) << layout << "\n" << r.err;
        EXPECT_EQ(r.out.find("lan0"), std::string::npos) << layout << "\n" << r.out;
        EXPECT_NE(r.err.find("--inside is for the lab's own new namespace only"), std::string::npos) << r.err;
    }
}

}  // namespace
