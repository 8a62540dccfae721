// The manufacturing test against qvclock-sim inside the network lab. The test ticks the main
// window itself and answers its boxes; it waits in real time only for the clock's answers.
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/WindowTimer.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"

#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

using W = REReVurudovIva;
using Step = ManufactureStep;

// Waits poll until their condition holds, so this bound is only reached when something fails to
// arrive.
constexpr int kWaitMs = 10000;  // an upper bound for what must come; waits end when it has
constexpr const char* kClock = "10.77.0.11";
// Compared byte for byte with what the cutting send is given, so a change in the query's format is
// a change here too.
const std::string kClockQuery = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";
// The PC's clock stands at 23:59:59 on 31 December 2015.
const std::string kDateTimeCommand =
    "<XML>\n<PacketType>ClockCommand</PacketType>\n<Time>23:59:59</Time>\n<Date>12/31/2015</Date>\n</XML>\n";
// The first items of the load packet; the test appends the configuration file's items after its
// Sequence line.
const std::string kLoadHead =
    "<XML>\n<PacketType>LoadConfiguration</PacketType>\n<VendorName>Velorand</VendorName>\n"
    "<ProductName>ZEVuzUradaz</ProductName>\n<ProductType>ZIZIZAduza</ProductType>\n"
    "<MacAddr>02:4D:01:00:00:01</MacAddr>\n<SerialNum>001000001</SerialNum>\n<Sequence>1</Sequence>\n";

