#include "transfer/ConfigurationFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ConfigurationFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "configfile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return dir + "/" + name; }
    size_t FilesInDir() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    std::string dir;
};

TEST_F(ConfigurationFileTest, loadReadsOneTo2047BytesAsTheyAre)
{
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
        text.length = 99;
        EXPECT_EQ(ReadConfigurationFile(path, text), c.status) << c.name;
        if (c.status == ConfigReadStatus::Ok) {
            EXPECT_EQ(std::string(text.text, text.length), c.content) << c.name;
            EXPECT_EQ(text.text[text.length], '\0') << c.name;
        } else {
            EXPECT_EQ(text.length, 0u) << c.name;
            EXPECT_EQ(text.text[0], '\0') << c.name;
        }
    }
}

TEST_F(ConfigurationFileTest, loadOfWhatIsNoReadableFileFailsWithoutBlocking)
{
    ConfigurationText text;
    EXPECT_EQ(ReadConfigurationFile(Path("missing.Txt"), text), ConfigReadStatus::OpenFailed);
    EXPECT_EQ(ReadConfigurationFile(dir, text), ConfigReadStatus::ReadFailed);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadConfigurationFile(Path("fifo"), text), ConfigReadStatus::ReadFailed);
}

TEST_F(ConfigurationFileTest, dumpWritesTheBytesAndKeepsAReplacedFilesPermissions)
{
    const std::string path = Path("ZORUvuzeVod.Txt");
    const std::string reply = std::string("<XML>\n<A>\0</A>\r\n", 16) + std::string(2048 - 16, 'z');
    ASSERT_EQ(WriteConfigurationFile(path, reply), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), reply);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteConfigurationFile(path, "short"), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), "short");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesInDir(), 1u);

    ASSERT_EQ(WriteConfigurationFile(path, ""), ConfigWriteStatus::Ok);
    EXPECT_EQ(ReadFile(path), "");
}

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
    EXPECT_EQ(WriteConfigurationFile("", "x"), ConfigWriteStatus::CreateFailed);
    EXPECT_EQ(FilesInDir(), 1u);
}

// Files of this process may not grow beyond `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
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
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Ok());
        EXPECT_EQ(WriteConfigurationFile(path, std::string(2048, 'n')), ConfigWriteStatus::WriteFailed);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left behind
}

}  // namespace
