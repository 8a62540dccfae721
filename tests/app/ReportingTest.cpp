/*
 * Tests how the window reports status and progress and writes its log file. Log lines carry a time
 * stamp and are cut to a maximum length, and the log starts again after a size limit. The previous
 * run's log is kept as ".1". When the working directory cannot be written, the log moves to a
 * folder under XDG_STATE_HOME, and failures to open or write the log produce set error texts.
 * ReportingTest builds on MainWindowFixture: tests set its clock and start or end the window
 * through InitialisedWindow and DestroyWindow. For each test's life it points XDG_STATE_HOME into
 * the test's own directory. Further tests check LogFile written from three threads, the socket
 * error box and the MainWindowLink interface.
 */
#include "platform/core/LogFile.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/app/MainWindowTestSupport.h"

#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using W = REReVurudovIva;

// The stamp "YYYY/MM/DD HH:MM:SS" is 10 + 1 + 8 = 19 characters, and the space after it makes 20.
// This is the fixture clock's default time.
bool WellFormedLine(const std::string& line)
{
    // "2015/04/21 12:00:00 " then the text.
    return line.size() >= 20 && line.compare(0, 20, "2015/04/21 12:00:00 ") == 0;
}

}  // namespace

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // Copies the old value before setenv, since the storage getenv returned may change once the
    // variable is set.
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the value seen at construction, or removes the variable if it was unset. name_
    // keeps the caller's pointer, not a copy, so the name must outlive the object; string literals
    // do.
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Not copyable, so two objects never restore the same variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A log that leaves the working directory stays inside the test's own directory.
class ReportingTest : public MainWindowFixture {
protected:
    // Makes the working directory one that cannot be written, by root either: a directory
    // that no longer exists.
    void LeaveAWorkingDirectoryThatIsGone()
    {
        // Create, enter, then remove. The process keeps a working directory with no entry, so
        // relative opens fail with ENOENT, as the fallback tests expect.
        ASSERT_TRUE(std::filesystem::create_directory(dir_.Path() / "gone"));
        ASSERT_EQ(::chdir((dir_.Path() / "gone").c_str()), 0);
        ASSERT_EQ(::rmdir((dir_.Path() / "gone").c_str()), 0);
    }

    const std::string stateHome_ = (dir_.Path() / "state").string();
    // Declared after stateHome_, so the path is ready when the variable is set. The variable is
    // set as the fixture is built, before any test starts the window.
    ScopedVariable stateVariable_{"XDG_STATE_HOME", stateHome_};
};

TEST_F(ReportingTest, logLinesCarryATimeStampAndALineFeed)
{
    REReVurudovIva& w = InitialisedWindow();
    CalendarTime t;
    t.Year = 2016;
    t.Month = 2;
    t.Day = 9;
    t.Hour = 7;
    t.Minute = 5;
    t.Second = 3;
    services_.clock.Set(t);
    // The progress text is a single space, so its line ends in two spaces: the one after the stamp
    // and the text itself. In the default mode the tag is not logged.
    w.ReportProgress(" ", " ");
    w.StLoLog("plain");
    const std::string expected = "2015/04/21 12:00:00 Ready!\n"
                                 "2016/02/09 07:05:03  \n"
                                 "2016/02/09 07:05:03 plain\n";
    EXPECT_EQ(LogContents(), expected);
    EXPECT_EQ(LogSize(), "Log:" + std::to_string(expected.size()) + " ");

    // When local time fails, the line gets an all-zero stamp of 17 characters plus its space.
    services_.clock.failLocal = true;
    w.StLoLog("no time");
    EXPECT_EQ(LogContents(), expected + "00/00/00 00:00:00 no time\n");
}

TEST_F(ReportingTest, longTextIsCutToAlineOf1021Characters)
{
    REReVurudovIva& w = InitialisedWindow();
    const std::string text(2000, 'x');
    w.ReportStatus("<T::T()> ", text);
    EXPECT_EQ(Status(), text) << "the status line keeps the whole text";
    const std::string contents = LogContents();
    const std::string last = contents.substr(contents.find('\n') + 1);
    // 20 stamp characters plus 1001 of the text make 1021, and the line feed makes 1022.
    EXPECT_EQ(last, "2015/04/21 12:00:00 " + std::string(1001, 'x') + "\n");
    EXPECT_EQ(last.size(), 1022u);

    w.StLoLog(std::string(1001, 'y'));  // exactly 1021 with the stamp: not cut
    w.StLoLog(std::string(1002, 'z'));
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines[2], std::string(1001, 'y'));
    EXPECT_EQ(lines[3], std::string(1001, 'z'));
}

