/*
 * Tests reading and writing clock configuration files and naming dump files. SetUp gives every
 * test a fresh directory, and FilesInDir lets a test show that failed or interrupted writes leave
 * no stray temporary file beside the target. Where a test needs a per-process setting, such as a
 * lowered file size limit or another effective user, it forks a child so the GoogleTest process
 * keeps its own. The last test runs outside the fixture because naming touches no files.
 */
#include "transfer/ConfigurationFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ConfigurationFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX of the writable buffer in place, so pattern holds the new
        // directory's name afterwards.
        std::string pattern = (fs::temp_directory_path() / "configfile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return dir + "/" + name; }
    // Only top-level entries are counted, links and subdirectories included; entries inside a
    // subdirectory are not.
    size_t FilesInDir() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    std::string dir;
};

TEST_F(ConfigurationFileTest, loadReadsOneTo2047BytesAsTheyAre)
{
    // The NUL case passes its size to std::string, which would otherwise stop at the first NUL;
    // the 2047 and 2048 cases mark the upper bound, and the empty case the lower one.
    const struct {
        const char* name;
        std::string content;
        ConfigReadStatus status;
    } cases[] = {
        {"empty", "", ConfigReadStatus::ReadFailed},
        {"one byte", "x", ConfigReadStatus::Ok},
        {"CR LF kept", "<XML>\r\n<A>1</A>\r\n</XML>\r\n", ConfigReadStatus::Ok},
        {"2047 bytes", std::string(2047, 'a'), ConfigReadStatus::Ok},
        {"2048 bytes", std::string(2048, 'b'), ConfigReadStatus::ReadFailed},
        {"ten megabytes", std::string(10 * 1024 * 1024, 'c'), ConfigReadStatus::ReadFailed},
        {"binary with NUL", std::string("\0\x01\xff<XML>\n", 9), ConfigReadStatus::Ok},
    };
    for (const auto& c : cases) {
        const std::string path = Path("c.Txt");
        WriteFile(path, c.content);
        ConfigurationText text;
        // Starting from 99 shows that a failed load resets length rather than leaving it
        // untouched.
        text.length = 99;
        EXPECT_EQ(ReadConfigurationFile(path, text), c.status) << c.name;
        if (c.status == ConfigReadStatus::Ok) {
            EXPECT_EQ(std::string(text.text, text.length), c.content) << c.name;
            // The loaded text carries a NUL terminator after its bytes; with 2047 bytes it sits at
            // index 2047.
            EXPECT_EQ(text.text[text.length], '\0') << c.name;
        } else {
            // A failed load leaves an empty, terminated text.
            EXPECT_EQ(text.length, 0u) << c.name;
            EXPECT_EQ(text.text[0], '\0') << c.name;
        }
    }
}

TEST_F(ConfigurationFileTest, loadOfWhatIsNoReadableFileFailsWithoutBlocking)
{
    ConfigurationText text;
    EXPECT_EQ(ReadConfigurationFile(Path("missing.Txt"), text), ConfigReadStatus::OpenFailed);
    // A directory gets past opening but not reading, so it reports ReadFailed rather than
    // OpenFailed.
    EXPECT_EQ(ReadConfigurationFile(dir, text), ConfigReadStatus::ReadFailed);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A FIFO with no writer blocks a plain read-only open, so this test hangs instead of failing
    // if the reader opens it that way.
    EXPECT_EQ(ReadConfigurationFile(Path("fifo"), text), ConfigReadStatus::ReadFailed);
}

TEST_F(ConfigurationFileTest, dumpWritesTheBytesAndKeepsAReplacedFilesPermissions)
{
    const std::string path = Path("ZORUvuzeVod.Txt");
    // 16 bytes with an embedded NUL plus 2032 'z' make 2048, one more than a load accepts: writing
    // has no such upper limit.
    const std::string reply = std::string("<XML>\n<A>\0</A>\r\n", 16) + std::string(2048 - 16, 'z');
    ASSERT_EQ(WriteConfigurationFile(path, reply), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), reply);

    // After the rewrite, mode 0640 must still be there and the one entry must be the target, with
    // no temporary beside it.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteConfigurationFile(path, "short"), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), "short");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesInDir(), 1u);

    // Empty content may be written, although a load refuses an empty file as ReadFailed.
    ASSERT_EQ(WriteConfigurationFile(path, ""), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), "");
}