// Log lines show packets with each newline turned into a blank, so expected log texts are built by
// this same replacement.
std::string Blanked(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Sends of the channel, for the test that cuts them: the ClockCommand's first send takes ten
// bytes only (commandCut says it happened), and the ClockQuery's would block.
std::function<ssize_t(int, const void*, size_t, int)> CuttingSend(bool& commandCut)
{
    // The lambda holds a reference to commandCut, so the caller's bool must outlive every send
    // made through it.
    return [&commandCut](int fd, const void* data, size_t length, int flags) -> ssize_t {
        const std::string_view bytes(static_cast<const char*>(data), length);
        // Only the first ClockCommand send is cut to 10 bytes; once commandCut is set, the rest is
        // sent whole.
        if (bytes.starts_with("<XML>\n<PacketType>ClockCommand") && !commandCut) {
            commandCut = true;
            return ::send(fd, data, 10, flags);
        }
        // Only an exact match with the query would block, so the query is lost while other sends
        // go through.
        if (bytes == kClockQuery) {
            errno = EWOULDBLOCK;
            return -1;
        }
        return ::send(fd, data, length, flags);
    };
}

// The ClockCommand's first send fails outright (a peer gone), or takes ten bytes and the
// send of the rest fails (a peer that reset the connection).
ssize_t PipeBrokenSend(int fd, const void* data, size_t length, int flags)
{
    // Every send that starts a ClockCommand fails with EPIPE; other packets are sent as normal.
    if (std::string_view(static_cast<const char*>(data), length).starts_with("<XML>\n<PacketType>ClockCommand")) {
        errno = EPIPE;
        return -1;
    }
    return ::send(fd, data, length, flags);
}
// The command's first send takes 10 bytes; the send of the rest, 87 of the 97 bytes, is a suffix
// of kDateTimeCommand and fails with ECONNRESET.
ssize_t ResetWhileCompletingSend(int fd, const void* data, size_t length, int flags)
{
    const std::string_view bytes(static_cast<const char*>(data), length);
    if (bytes.starts_with("<XML>\n<PacketType>ClockCommand"))
        return ::send(fd, data, 10, flags);
    if (kDateTimeCommand.ends_with(bytes)) {
        errno = ECONNRESET;
        return -1;
    }
    return ::send(fd, data, length, flags);
}

// Each test runs against a real simulated clock in the network lab, with its own temporary working
// directory from the fixture.
class ManufactureNetlabTest : public MainWindowFixture {
protected:
    ManufactureNetlabTest()
    {
        // Real sends and connects are allowed only inside the network lab; outside it the test
        // fails here.
        AllowLabTraffic();
        ::setenv("QV_MANUFACTURING", "1", 1);
        // The fake clock's time is the one kDateTimeCommand carries, so the command's bytes can be
        // compared exactly.
        services_.clock.Set(CalendarTime{59, 59, 23, 31, 12, 2015, 0, 0, 0});
    }
    // Unset again so the manufacturing switch does not leak into later tests in the same process.
    ~ManufactureNetlabTest() override { ::unsetenv("QV_MANUFACTURING"); }

    // One clock, whose own dump is the configuration file in the working directory.
    void StartClock(std::vector<std::string> faults = {})
    {
        // The simulated clock writes its own dump to the file the window reads as its
        // configuration.
        std::vector<std::string> args{"--clocks", "1", "--dump-file", ConfigPath()};
        for (const std::string& fault : faults)
            args.insert(args.end(), {"--fault", "1=" + fault});
        ASSERT_TRUE(sim_.Start(args));
    }
    std::string ConfigPath() const { return (dir_.Path() / "ZORUvuzeVod.Txt").string(); }
    std::string ConfigFile() { return ReadFile(ConfigPath()); }

    // Scans, finds the clock selected, presses Manufacturing; from here the test ticks.
    void ScanAndPressManufacturing()
    {
        W& w = InitialisedWindow();
        w.findChild<QPushButton*>(ControlName(W::IDC_SCAN))->click();
        // The scan waits in real time, up to 15 seconds, for the clock's answer.
        ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning(); }, 15000));
        ASSERT_EQ(w.DeviceListBox().count(), 1);
        ASSERT_EQ(w.DeviceListBox().SelectedRow(), 0);
        auto* button = w.findChild<QPushButton*>(ControlName(W::IDC_MANUFACTURING));
        ASSERT_TRUE(button->isEnabled()) << "QV_MANUFACTURING=1 enables it after the scan";
        // The timer is stopped before the press, so from here on only the test's Tick calls move
        // the run.
        w.MainTimer().Stop();
        button->click();
        ASSERT_EQ(w.Manufacturing().step, Step::ConfirmLabel);
    }

    Step State() { return Window().Manufacturing().step; }
    bool WaitForState(Step step) { return ProcessUntil([&] { return State() == step; }, kWaitMs); }
    bool WaitForLogLine(const std::string& line)
    {
        // Rereads the whole log on each poll, so a line written by any event counts as soon as it
        // lands.
        return ProcessUntil([&] { return Logged(line); }, kWaitMs);
    }
    bool Logged(const std::string& line)
    {
        const std::vector<std::string> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines appear in this order (others may come between).
    void ExpectLoggedInOrder(const std::vector<std::string>& expected)
    {
        // Each search starts at the previous match, so the lines must appear in order; a line
        // expected twice can match the same log line.
        const std::vector<std::string> lines = LogLines();
        auto at = lines.begin();
        for (const std::string& line : expected) {
            at = std::find(at, lines.end(), line);
            ASSERT_NE(at, lines.end()) << "not logged in order: " << line;
        }
    }
    const ScriptedMessageBoxes::Box& LastBox() { return services_.boxes.boxes.back(); }
    size_t Boxes() { return services_.boxes.boxes.size(); }

    // OK on the confirmation, then the 50 ticks to the connect.
    void ConfirmAndConnect()
    {
        // The first tick shows the confirmation box, which the scripted boxes answer; the step
        // then waits 50 ticks, the 50th starting the connect.
        Tick();
        ASSERT_EQ(Boxes(), 1u);
        EXPECT_EQ(LastBox().text, "Validate MAC & Serial Number!");
        EXPECT_EQ(LastBox().caption, "VALIDATE MAC & SERIAL NUMBER!");
        EXPECT_EQ(LastBox().flags, unsigned{MB_OKCANCEL | MB_ICONQUESTION});
        Tick(49);
        EXPECT_EQ(State(), Step::ConnectDevice);
        Tick();
        EXPECT_EQ(State(), Step::AwaitConnect);
        EXPECT_EQ(Status(), "Connecting To 10.77.0.11:30998!");
    }
    // From the connect to the configuration load, which the clock answers.
    void ConnectAndLoad()
    {
        ASSERT_NO_FATAL_FAILURE(ConfirmAndConnect());
        // The connect completes in real time, so the test processes events until the run reaches
        // LoadConfig.
        ASSERT_TRUE(WaitForState(Step::LoadConfig));
        EXPECT_EQ(Status(), "Connected To 10.77.0.11:30998!");
        // The load waits 100 ticks: after 99 the step has not moved, and the 100th sends the load.
        Tick(99);
        EXPECT_EQ(State(), Step::LoadConfig);
        Tick();
    }
    // From the load to the status request.
    void LoadSetAndRequest()
    {
        ASSERT_NO_FATAL_FAILURE(ConnectAndLoad());
        ASSERT_EQ(State(), Step::SetDateTime);
        // Each step waits 50 ticks: after SetDateTime sends the command, RequestStatus sends the
        // query on its 50th tick.
        Tick(50);
        ASSERT_EQ(State(), Step::RequestStatus);
        Tick(50);
    }
    // The failure box that the tick after a failed step shows, and the run's end.
    void ExpectFailureBoxNext()
    {
        // Takes the box count before the tick, so exactly one new box must appear.
        const size_t before = Boxes();
        EXPECT_EQ(State(), Step::Failed);
        // A failure starts a new scan at once, or queues one, before its box is shown.
        EXPECT_TRUE(Window().ScanRunning() || Window().ScanPending()) << "a failed step scans again";
        Tick();
        ASSERT_EQ(Boxes(), before + 1);
        EXPECT_EQ(LastBox().text, "Manufacturing Tests FAILED!\nPut aside for Diagnosis!");
        EXPECT_EQ(LastBox().caption, "MANUFACTURING TESTS FAILED!");
        EXPECT_EQ(LastBox().flags, unsigned{MB_OK | MB_ICONERROR});
        EXPECT_TRUE(Logged("Manufacturing Tests FAILED!"));
        EXPECT_EQ(State(), Step::Idle);
        EXPECT_EQ(Window().Manufacturing().Channel().openFlag, 0u);
    }
    // The last box, whose text is also the last status line the step logged (the new scan
    // that a failure starts writes over the line itself).
    void ExpectBox(const std::string& text, const std::string& caption)
    {
        // Only the text's first line is looked for in the log, as lines after a newline are not a
        // separate status line.
        EXPECT_TRUE(Logged(text.substr(0, text.find('\n')))) << text;
        ASSERT_GE(Boxes(), 1u);
        EXPECT_EQ(LastBox().text, text);
        EXPECT_EQ(LastBox().caption, caption);
        EXPECT_EQ(LastBox().flags, unsigned{MB_OK | MB_ICONERROR});
    }
    std::vector<SimLogEntry> TcpReceived()
    {
        std::vector<SimLogEntry> tcp;
        // Keeps only the TCP entries of the simulator's log, dropping UDP traffic such as the
        // load.
        for (const SimLogEntry& e : sim_.Log()) {
            if (e.proto == "tcp")
                tcp.push_back(e);
        }
        return tcp;
    }
    std::string TcpBytes()
    {
        std::string all;
        for (const SimLogEntry& e : TcpReceived())
            all += e.bytes;
        return all;
    }

    SimProcess sim_;
};

}  // namespace

