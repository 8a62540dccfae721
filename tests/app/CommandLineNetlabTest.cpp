// qvpcutility run as a program, with no display in its environment unless a case names one:
// its options need no display and touch no file, a missing display ends it with one line, and
// it keeps its log where the user can find it. Cases that start the utility need the network
// lab, so the whole test runs inside it.
#include "sim/LabGuard.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The limit for each quick run of the option cases.
constexpr std::chrono::milliseconds kRunLimit{10000};
// The longer wait for a started utility to log "Ready!".
constexpr std::chrono::seconds kReadyLimit{30};

std::string UtilityPath()
{
    // QV_UTILITY names the program under test; when it is unset the command carries an empty
    // program name.
    const char* path = std::getenv("QV_UTILITY");
    return path ? path : "";
}

std::vector<std::string> FilesUnder(const fs::path& folder)
{
    std::vector<std::string> files;
    // Every file and folder at any depth, relative to folder; an empty list proves that nothing
    // was written there.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(entry.path(), folder).string());
    return files;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only lines ended by a newline are kept, so "a\nb" gives {"a"}; the errLines counts rely on
    // this.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A scratch folder: the working directory `work`, the home folder `home` and room for more.
// Commands run through env(1) with no display, no XDG variables, HOME at `home` and `work`
// as their working directory.
class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest()
    {
        fs::create_directory(work_);
        fs::create_directory(home_);
    }
    ~CommandLineTest() override
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(root_, ignored);
    }

    // env ... -C work HOME=home VARIABLES... qvpcutility ARGS...
    std::vector<std::string> Command(const std::vector<std::string>& variables,
                                     const std::vector<std::string>& args) const
    {
        std::vector<std::string> command{"env"};
        // Each -u removes the variable, so the utility sees no display, no XDG folders and no
        // manufacturing flag unless a case adds one back.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                                 "XDG_RUNTIME_DIR", "QV_MANUFACTURING"})
            command.insert(command.end(), {"-u", name});
        // -C makes work the child's working directory, and HOME points at the scratch home.
        command.insert(command.end(), {"-C", work_.string(), "HOME=" + home_.string()});
        // The case's NAME=VALUE pairs follow the -u options, so they set again what was just
        // unset.
        command.insert(command.end(), variables.begin(), variables.end());
        command.push_back(UtilityPath());
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    // Starts the command with its output in files of its own, waits until `log` says "Ready!",
    // then ends it; the log's contents (empty when it never said so) and the standard error.
    std::string RunUntilReady(const std::vector<std::string>& command, const fs::path& log, std::string& err)
    {
        const std::string errPath = (root_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output is discarded, and stderr goes to a file in the scratch folder that is truncated
        // on each start and read back once the child has ended.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawnp finds env on PATH; the child inherits this process's environment, which env
        // then filters.
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << command[0];
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
        bool ended = false;
        int status = 0;
        // The log is polled every 20 ms until it says "Ready!", the child ends by itself, or
        // kReadyLimit passes.
        while (ReadFile(log).find("Ready!") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            // WNOHANG reaps a child that has already exited, so it is not waited for a second time
            // below.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child that is still running is sent SIGTERM and reaped, so no process outlives the
        // case.
        if (!ended) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
        }
        err = ReadFile(errPath);
        const std::string contents = ReadFile(log);
        // The failure message tells whether the utility ended early or simply ran out of time.
        EXPECT_NE(contents.find("Ready!"), std::string::npos)
            << "no \"Ready!\" in " << log << (ended ? " before the utility ended" : " in time") << "; stderr:\n"
            << err;
        return contents;
    }

    static fs::path MakeScratch()
    {
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array
        // rather than a literal.
        char pattern[] = "/tmp/qv-cli-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            ADD_FAILURE() << "mkdtemp failed";
        // On failure the path does not exist; the failure is already recorded and the test goes
        // on.
        return made ? made : "/nonexistent";
    }

    // Members are initialised in declaration order, so root_ exists before work_ and home_ are
    // derived from it.
    fs::path root_ = MakeScratch();
    fs::path work_ = root_ / "work";
    fs::path home_ = root_ / "home";
};

TEST_F(CommandLineTest, optionsAndAMissingDisplayNeedNoDisplayAndTouchNoFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> variables;
        std::vector<std::string> args;
        int exitCode;
        std::string out;                   // exactly, unless outHas is given
        std::vector<std::string> outHas;   // lines of text the output must hold
        std::vector<std::string> errHas;   // texts that standard error must hold; none: it is empty
        size_t errLines;
    };
    // The usage text must begin the help output and end each error message, verbatim.
    const std::string usage = "usage: qvpcutility [--desktop]\n       qvpcutility --help | --version\n";
    // Sample lines of the help, and each must appear in it as a whole line.
    const std::vector<std::string> help{
        "  --desktop    work in the user's data folder, $XDG_DATA_HOME/qvpcutility",
        "               (default ~/.local/share/qvpcutility), created when missing; the",
        "  QV_MANUFACTURING=1  enables the Manufacturing button (the production test)",
        "  QVPcUtility.Log      the log: every report, time-stamped; started afresh",
        "  QVPcUtility.Log.1    what the log held before it last started afresh",
        "  DURiDav.Hex          the firmware image Firmware Load proposes",
        "  ZORUvuzeVod.Txt      the configuration file Configuration Dump and Load propose",
        "$XDG_STATE_HOME/qvpcutility (default ~/.local/state/qvpcutility), created when",
    };
    // The errLines of 3 for a bad option or argument count the error line plus the two lines of
    // usage.
    const Case cases[] = {
        {"help", {}, {"--help"}, 0, "", help, {}, 0},
        {"-h after --desktop", {}, {"--desktop", "-h"}, 0, "", help, {}, 0},
        {"version", {}, {"--version"}, 0, "qvpcutility " QV_PROJECT_VERSION "\n", {}, {}, 0},
        {"unknown option", {}, {"--bogus"}, 2, "", {}, {"qvpcutility: unknown option: --bogus\n" + usage}, 3},
        {"argument", {}, {"clock.hex"}, 2, "", {}, {"qvpcutility: unexpected argument: clock.hex\n" + usage}, 3},
        {"no display", {}, {}, 1, "", {}, {"qvpcutility: cannot open a window: no display"}, 1},
        {"no display, desktop", {}, {"--desktop"}, 1, "", {}, {"no display"}, 1},
        {"xcb without DISPLAY", {"QT_QPA_PLATFORM=xcb"}, {}, 1, "", {}, {"QT_QPA_PLATFORM=xcb needs DISPLAY"}, 1},
        {"wayland without WAYLAND_DISPLAY",
         {"QT_QPA_PLATFORM=wayland-egl;xcb:bogus"},
         {},
         1,
         "",
         {},
         {"needs DISPLAY or WAYLAND_DISPLAY"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunProgram(Command(c.variables, c.args), kRunLimit);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.outHas.empty()) {
            EXPECT_EQ(r.out, c.out);
        } else {
            // rfind(usage, 0) returning 0 means that usage is a prefix of the output.
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            // Each line is wrapped in newlines, so it must match a whole line rather than part of
            // one.
            for (const std::string& line : c.outHas)
                EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
        }
        for (const std::string& text : c.errHas)
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), c.errLines) << r.err;
        // No case may create anything in the working directory or the home folder.
        EXPECT_EQ(FilesUnder(work_), std::vector<std::string>{});
        EXPECT_EQ(FilesUnder(home_), std::vector<std::string>{});
    }
}

