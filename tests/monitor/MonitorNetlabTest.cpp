// The monitor over real sockets inside the network lab, against a clock played by the test.
#include "monitor/CMonitorDlg.h"

#include "tests/monitor/LabPeer.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The lab peer listens on this address and port, and SetUp selects this address as the clock.
constexpr const char* kClockAddress = "10.77.0.41";
constexpr uint16_t kClockPort = 30998;
// Upper bound for each wait on the network; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 5000;
// The exact bytes of a status request; tests compare the peer's received data with it.
constexpr const char* kClockQuery = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";

// A complete status reply; colon sets the Colon value, so a test can tell whether the form was
// refilled. Date and Time become "04/21/2015  13:45:07" and Battery 301 becomes "3.01".
std::string ClockStatus(const std::string& colon = "On")
{
    return "<XML>\n<PacketType>ClockStatus</PacketType>\n"
           "<Intensity>9</Intensity>\n<cIntensity>09</cIntensity>\n<Colon>" +
           colon +
           "</Colon>\n<Format>24</Format>\n"
           "<Time>13:45:07</Time>\n<TZ>UTC-05:00</TZ>\n<DSTOF>01:00</DSTOF>\n"
           "<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n<Date>04/21/2015</Date>\n"
           "<Ambient>40</Ambient>\n<Battery>301</Battery>\n<NTPUpdate>True</NTPUpdate>\n"
           "<NTPInterval>6</NTPInterval>\n<NTPIP>10.77.0.5</NTPIP>\n<NTPURL></NTPURL>\n"
           "<NTPEpoch>01/01/2000</NTPEpoch>\n<__DATE__>Apr 21 2015</__DATE__>\n"
           "<__TIME__>10:11:12</__TIME__>\n<FirmWareVer>2.01</FirmWareVer>\n</XML>\n";
}

// Counts non-overlapping occurrences: each search resumes after the end of the last match, so
// "aaaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Every line, the last too, ends with "\n", so the whole log can be searched with Count.
std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

class MonitorLab : public MonitorFixture {
protected:
    // Unlike the channel tests, the fixture is given MonitorClock::System, as these tests wait in
    // real time on real sockets.
    MonitorLab() : MonitorFixture(MonitorClock::System) {}

    void SetUp() override
    {
        SelectClock(kClockAddress);
        // The monitor is made but not opened, so a test can start its peer first.
        MakeMonitor();
    }

    // Counts the status replies the monitor has logged, each on a line starting with this text.
    size_t Responses() const { return Count(Join(link.log), "Received From 10.77.0.41="); }

    // Opens the monitor on the peer and waits for the connect and the first query.
    void OpenAndAnswerFirstQuery(LabPeer& peer)
    {
        // The peer must listen before the monitor opens, or the connect finds nobody.
        ASSERT_TRUE(peer.Listening());
        OpenMonitor();
        ASSERT_TRUE(RunUntil([&] { return Enabled(MonitorId::GetStatus); }, kWaitMs, &peer));
        EXPECT_TRUE(Logged("<CMonitorDlg::OnConnect()> Connected To 10.77.0.41:30998!"));
        // Connected, but the first query still waits for its start delay.
        EXPECT_EQ(State(), StatusQueryState::StartPending);
        ASSERT_TRUE(RunUntil([&] { return peer.Received() == kClockQuery; }, kWaitMs, &peer));
        EXPECT_EQ(State(), StatusQueryState::FirstQuery);
        EXPECT_TRUE(Logged("Sent Status Request Ok!"));
        // Cleared so later checks see only queries sent after this one.
        peer.ClearReceived();
        ASSERT_TRUE(peer.Write(ClockStatus()));
        // Idle means the reply was taken as the answer to the first query.
        ASSERT_TRUE(RunUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs, &peer));
    }
};