// Replacing the link's own name would turn it into a plain file, which is_symlink catches.
TEST_F(ConfigurationFileTest, dumpThroughALinkReplacesTheFileItNames)
{
    const std::string target = Path("real.Txt");
    WriteFile(target, "old");
    ASSERT_EQ(::symlink("real.Txt", Path("link.Txt").c_str()), 0);
    ASSERT_EQ(WriteConfigurationFile(Path("link.Txt"), "new"), ConfigWriteStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(Path("link.Txt")));
    EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(ConfigurationFileTest, dumpThatCannotCreateItsFileChangesNothing)
{
    EXPECT_EQ(WriteConfigurationFile(Path("no/such/folder/c.Txt"), "x"), ConfigWriteStatus::CreateFailed);
    EXPECT_EQ(WriteConfigurationFile(dir, "x"), ConfigWriteStatus::CreateFailed);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(WriteConfigurationFile(Path("fifo"), "x"), ConfigWriteStatus::CreateFailed);
    // The last two attempts target the directory itself and an empty path.
    EXPECT_EQ(WriteConfigurationFile("", "x"), ConfigWriteStatus::CreateFailed);
    // The one entry is the FIFO made above, so no attempt left a temporary behind.
    EXPECT_EQ(FilesInDir(), 1u);
}

// Files of this process may not grow beyond `bytes` while it lives.
class FileSizeLimit {
public:
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
    // process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops; keeping the hard limit lets the destructor raise the soft one
        // back.
        rlimit limit{bytes, saved_.rlim_max};
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(ConfigurationFileTest, dumpWhoseWriteFailsLeavesTheOldFileWhole)
{
    const std::string path = Path("ZORUvuzeVod.Txt");
    const std::string old = "<XML>\n<PacketType>ConfigurationDump</PacketType>\n</XML>\n";
    WriteFile(path, old);
    {
        // 2048 bytes cannot get under a 100-byte limit, so the write fails partway through.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Ok());
        EXPECT_EQ(WriteConfigurationFile(path, std::string(2048, 'n')), ConfigWriteStatus::WriteFailed);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left behind
}

TEST_F(ConfigurationFileTest, dumpRefusesAFileTheUserCouldNotWriteAndLeavesItAsItWas)
{
    // Tests run as root, whom no permission stops: a file with no write bit is what counts.
    const std::string path = Path("ZORUvuzeVod.Txt");
    WriteFile(path, "old");
    // Mode 0444 has no write bit at all, which is what must refuse even root.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::symlink("ZORUvuzeVod.Txt", Path("link.Txt").c_str()), 0);
    // The link is refused as well: the check applies to the file it names, not to the link itself.
    for (const std::string& named : {path, Path("link.Txt")}) {
        SCOPED_TRACE(named);
        int error = 0;
        // CheckConfigurationTarget gives the same refusal as a write, without writing, and reports
        // errno through the pointer.
        EXPECT_EQ(CheckConfigurationTarget(named, &error), ConfigWriteStatus::CreateFailed);
        EXPECT_EQ(error, EACCES);
        error = 0;
        EXPECT_EQ(WriteConfigurationFile(named, "new", &error), ConfigWriteStatus::CreateFailed);
        EXPECT_EQ(error, EACCES);
    }
    EXPECT_EQ(ReadFile(path), "old");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(fs::is_symlink(Path("link.Txt")));
    // The two entries are the file and the link.
    EXPECT_EQ(FilesInDir(), 2u);

    // Any write bit will do for root, as it does for the system.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_EQ(WriteConfigurationFile(path, "new"), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(ConfigurationFileTest, forAnOrdinaryUserTheFilesPermissionsDecide)
{
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A world-writable directory means nobody could create a temporary there, so only each file's
    // own mode can refuse a write.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string others = Path("others.Txt");
    const std::string shared = Path("shared.Txt");
    WriteFile(others, "root's");
    WriteFile(shared, "anyone's");
    ASSERT_EQ(::chmod(others.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);

    // The child reports with its exit code: bit 0 the refused file, bit 1 the written one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does only its two writes and leaves with _exit, so none of the GoogleTest state it
    // copied from the parent is flushed or torn down a second time.
    if (child == 0) {
        // 100 lies outside the 0 to 3 range of the bit codes, so a failed seteuid cannot pass for
        // a result.
        if (::seteuid(nobody->pw_uid) != 0)
            ::_exit(100);
        int error = 0;
        int code = 0;
        if (WriteConfigurationFile(others, "x", &error) != ConfigWriteStatus::CreateFailed || error != EACCES)
            code |= 1;
        if (WriteConfigurationFile(shared, "written") != ConfigWriteStatus::Ok)
            code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // For example, an exit code of 3 means that both checks went wrong.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a file the user may not write was not refused; 2: a writable one was";
    EXPECT_EQ(ReadFile(others), "root's");
    EXPECT_EQ(ReadFile(shared), "written");
}

TEST_F(ConfigurationFileTest, dumpThroughLinksWritesTheFileAtTheEndOfTheChainAndKeepsEveryLink)
{
    ASSERT_TRUE(fs::create_directory(Path("sub")));
    WriteFile(Path("real.Txt"), "old");
    ASSERT_EQ(::symlink("sub/second.Txt", Path("first.Txt").c_str()), 0);
    // A relative link target resolves from the link's own directory, so ../real.Txt from sub
    // reaches real.Txt in dir.
    ASSERT_EQ(::symlink("../real.Txt", Path("sub/second.Txt").c_str()), 0);
    ASSERT_EQ(::symlink("made.Txt", Path("dangling.Txt").c_str()), 0);
    ASSERT_EQ(::symlink("loop2.Txt", Path("loop1.Txt").c_str()), 0);
    ASSERT_EQ(::symlink("loop1.Txt", Path("loop2.Txt").c_str()), 0);

    ASSERT_EQ(WriteConfigurationFile(Path("first.Txt"), "through two"), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(Path("real.Txt")), "through two");
    // Writing through a dangling link creates the file it names.
    ASSERT_EQ(WriteConfigurationFile(Path("dangling.Txt"), "made"), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(Path("made.Txt")), "made");
    int error = 0;
    // Two links naming each other never reach a file, and the write reports ELOOP.
    EXPECT_EQ(WriteConfigurationFile(Path("loop1.Txt"), "x", &error), ConfigWriteStatus::CreateFailed);
    EXPECT_EQ(error, ELOOP);

    for (const char* link : {"first.Txt", "sub/second.Txt", "dangling.Txt", "loop1.Txt", "loop2.Txt"})
        EXPECT_TRUE(fs::is_symlink(Path(link))) << link;
    // 7 counts real.Txt, made.Txt, sub and the four links in dir; sub/second.Txt is inside sub and
    // is not counted.
    EXPECT_EQ(FilesInDir(), 7u) << "no temporary left";
}

// Writes 2048 bytes to path in a child process that is killed in the middle of the write: a
// file size limit of 100 bytes ends it with SIGXFSZ, as suddenly as SIGKILL and at a known point.
testing::AssertionResult KilledDuringWrite(const std::string& path, ConfigTemporary temporary)
{
    const pid_t child = ::fork();
    if (child < 0)
        return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (child == 0) {
        // SIGXFSZ's default action dumps core; a core limit of 0 keeps that file from appearing.
        const rlimit noCore{0, 0};
        const rlimit small{100, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The default action is restored in case the child inherited an ignored SIGXFSZ, which
        // would turn the kill into an ordinary failed write.
        std::signal(SIGXFSZ, SIG_DFL);
        // If the write returns at all, the child exits with 0, which the check below reports as a
        // writer that was not killed.
        WriteConfigurationFile(path, std::string(2048, 'n'), nullptr, temporary);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ)
        return testing::AssertionFailure() << "the writer was not killed in its write (status " << status << ")";
    return testing::AssertionSuccess();
}

// Two kinds of temporary file are tested: an unnamed one disappears with the killed process, while
// a named one stays behind until the next write clears it.
TEST_F(ConfigurationFileTest, writerKilledDuringItsWriteLeavesNoTemporaryForGood)
{
    const std::string path = Path("ZORUvuzeVod.Txt");
    WriteFile(path, "old");

    // Unnamed, nothing of the new file is left at all.
    ASSERT_TRUE(KilledDuringWrite(path, ConfigTemporary::Unnamed));
    EXPECT_EQ(ReadFile(path), "old");
    // The single entry is the old file: nothing named was ever made.
    EXPECT_EQ(FilesInDir(), 1u);

    // A named temporary stays until the next write, which leaves alone that of a writer still
    // running (process 1 stands for one).
    ASSERT_TRUE(KilledDuringWrite(path, ConfigTemporary::Named));
    EXPECT_EQ(ReadFile(path), "old");
    // The second entry is the temporary the killed writer left.
    EXPECT_EQ(FilesInDir(), 2u);
    const std::string running = Path(".ZORUvuzeVod.Txt.1-1.tmp");
    // Each later write must clear the killed writer's leftover but keep this one, so the count
    // stays at 2: the target and this file.
    WriteFile(running, "in progress");
    for (ConfigTemporary next : {ConfigTemporary::Unnamed, ConfigTemporary::Named}) {
        ASSERT_EQ(WriteConfigurationFile(path, "new", nullptr, next), ConfigWriteStatus::Ok);
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(FilesInDir(), 2u);
        EXPECT_TRUE(fs::exists(running));
        // This leaves a fresh leftover for the next round, so writes of both kinds are shown
        // clearing up after a dead Named writer.
        ASSERT_TRUE(KilledDuringWrite(path, ConfigTemporary::Named));
    }
}

}  // namespace

// The serial becomes the name. '..' and an empty serial fall back to clock- plus the address. A
// slash and * or ? become '_', a leading '-' becomes '_', and control bytes become \xNN escapes.
TEST(ConfigurationDumpPaths, nameEachClockBySerialAndNeverTwoClocksOneFile)
{
    EXPECT_EQ(ConfigurationDumpPath("site", "001000001", "10.77.0.11"), "site/001000001.Txt");
    EXPECT_EQ(ConfigurationDumpPath("site", "..", "10.77.0.11"), "site/clock-10.77.0.11.Txt");
    EXPECT_EQ(ConfigurationDumpPath("site", "a/b", "10.77.0.11"), "site/a_b.Txt");
    // What a clock sent never puts a control byte, a pattern or an option into a file name.
    EXPECT_EQ(ConfigurationDumpPath("site", "\x1b]0;x\x07\n*?", "10.77.0.11"), "site/\\x1b]0;x\\x07\\x0a__.Txt");
    EXPECT_EQ(ConfigurationDumpPath("site", "-rf", "10.77.0.11"), "site/_rf.Txt");
    EXPECT_EQ(ConfigurationDumpPath("site", "", "10.77.0.11\r"), "site/clock-10.77.0.11\\x0d.Txt");

    // Names are given in list order. A serial shared by several clocks takes a dash and the MAC
    // without its colons. An empty serial gives clock- plus the address, doubled. A name that is
    // already taken gets -2, then -3.
    const std::vector<DumpedClock> clocks = {
        {"001000001", "10.77.0.11", "00:04:A3:00:00:01"},
        {"001000002", "10.77.0.12", "00:04:A3:00:00:02"},  // a serial shared by two clocks
        {"001000002", "10.77.0.13", "00:04:A3:00:00:03"},
        {"", "10.77.0.14", ""},                             // unknown serial and MAC, twice
        {"", "10.77.0.14", ""},
        {"001000005-0004A3000005", "10.77.0.15", ""},       // a name the tells above could give
        {"001000005", "10.77.0.16", "00:04:A3:00:00:05"},
        {"001000005", "10.77.0.17", "00:04:A3:00:00:05"},
    };
    // The clock whose serial is already 001000005-0004A3000005 keeps that name, so the two clocks
    // whose serial and MAC give the same name get -2 and -3.
    EXPECT_EQ(ConfigurationDumpPaths("site", clocks),
              (std::vector<std::string>{"site/001000001.Txt", "site/001000002-0004A3000002.Txt",
                                        "site/001000002-0004A3000003.Txt", "site/clock-10.77.0.14-10.77.0.14.Txt",
                                        "site/clock-10.77.0.14-10.77.0.14-2.Txt", "site/001000005-0004A3000005.Txt",
                                        "site/001000005-0004A3000005-2.Txt", "site/001000005-0004A3000005-3.Txt"}));
    EXPECT_TRUE(ConfigurationDumpPaths("site", {}).empty());
    // The MAC is cleaned like the serial: its colons are dropped, the newline is escaped and *
    // becomes '_'. Its '-' stays, because it does not start the name: 1--x.
    EXPECT_EQ(ConfigurationDumpPaths("site", {{"1", "10.77.0.11", "02:4D\n*"}, {"1", "10.77.0.12", "-x"}}),
              (std::vector<std::string>{"site/1-024D\\x0a_.Txt", "site/1--x.Txt"}));
}