TEST_F(CommandLineTest, platformsThatNeedNoDisplayServerAreNotRefused)
{
    std::string err;
    // The minimal platform needs no display server; without --desktop the log lands in the working
    // directory.
    RunUntilReady(Command({"QT_QPA_PLATFORM=minimal", "XDG_RUNTIME_DIR=" + root_.string()}, {}),
                  work_ / "QVPcUtility.Log", err);

    // xcb with a DISPLAY is Qt's to try: here that display does not exist, and Qt ends it.
    const ProgramResult r = RunProgram(Command({"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(::getpid())}, {}),
                                       kRunLimit);
    // The display number is this test's pid, a display that is not expected to exist; the run must
    // fail inside Qt, not through the utility's own refusal.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.find("qvpcutility: cannot open a window"), std::string::npos) << r.err;
}

TEST_F(CommandLineTest, fromTheDesktopItWorksInTheUsersDataFolder)
{
    struct Case {
        const char* name;
        std::vector<std::string> variables;
        fs::path folder;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", {"XDG_DATA_HOME=" + (root_ / "data").string()}, root_ / "data/qvpcutility"},
        {"its default", {}, home_ / ".local/share/qvpcutility"},
        {"a relative XDG_DATA_HOME is ignored", {"XDG_DATA_HOME=data"}, home_ / ".local/share/qvpcutility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The offscreen platform lets the utility start with no display, and the runtime folder
        // lies inside the scratch folder.
        std::vector<std::string> variables{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + root_.string()};
        variables.insert(variables.end(), c.variables.begin(), c.variables.end());
        std::string err;
        // Finding "Ready!" in this log shows which data folder the utility chose.
        RunUntilReady(Command(variables, {"--desktop"}), c.folder / "QVPcUtility.Log", err);
        EXPECT_EQ(FilesUnder(work_), std::vector<std::string>{}) << "the working directory stays empty";
        // The walk climbs from the data folder up to, but not including, root_ or home_; for
        // home/.local/share/qvpcutility it checks qvpcutility, share and .local, each of which
        // must be 0700.
        for (fs::path folder = c.folder; folder != root_ && folder != home_; folder = folder.parent_path())
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
        // Cleared between cases so each one starts with the folders missing.
        fs::remove_all(root_ / "data");
        fs::remove_all(home_ / ".local");
    }
}

TEST_F(CommandLineTest, fromAReadOnlyFolderTheLogGoesToTheUsersStateFolder)
{
    // A read-only bind mount of the working directory, in a mount namespace of the command's
    // own: writes there fail with EROFS, for root as well.
    std::vector<std::string> command{"unshare", "--mount", "sh", "-c",
                                     "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", work_.string()};
    const fs::path state = root_ / "state";
    const std::vector<std::string> utility =
        Command({"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + root_.string(), "XDG_STATE_HOME=" + state.string()},
                {});
    // The utility's command becomes sh's "$@", run by exec after the bind mount, while $0 is the
    // working directory.
    command.insert(command.end(), utility.begin(), utility.end());
    std::string err;
    const fs::path log = state / "qvpcutility/QVPcUtility.Log";
    const std::vector<std::string> lines = Lines(RunUntilReady(command, log, err));
    // Exactly two lines: the notice that the log moved, then "Ready!".
    ASSERT_EQ(lines.size(), 2u) << err;
    // The substr(20) strips the time stamp; the notice names the new log and then the path that
    // failed, with the error text.
    EXPECT_EQ(lines[0].substr(20), "Status.Locate Log File Moved To " + log.string() + "! " + work_.string()
                                       + "/QVPcUtility.Log: Read-only file system");
    EXPECT_EQ(lines[1].substr(20), "Ready!");
    EXPECT_EQ(FilesUnder(work_), std::vector<std::string>{});
}

}  // namespace

int main(int argc, char** argv)
{
    // Called first, with the program's own path, before Google Test parses its flags.
    RequireNetworkLab(argv[0]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