TEST_F(ReportingTest, logStartsAgainAfterReachingAMillionBytes)
{
    REReVurudovIva& w = InitialisedWindow();
    const std::string before = LogSize();
    // 27 bytes: the "Ready!" line that start-up writes.
    ASSERT_EQ(before, "Log:27 ");
    // Grow the file from outside to just below the limit; the next line crosses it.
    ASSERT_EQ(::truncate("QVPcUtility.Log", 999990), 0);
    w.StLoLog("crosses");
    // "crosses" is 20 + 7 + 1 = 28 bytes, so the file reaches 1000018 bytes. The line is still
    // written in full, past the limit.
    EXPECT_EQ(std::filesystem::file_size("QVPcUtility.Log"), 999990u + 28u);
    EXPECT_EQ(LogSize(), before) << "the display keeps its last value";
    EXPECT_EQ(LogContents().substr(999990), "2015/04/21 12:00:00 crosses\n");

    const std::string full = LogContents();
    // The first line after the limit is crossed moves the full file to ".1" and starts a new log.
    // "again" is 20 + 5 + 1 = 26 bytes.
    w.StLoLog("again");
    EXPECT_EQ(LogContents(), "2015/04/21 12:00:00 again\n");
    EXPECT_EQ(LogSize(), "Log:26 ");
    EXPECT_EQ(ReadFile("QVPcUtility.Log.1"), full) << "the million bytes before the restart are kept";
}

TEST_F(ReportingTest, startKeepsTheLogOfTheRunBeforeAsLog1)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the window starts.
    const auto write = [](const char* path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    write("QVPcUtility.Log", "2015/04/20 09:00:00 Load failed!\n");
    write("QVPcUtility.Log.1", "2015/04/19 09:00:00 older run\n");
    InitialisedWindow();
    EXPECT_EQ(LogContents(), "2015/04/21 12:00:00 Ready!\n");
    EXPECT_EQ(ReadFile("QVPcUtility.Log.1"), "2015/04/20 09:00:00 Load failed!\n") << "it replaces an older one";

    // An empty log has nothing to keep: the older one stays.
    DestroyWindow();
    write("QVPcUtility.Log", "");
    InitialisedWindow();
    EXPECT_EQ(ReadFile("QVPcUtility.Log.1"), "2015/04/20 09:00:00 Load failed!\n");
}

TEST_F(ReportingTest, logThatCannotBeOpenedShowsTheCreateErrorWithPathAndReason)
{
    // Absolute, because the error text names the log's full path.
    const std::string path = std::filesystem::current_path().string() + "/QVPcUtility.Log";
    const std::string error = "<REReVurudovIva::StLoLog()> Error Creating Status.Locate Log File! " + path
                              + ": held by another program";
    {
        // Held by another program.
        const int other = ::open("QVPcUtility.Log", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::write(other, "theirs\n", 7), 7);
        // An exclusive lock on another descriptor makes the window's own lock attempt fail, and
        // the expected reason text is "held by another program".
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        REReVurudovIva& w = InitialisedWindow();
        EXPECT_EQ(Status(), error);
        // The progress field is still updated. That report's log line fails again, so the status
        // line keeps the create error.
        w.ReportProgress("<T::T()> ", "progress");
        EXPECT_EQ(Progress(), "progress");
        EXPECT_EQ(Status(), error);
        // With no log open the field shows "Log:" with no number.
        EXPECT_EQ(LogSize(), "Log:");
        EXPECT_EQ(LogContents(), "theirs\n") << "another program's log is left alone";
        ::close(other);
        w.StLoLog("now free");
        // Once the lock is released the next line opens the file. The earlier contents are gone,
        // and only the new line remains.
        EXPECT_EQ(LogContents(), "2015/04/21 12:00:00 now free\n") << "each line tries to open again";
    }
    DestroyWindow();
    std::filesystem::remove("QVPcUtility.Log");
    // A directory at the log's path makes the open fail with EISDIR. The working directory can
    // still be written, so there is no move to the state folder.
    std::filesystem::create_directory("QVPcUtility.Log");
    InitialisedWindow();
    EXPECT_EQ(Status(), "<REReVurudovIva::StLoLog()> Error Creating Status.Locate Log File! " + path + ": "
                            + std::strerror(EISDIR));
    EXPECT_FALSE(std::filesystem::exists(stateHome_)) << "a working directory that can be written keeps the log";
}