// A full run from scan to the success box, followed by a check of every byte the clock received.
TEST_F(ManufactureNetlabTest, fullRunEndsWithTheSuccessBoxThreeHundredTicksAfterTheStatusRequest)
{
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(LoadSetAndRequest());
    EXPECT_EQ(State(), Step::AwaitStatus);
    ASSERT_TRUE(WaitForState(Step::Validate));
    EXPECT_NE(Window().Manufacturing().Channel().openFlag, 0u);
    Tick();
    EXPECT_EQ(State(), Step::Finish);
    EXPECT_EQ(Window().Manufacturing().Channel().openFlag, 0u) << "closed at the first Finish tick";
    int ticks = 1;  // since the status request
    // Bounded at 1000 ticks so a run that never shows its box ends the loop rather than hanging.
    while (Boxes() == 1 && ticks < 1000) {
        Tick();
        ++ticks;
    }
    // The success box comes 300 ticks after the status request, counting that request's tick.
    EXPECT_EQ(ticks, 300);
    ASSERT_EQ(Boxes(), 2u);
    ExpectBox("Manufacturing Tests SUCCESSFUL!\nReview TIME, Connect NEXT!", "MANUFACTURING TESTS SUCCESSFUL!");
    EXPECT_EQ(State(), Step::Idle);
    EXPECT_TRUE(Window().ScanRunning()) << "the next clock is looked for";

    const std::string file = ConfigFile();
    ExpectLoggedInOrder({
        "Device Is QV POE Clock!",
        "Connecting To 10.77.0.11:30998!",
        "Connected To 10.77.0.11:30998!",
        "send() Load Configuration Successful!",
        "Load Configuration Confirmed!",
        "Sent Date.Time Command: " + Blanked(kDateTimeCommand),
        "Set Date & Time Command OK!",
        "Sent Status Request: " + Blanked(kClockQuery),
        "Status Request OK!",
        "Configuration & Status OK!",
        "Manufacturing Tests SUCCESSFUL!",
        "Scanning For Devices!",
    });
    const std::vector<std::string> lines = LogLines();
    // The first Received From line must be the clock's Confirmation of the load, from its port
    // 10004.
    const auto received = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.starts_with("Received From "); });
    ASSERT_NE(received, lines.end());
    EXPECT_TRUE(received->starts_with("Received From 10.77.0.11:10004=<XML> <PacketType>Confirmation</PacketType> "))
        << *received;

    // What the clock received, byte for byte: the file's items after the identity, then the
    // 97-character command and the 49-character query on the TCP connection.
    std::vector<SimLogEntry> loads;
    for (const SimLogEntry& e : sim_.Log()) {
        if (e.bytes.find("<PacketType>LoadConfiguration<") != std::string::npos)
            loads.push_back(e);
    }
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].local, "10.77.0.11:10004") << "sent to the clock, not broadcast";
    // The load packet is the fixed head plus everything after the file's Sequence line; 12 is the
    // length of "</Sequence>\n".
    EXPECT_EQ(loads[0].bytes, kLoadHead + file.substr(file.find("</Sequence>\n") + 12));
    EXPECT_EQ(kDateTimeCommand.size(), 97u);
    // TCP carries only the 97-byte command and the 49-byte query, in that order.
    EXPECT_EQ(TcpBytes(), kDateTimeCommand + kClockQuery);
}