TEST_F(MonitorLab, firstQueryAfterTheStartDelayFillsTheForm)
{
    LabPeer peer(kClockAddress, kClockPort);
    OpenAndAnswerFirstQuery(peer);
    EXPECT_TRUE(Logged("Connecting To 10.77.0.41:30998!"));
    // The logged reply is the whole packet with each line feed turned into a blank.
    EXPECT_TRUE(Logged("Received From 10.77.0.41=" + [] {
        std::string shown = ClockStatus();
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        return shown;
    }()));
    EXPECT_EQ(Text(MonitorId::ClockTime), "04/21/2015  13:45:07");
    EXPECT_EQ(Text(MonitorId::Intensity), "9");
    EXPECT_TRUE(Button(MonitorId::ColonOn)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format24)->isChecked());
    // UtcHours comes from TZ "UTC-05:00" and BeginMonth from the "M3" of DSTBE.
    EXPECT_EQ(Text(MonitorId::UtcHours), "5");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    EXPECT_EQ(Text(MonitorId::NtpServer), "10.77.0.5");
    EXPECT_EQ(Text(MonitorId::NtpInterval), "6");
    EXPECT_EQ(Text(MonitorId::Battery), "3.01");
    EXPECT_EQ(Text(MonitorId::Build), "Apr 21 2015  10:11:12");
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "2.01");
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
    // periodic starts off; the first query is a one-off.
    EXPECT_FALSE(dlg->QueryState().periodic);
    // No periodic query while the flag is off.
    RunFor(1300, &peer);
    // 1.3 seconds, longer than the one-second period, passed without a query.
    EXPECT_EQ(peer.Received(), "");
}

TEST_F(MonitorLab, getStatusTogglesPeriodicQueriesThatKeepTheUsersDisplaySettings)
{
    LabPeer peer(kClockAddress, kClockPort);
    OpenAndAnswerFirstQuery(peer);

    // With periodic queries on, the state can leave idle again at any tick: count responses.
    const auto answerNextQuery = [&](const std::string& colon) {
        const size_t before = Responses();
        if (!RunUntil([&] { return peer.Received() == kClockQuery; }, kWaitMs, &peer))
            return false;
        peer.ClearReceived();
        return peer.Write(ClockStatus(colon)) &&
               RunUntil([&] { return Responses() == before + 1; }, kWaitMs, &peer);
    };

    // The first click turns periodic queries on and sends one at once.
    Button(MonitorId::GetStatus)->click();
    EXPECT_TRUE(dlg->QueryState().periodic);
    EXPECT_EQ(State(), StatusQueryState::Query);
    ASSERT_TRUE(answerNextQuery("Flash"));
    // A reply to a click fills the form, so the colon follows the reply.
    EXPECT_TRUE(Button(MonitorId::ColonFlash)->isChecked());

    // Periodic queries follow once a second without a click; they leave the colon alone.
    Button(MonitorId::ColonOff)->click();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(answerNextQuery("On")) << round;
        // Replies to periodic queries don't refill the form: ColonOff stays checked although the
        // clock says On.
        EXPECT_FALSE(dlg->QueryState().fillForm);
        EXPECT_TRUE(Button(MonitorId::ColonOff)->isChecked()) << round;
    }

    // A second click turns them off (and asks once more, when no query waits).
    ASSERT_TRUE(RunUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs, &peer));
    // Sent from Idle, so this click finds no query in flight and asks once more.
    Button(MonitorId::GetStatus)->click();
    EXPECT_FALSE(dlg->QueryState().periodic);
    ASSERT_TRUE(answerNextQuery("On"));
    EXPECT_EQ(State(), StatusQueryState::Idle);
    // This answer follows a click, so it fills the form again: ColonOn.
    EXPECT_TRUE(Button(MonitorId::ColonOn)->isChecked());
    RunFor(1300, &peer);
    EXPECT_EQ(peer.Received(), "");
    EXPECT_TRUE(services.boxes.boxes.empty());
}