TEST_F(ReportingTest, logGoesToTheStateFolderWhenTheWorkingDirectoryCannotBeWritten)
{
    LeaveAWorkingDirectoryThatIsGone();
    REReVurudovIva& w = InitialisedWindow();
    const std::string log = stateHome_ + "/qvpcutility/QVPcUtility.Log";
    const std::string note =
        "Status.Locate Log File Moved To " + log + "! ./QVPcUtility.Log: " + std::strerror(ENOENT);
    // The move note gives the new path and the reason the first place failed. It is shown on the
    // status line and is also the first line of the moved log.
    EXPECT_EQ(Status(), "<REReVurudovIva::StLoLog()> " + note);
    const std::string first = "2015/04/21 12:00:00 " + note + "\n2015/04/21 12:00:00 Ready!\n";
    EXPECT_EQ(ReadFile(log), first);
    EXPECT_EQ(LogSize(), "Log:" + std::to_string(first.size()) + " ");
    // Both the state folder and its qvpcutility folder are made owner-only.
    for (const std::string& folder : {stateHome_, stateHome_ + "/qvpcutility"})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;

    w.ReportStatus("<T::T()> ", "next");
    EXPECT_EQ(Status(), "next");
    EXPECT_EQ(ReadFile(log), first + "2015/04/21 12:00:00 next\n");

    // The next start keeps the older copy beside it.
    DestroyWindow();
    // The next start keeps the moved log as ".1" beside it, and the new log again begins with the
    // note and "Ready!".
    InitialisedWindow();
    EXPECT_EQ(ReadFile(log + ".1"), first + "2015/04/21 12:00:00 next\n");
    EXPECT_EQ(ReadFile(log), first);
}

TEST_F(ReportingTest, logThatCanGoNowhereNamesEachPlaceAndWhy)
{
    LeaveAWorkingDirectoryThatIsGone();
    // A state folder under a plain file cannot be made, by root either.
    const std::string file = (dir_.Path() / "file").string();
    ASSERT_TRUE(WriteFile(file, ""));
    // Overrides the fixture's variable for this test only. Being destroyed first, it restores the
    // fixture's value before the fixture unsets it.
    ScopedVariable state("XDG_STATE_HOME", file);
    REReVurudovIva& w = InitialisedWindow();
    // Each place tried is named with its reason, separated by "; ". A folder under a plain file
    // fails with ENOTDIR.
    const std::string error = "<REReVurudovIva::StLoLog()> Error Creating Status.Locate Log File! ./QVPcUtility.Log: "
                              + std::string(std::strerror(ENOENT)) + "; " + file + "/qvpcutility: "
                              + std::strerror(ENOTDIR);
    EXPECT_EQ(Status(), error);
    EXPECT_EQ(LogSize(), "Log:");
    w.ReportStatus("<T::T()> ", "next");
    EXPECT_EQ(Status(), error) << "each line tries again and says why it failed";
}

TEST_F(ReportingTest, failedWriteShowsTheWriteErrorAndClosesTheLog)
{
    // /dev/full accepts the open but fails every write, so the error is the write error, not the
    // create error.
    std::filesystem::create_symlink("/dev/full", "QVPcUtility.Log");
    REReVurudovIva& w = InitialisedWindow();
    EXPECT_EQ(Status(), "<REReVurudovIva::StLoLog()> Error Writing Status.Locate Log File!");
    w.ReportStatus("<T::T()> ", "next");
    EXPECT_EQ(Status(), "<REReVurudovIva::StLoLog()> Error Writing Status.Locate Log File!");
    // After the failed write the log is closed, so no size is shown.
    EXPECT_EQ(LogSize(), "Log:");
}