TEST_F(ManufactureNetlabTest, cancelEndsWithTheFailureBoxAndANewScan)
{
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    // The scripted box answers Cancel, so the run fails without ever connecting.
    services_.boxes.answers = {IDCANCEL};
    Tick();
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(LastBox().caption, "VALIDATE MAC & SERIAL NUMBER!");
    ExpectFailureBoxNext();
    EXPECT_TRUE(TcpReceived().empty()) << "no connection was made";
}

TEST_F(ManufactureNetlabTest, refusedConnectionTimesOutAfterThreeHundredTicks)
{
    ASSERT_NO_FATAL_FAILURE(StartClock({"refuse"}));
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConfirmAndConnect());
    // The refusal itself reports nothing.
    RunEventsFor(300);
    EXPECT_EQ(State(), Step::AwaitConnect);
    EXPECT_EQ(Boxes(), 1u);
    EXPECT_EQ(Status(), "Connecting To 10.77.0.11:30998!");
    // The timeout runs 300 ticks from the connect: 299 show nothing, the 300th shows the timeout
    // box.
    Tick(299);
    EXPECT_EQ(Boxes(), 1u);
    Tick();
    ExpectBox("Timeout Waiting TCP Connect!", "TCP CONNECT FAILED!");
    ExpectFailureBoxNext();
}

TEST_F(ManufactureNetlabTest, connectCompletingAfterTheTimeOutIsUnexpectedAndFailsAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConfirmAndConnect());
    // The 300 ticks pass before the connect notification is handled.
    Tick(300);
    ExpectBox("Timeout Waiting TCP Connect!", "TCP CONNECT FAILED!");
    ExpectFailureBoxNext();
    // The pending connect notification, once handled, finds the run already failed, and fails it a
    // second time.
    ASSERT_TRUE(WaitForLogLine("Unexpected TCP Connect!"));
    ExpectBox("Unexpected TCP Connect!", "CONNECT ERROR!");
    EXPECT_EQ(State(), Step::Failed);
    EXPECT_EQ(Window().Manufacturing().Channel().openFlag, 0u);
    ExpectFailureBoxNext();
}

TEST_F(ManufactureNetlabTest, rejectedLoadFails)
{
    ASSERT_NO_FATAL_FAILURE(StartClock({"reject"}));
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConnectAndLoad());
    // The caption is compared exactly as the window writes it.
    ExpectBox("Load Configuration Rejected!", "LOAD CONFIGUIRATION ERROR!");
    ExpectFailureBoxNext();
    EXPECT_TRUE(TcpReceived().empty()) << "neither command was sent";
}