TEST_F(MonitorLab, silentClockTimesOutAndClosesTheMonitor)
{
    LabPeer peer(kClockAddress, kClockPort);
    // Opened with show; the peer never writes a reply to the query.
    dlg->show();
    ASSERT_TRUE(RunUntil([&] { return !dlg->isVisible(); }, kWaitMs, &peer));
    EXPECT_EQ(peer.Received(), kClockQuery);
    EXPECT_TRUE(Logged("Sent Status Request Ok!"));
    EXPECT_EQ(link.log.back(), "Status Response Timeout!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].caption, "STATUS RESPONSE TIMEOUT!");
    // The timeout accepts the dialog, closing it, and drops the connection.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    // The connection is gone: an answer now is seen by nobody.
    EXPECT_TRUE(RunUntil([&] { return peer.Pump(); }, kWaitMs, &peer));
}

TEST_F(MonitorLab, refusedConnectionShowsNoMessageAndKeepsCommandsDisabled)
{
    // The connect is refused, and the refusal is neither logged nor reported.
    link.device.IPAddr = "10.77.0.42";  // nobody listens there
    dlg->show();
    // A fixed quarter second, since the test checks for things that must not happen.
    RunFor(250);
    EXPECT_EQ(link.log, (std::vector<std::string>{"Ready!", "Connecting To 10.77.0.42:30998!"}));
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
    EXPECT_FALSE(Enabled(MonitorId::GetStatus));
    EXPECT_FALSE(Enabled(MonitorId::SetClock));
    EXPECT_FALSE(Enabled(MonitorId::FirmwareLoad));
    // Still counted as open: no connect notification came to turn the commands on.
    EXPECT_NE(dlg->Connection().openFlag, 0u);
    dlg->reject();
}

TEST_F(MonitorLab, splitStatusIsHandledAsTwoPackets)
{
    LabPeer peer(kClockAddress, kClockPort);
    ASSERT_TRUE(peer.Listening());
    dlg->show();
    ASSERT_TRUE(RunUntil([&] { return peer.Received() == kClockQuery; }, kWaitMs, &peer));
    const std::string status = ClockStatus();
    // "<Battery>" is 9 characters, so the cut falls after the "3" of 301 and the first part ends
    // inside the value without its closing tag.
    const size_t cut = status.find("<Battery>") + 10;  // inside the Battery value
    ASSERT_TRUE(peer.Write(status.substr(0, cut)));
    // The first part is taken as a whole ClockStatus, which returns the state to Idle.
    ASSERT_TRUE(RunUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs, &peer));
    // Tags before the cut are read, the rest is missing from this packet.
    EXPECT_EQ(Text(MonitorId::ClockTime), "04/21/2015  13:45:07");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    // Battery and the fields after it keep their empty values: "0.00", the epoch "1/01/1990" and
    // no firmware version.
    EXPECT_EQ(Text(MonitorId::Battery), "0.00");
    EXPECT_EQ(Text(MonitorId::NtpEpoch), "1/01/1990");
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "");

    std::string rest = status.substr(cut);
    ASSERT_TRUE(peer.Write(rest));
    std::replace(rest.begin(), rest.end(), '\n', ' ');
    // The rest has no PacketType, so it is logged as unknown, with line feeds as blanks.
    const std::string unknown = "Unknown Receive Packet From 10.77.0.41:" + rest + "!";
    ASSERT_TRUE(RunUntil([&] { return Logged(unknown); }, kWaitMs, &peer));
    // The unknown packet fills nothing.
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "");
    EXPECT_TRUE(services.boxes.boxes.empty());
}

TEST_F(MonitorLab, dataNobodyAskedForIsReported)
{
    LabPeer peer(kClockAddress, kClockPort);
    ASSERT_TRUE(peer.Listening());
    dlg->show();
    ASSERT_TRUE(RunUntil([&] { return Enabled(MonitorId::GetStatus); }, kWaitMs, &peer));

    // Before the first query: reported, and the query is put off; its answer is still seen.
    ASSERT_TRUE(peer.Write("hello"));
    ASSERT_TRUE(RunUntil([&] { return Logged("UnExpected Receive From 10.77.0.41!"); }, kWaitMs, &peer));
    // The unexpected data pushes the start countdown beyond kStartTicks.
    EXPECT_GT(dlg->QueryState().countdown, CMonitorDlg::kStartTicks);  // put off to 100 ticks
    EXPECT_EQ(State(), StatusQueryState::StartPending);
    ASSERT_TRUE(RunUntil([&] { return peer.Received() == kClockQuery; }, kWaitMs, &peer));
    ASSERT_TRUE(peer.Write(ClockStatus()));
    ASSERT_TRUE(RunUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs, &peer));
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "2.01");

    // While idle: read and reported, line feeds as blanks.
    ASSERT_TRUE(peer.Write("hello\nworld"));
    ASSERT_TRUE(RunUntil([&] { return Logged("Unknown Receive Packet From 10.77.0.41:hello world!"); }, kWaitMs,
                         &peer));
    // A packet that is no ClockStatus leaves a query waiting.
    Button(MonitorId::GetStatus)->click();
    // Two queries in all: Received was never cleared, so the first one still counts.
    ASSERT_TRUE(RunUntil([&] { return Count(peer.Received(), kClockQuery) == 2; }, kWaitMs, &peer));
    ASSERT_TRUE(peer.Write("<XML>\n<PacketType>Other</PacketType>\n</XML>\n"));
    ASSERT_TRUE(RunUntil([&] { return Logged("Received From 10.77.0.41=<XML> <PacketType>Other</PacketType> </XML> "); },
                         kWaitMs, &peer));
    // A reply of another type does not end the wait: the state stays Query.
    EXPECT_EQ(State(), StatusQueryState::Query);
    EXPECT_TRUE(services.boxes.boxes.empty());
    dlg->reject();
}