TEST_F(ReportingTest, linesFromThreeThreadsNeverInterleave)
{
    // The window reports on its own thread only; the log file takes lines from any thread.
    LogFile log(services_.clock, "./Threads.Log", "");
    constexpr int kLinesPerThread = 400;
    auto writer = [&log](char c) {
        for (int i = 0; i < kLinesPerThread; ++i)
            ASSERT_EQ(log.Append(std::string(100 + i % 50, c)).outcome, LogFile::Outcome::Written);
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    writer('c');
    a.join();
    b.join();
    const std::string contents = ReadFile(dir_.Path() / "Threads.Log");
    std::istringstream in(contents);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_TRUE(WellFormedLine(line)) << line;
        const std::string text = line.substr(20);
        // Every character after the stamp equals the first, so no other thread's text was mixed
        // into this line.
        EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos) << text;
    }
    EXPECT_EQ(lines, 3 * kLinesPerThread);
    // The size LogFile reports matches the bytes on disk after all 1200 lines.
    EXPECT_EQ(log.LastWrittenSize(), contents.size());

    // The window's size field follows its own log line by line.
    REReVurudovIva& w = InitialisedWindow();
    for (int i = 0; i < 50; ++i)
        w.ReportProgress("<T::T()> ", std::string(100 + i, 'w'));
    // After 50 lines of 100 to 149 characters, the field equals the file's real size.
    EXPECT_EQ(LogSize(), "Log:" + std::to_string(LogContents().size()) + " ");
}

TEST_F(ReportingTest, socketErrorBoxDescribesTheCode)
{
    struct Case {
        int32_t code;
        int mode;
        const char* description;
    };
    const char* refused = "No connection could be made because the target machine actively refused it.";
    const char* unknown = "Unknown Windows Socket Error.";
    // Each code is tried in both modes. 10061 is expected to give the refused text; 0 and 12345
    // fall back to the unknown text.
    const Case cases[] = {{10061, Friendly, refused}, {10061, Verbose, refused}, {0, Friendly, unknown},
                          {0, Verbose, unknown},       {12345, Friendly, unknown}, {12345, Verbose, unknown}};
    REReVurudovIva& w = InitialisedWindow();
    // Calls go through the interface the dialogs use rather than the window's own type.
    MainWindowLink& link = w;
    const std::string tag = "<CMonitorDlg::SocketSend()> ";
    for (const Case& c : cases) {
        services_.boxes.boxes.clear();
        w.MessageMode = c.mode;
        // The queued answer is what the box returns, so the call yields IDOK.
        services_.boxes.answers.push_back(IDOK);
        EXPECT_EQ(link.SocketErrorBox(tag, "TCP Socket Send Fail! ", "TCP SOCKET SEND FAIL", c.code), IDOK);
        ASSERT_EQ(services_.boxes.boxes.size(), 1u);
        const auto& box = services_.boxes.boxes[0];
        // Only Verbose puts the tag before the box text, the status line and the log line.
        const std::string prefix = c.mode == Verbose ? tag : "";
        EXPECT_EQ(box.text, prefix + "TCP Socket Send Fail! " + c.description) << c.code;
        EXPECT_EQ(box.caption, "TCP SOCKET SEND FAIL");
        EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(box.owner, &w);
        EXPECT_EQ(Status(), prefix + c.description);
        EXPECT_EQ(LogLines().back(), prefix + c.description);
    }
}

TEST_F(ReportingTest, linkGivesTheDialogsTheWindowsModel)
{
    REReVurudovIva& w = InitialisedWindow();
    MainWindowLink& link = w;
    EXPECT_EQ(link.GetMessageMode(), Friendly);
    // OnVerbose switches the mode that the link reports to the dialogs.
    w.OnVerbose();
    EXPECT_EQ(link.GetMessageMode(), Verbose);
    EXPECT_EQ(link.GetHostTimeZone().DstBegin.Day, 8);
    link.SetDeviceRebooted();
    // The offset, total and seconds given here are stored in the window's LoadOffset, LoadTotal
    // and LoadSeconds fields.
    link.SetFirmwareLoaded(0x0100, 12345, 42);
    EXPECT_TRUE(w.DeviceRebooted);
    EXPECT_TRUE(w.FirmwareLoaded);
    EXPECT_EQ(w.LoadOffset, 0x0100u);
    EXPECT_EQ(w.LoadTotal, 12345);
    EXPECT_EQ(w.LoadSeconds, 42);
    link.StLoLog("from the monitor");
    EXPECT_EQ(LogLines().back(), "from the monitor");
    w.SelectedDevice.DevName = "Lobby";
    EXPECT_EQ(link.GetSelectedDevice().DevName, "Lobby");
}