TEST_F(ManufactureNetlabTest, statusDifferingInOneValueFailsValidation)
{
    // Each case makes the clock's status differ from the file in a single value: its letter case,
    // or one trailing blank.
    const struct {
        const char* name;
        std::vector<std::string> faults;
        std::string fileValue;
    } cases[] = {
        {"letter case", {"fw:2.14B"}, "<FirmWareVer>2.14b</FirmWareVer>"},
        {"trailing blank", {}, "<FirmWareVer>2.14 </FirmWareVer>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyWindow();
        sim_.Stop();
        services_.boxes.boxes.clear();
        ASSERT_NO_FATAL_FAILURE(StartClock(c.faults));
        std::string file = ConfigFile();
        const size_t at = file.find("<FirmWareVer>");
        ASSERT_NE(at, std::string::npos);
        // Replaces the firmware line up to, but not including, its newline, so the file keeps its
        // layout.
        file.replace(at, file.find('\n', at) - at, c.fileValue);
        // The file is rewritten after the clock dumped it, so the clock keeps reporting its own
        // value.
        std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << file;

        ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
        ASSERT_NO_FATAL_FAILURE(LoadSetAndRequest());
        ASSERT_TRUE(WaitForState(Step::Validate));
        Tick();
        ExpectBox("Configuration & Status Validate Failed!", "CONFIGURATION STATUS FAILED!");
        ExpectFailureBoxNext();
    }
}

TEST_F(ManufactureNetlabTest, splitStatusIsComparedOnItsFirstPart)
{
    // The fault splits the clock's status answer, so it arrives in more than one part.
    ASSERT_NO_FATAL_FAILURE(StartClock({"split:500"}));
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(LoadSetAndRequest());
    ASSERT_TRUE(WaitForState(Step::Validate));
    const ManufactureBuffers& m = Window().Manufacturing().Buffers();
    EXPECT_GT(m.statusCount, 0);
    // Validation compares the first part only, which lacks the closing tag, so it fails.
    EXPECT_EQ(std::string_view(m.status).find("</XML>"), std::string_view::npos) << "the first part only";
    Tick();
    ExpectBox("Configuration & Status Validate Failed!", "CONFIGURATION STATUS FAILED!");
    ExpectFailureBoxNext();
}

TEST_F(ManufactureNetlabTest, unexpectedDataIsShownAndChangesNothing)
{
    // The clock greets every connection and answers the date-and-time command.
    ASSERT_NO_FATAL_FAILURE(StartClock({"early", "cmdreply"}));
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConfirmAndConnect());
    ASSERT_TRUE(WaitForLogLine("Unexpected Receive From 10.77.0.11! <XML> <PacketType>Hello</PacketType> </XML> "));
    EXPECT_EQ(State(), Step::LoadConfig);
    Tick(100);
    ASSERT_EQ(State(), Step::SetDateTime);
    Tick(50);
    ASSERT_EQ(State(), Step::RequestStatus);
    ASSERT_TRUE(
        WaitForLogLine("Unexpected Receive From 10.77.0.11! <XML> <PacketType>Acknowledge</PacketType> </XML> "));
    EXPECT_EQ(State(), Step::RequestStatus);
    Tick(50);
    ASSERT_TRUE(WaitForState(Step::Validate));
    Tick(300);
    ExpectBox("Manufacturing Tests SUCCESSFUL!\nReview TIME, Connect NEXT!", "MANUFACTURING TESTS SUCCESSFUL!");
    // Unexpected data adds no box of its own.
    EXPECT_EQ(Boxes(), 2u) << "the confirmation and the success box only";
}

TEST_F(ManufactureNetlabTest, partSentCommandIsCompletedAndAQueryThatWouldBlockIsLost)
{
    bool commandCut = false;
    // Installed before the clock starts, so every send the channel makes goes through the cutting
    // function.
    services_.sockets.calls.send = CuttingSend(commandCut);
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConnectAndLoad());
    Tick(50);
    ASSERT_EQ(State(), Step::RequestStatus);
    EXPECT_TRUE(commandCut);
    EXPECT_EQ(Status(), "Set Date & Time Command OK!");
    // The rest goes out on the send-ready notification, without a report.
    ASSERT_TRUE(ProcessUntil([&] { return TcpBytes() == kDateTimeCommand; }, kWaitMs));
    EXPECT_EQ(Status(), "Set Date & Time Command OK!");

    Tick(50);
    ExpectLoggedInOrder({"Send WOULDBLOCK!", "Send Status Request Failed!", "Status Request Failed!"});
    ExpectBox("Status Request Failed!", "STATUS REQUEST FAILED!");
    ExpectFailureBoxNext();
    RunEventsFor(200);
    // Runs 200 ms of events more to show that a query lost to EWOULDBLOCK is not retried later.
    EXPECT_EQ(TcpBytes(), kDateTimeCommand) << "the query is never sent";
}