TEST_F(MonitorLab, closedByTheClockCountsAsNoConnection)
{
    LabPeer peer(kClockAddress, kClockPort);
    OpenAndAnswerFirstQuery(peer);
    EXPECT_NE(dlg->Connection().openFlag, 0u);
    peer.CloseClient();
    // Waits until openFlag is 0, which happens without any box.
    ASSERT_TRUE(RunUntil([&] { return dlg->Connection().openFlag == 0; }, kWaitMs));
    EXPECT_TRUE(services.boxes.boxes.empty());

    // Get Status connects again (the send that follows at once may meet the connect still
    // under way; either way the new connection comes up).
    peer.ClearReceived();
    // With no connection open, Get Status connects first.
    Button(MonitorId::GetStatus)->click();
    ASSERT_TRUE(RunUntil([&] { return Count(Join(link.log), "Connected To 10.77.0.41:30998!") == 2; }, kWaitMs,
                         &peer));
    // Two connecting lines: the first open and this one.
    EXPECT_EQ(Count(Join(link.log), "Connecting To 10.77.0.41:30998!"), 2u);
    EXPECT_NE(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(Enabled(MonitorId::GetStatus));
    dlg->reject();
}

TEST_F(MonitorLab, partialSendIsCompletedInOrderBySendReadyNotifications)
{
    // The channel also sets a 1024-byte send buffer, so the buffers fill after a few kilobytes
    // while the peer reads nothing.
    LabPeer peer(kClockAddress, kClockPort, 1024);
    ASSERT_TRUE(peer.Listening());
    dlg->show();
    ASSERT_TRUE(RunUntil([&] { return peer.Accept() && Enabled(MonitorId::GetStatus); }, kWaitMs));
    dlg->QueryState().state = StatusQueryState::Idle;  // no queries of its own in between

    // The peer reads nothing until one packet has been taken only in part.
    std::string expected;
    bool partial = false;
    // Each packet is 1000 copies of one letter plus its index, so loss or reordering shows in the
    // comparison; at most 2000 packets are tried.
    for (int i = 0; i < 2000 && !partial; ++i) {
        std::string packet(1000, static_cast<char>('A' + i % 26));
        packet += std::to_string(i);
        const unsigned result = dlg->Channel().Send(packet);
        // A packet that was not Sent is not held for later, so it is left out of expected and the
        // loop stops.
        if (result != Sent)
            break;
        expected += packet;
        // sent below total means the channel holds the rest of this packet for send-ready
        // notifications.
        partial = dlg->Connection().sent < static_cast<uint32_t>(dlg->Connection().total);
    }
    ASSERT_TRUE(partial);
    const size_t logged = link.log.size();
    // Now the peer reads, freeing room, and the notifications finish the held packet.
    ASSERT_TRUE(RunUntil([&] { return peer.Received().size() >= expected.size(); }, kWaitMs, &peer));
    EXPECT_EQ(dlg->Connection().sent, static_cast<uint32_t>(dlg->Connection().total));
    EXPECT_TRUE(peer.Received() == expected) << "stream differs from the packets sent";
    for (size_t i = logged; i < link.log.size(); ++i)
        EXPECT_EQ(link.log[i].find("Fail"), std::string::npos) << link.log[i];
    EXPECT_TRUE(services.boxes.boxes.empty());
    dlg->reject();
}

}  // namespace

int main(int argc, char** argv)
{
    // Everything, including gtest setup, is left to the network lab test main.
    return RunNetworkLabTests(argc, argv);
}