TEST_F(ManufactureNetlabTest, commandThatCannotBeSentFailsTheRun)
{
    services_.sockets.calls.send = PipeBrokenSend;
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConnectAndLoad());
    Tick(50);
    // The send failure logs its errno value in decimal, then two lines for the failed step.
    ExpectLoggedInOrder({"TCP Socket Send Fail Code=" + std::to_string(EPIPE) + "!", "Set Date and Time Failed!",
                         "Set Date & Time Failed!"});
    const std::vector<ScriptedMessageBoxes::Box>& boxes = services_.boxes.boxes;
    // Three boxes: the confirmation, the socket send failure and the step's own failure.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[1].text.starts_with("TCP Socket Send Fail!")) << boxes[1].text;
    EXPECT_EQ(boxes[1].caption, "TCP SOCKET SEND FAIL");
    ExpectBox("Set Date & Time Failed!", "SET DATE & TIME FAILED!");
    ExpectFailureBoxNext();
    EXPECT_TRUE(TcpReceived().empty());
}

TEST_F(ManufactureNetlabTest, connectionResetWhileASendCompletesIsClosedAndTheNextSendFails)
{
    services_.sockets.calls.send = ResetWhileCompletingSend;
    ASSERT_NO_FATAL_FAILURE(StartClock());
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConnectAndLoad());
    Tick(50);
    // The first 10 bytes counted as sent, so the step moved on before the completion failed.
    ASSERT_EQ(State(), Step::RequestStatus) << "the first part went out";
    // The failure code is shown in hexadecimal, four digits, unlike the decimal code of the
    // command's first send.
    ASSERT_TRUE(WaitForLogLine("Socket Send Fail Code=0x0068!"));
    ASSERT_EQ(Boxes(), 2u);
    EXPECT_EQ(LastBox().text, "Socket Send Fail!");
    EXPECT_EQ(LastBox().caption, "SOCKET SEND FAIL");
    EXPECT_EQ(LastBox().flags, unsigned{MB_OK | MB_ICONERROR});
    EXPECT_EQ(Window().Manufacturing().Channel().openFlag, 0u) << "the connection is closed";
    // The reset closes the connection, but the run moves to its next send, which then fails on the
    // closed channel.
    EXPECT_EQ(State(), Step::RequestStatus) << "the run goes on to its next send";

    Tick(50);
    ExpectLoggedInOrder({"Send Status Request Failed!", "Status Request Failed!"});
    ExpectBox("Status Request Failed!", "STATUS REQUEST FAILED!");
    ExpectFailureBoxNext();
    // The ten bytes that went out reach the clock in their own time.
    EXPECT_TRUE(WaitUntil([&] { return TcpBytes().size() >= 10; }));
    EXPECT_EQ(TcpBytes(), kDateTimeCommand.substr(0, 10));
}

TEST_F(ManufactureNetlabTest, clockThatClosesTheConnectionBeforeTheCommandFailsTheRunAtOnceSayingSo)
{
    // The drop fault makes the clock close each connection before any command arrives.
    ASSERT_NO_FATAL_FAILURE(StartClock({"drop"}));
    ASSERT_NO_FATAL_FAILURE(ScanAndPressManufacturing());
    ASSERT_NO_FATAL_FAILURE(ConfirmAndConnect());
    ASSERT_TRUE(WaitForLogLine("Connection Closed By 10.77.0.11!"));
    ExpectLoggedInOrder({"Connected To 10.77.0.11:30998!", "Connection Closed By 10.77.0.11!"});
    EXPECT_EQ(Status(), "Connection Closed By 10.77.0.11!");
    // The close is noticed while the load waits, and the run moves at once to ConnectionClosed,
    // without a box.
    EXPECT_EQ(State(), Step::ConnectionClosed);
    EXPECT_EQ(Window().Manufacturing().Channel().openFlag, 0u);
    EXPECT_EQ(Boxes(), 1u);

    Tick();
    ExpectBox("Connection Closed By 10.77.0.11!", "TCP CONNECTION CLOSED!");
    ExpectFailureBoxNext();
    // The run ends on the close itself, so no box may report a failed send.
    for (const ScriptedMessageBoxes::Box& box : services_.boxes.boxes)
        EXPECT_NE(box.caption, "TCP SOCKET SEND FAIL");
    EXPECT_TRUE(TcpReceived().empty()) << "no command was sent";
}

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
