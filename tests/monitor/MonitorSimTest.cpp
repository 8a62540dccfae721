// The monitor on clocks of qvclock-sim inside the network lab: real timer, real sockets.
#include "monitor/CMonitorDlg.h"

#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Upper bound in milliseconds for each RunEventsUntil here; a condition that holds sooner ends the
// wait, so only a failing test spends the full ten seconds.
constexpr int kWaitMs = 10000;  // an upper bound for what must come; waits end when it has
// The status query byte for byte as the simulator logs its TCP payload; QueriesSeenBySim matches
// whole payloads against it, so any change to the monitor's query text would leave every count at
// zero.
constexpr const char* kClockQuery = "<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n";

// Runs the monitor on the system clock, so its timer and the start delay pass in real time,
// against a simulator process this fixture owns.
class MonitorOnSim : public MonitorFixture {
protected:
    MonitorOnSim() : MonitorFixture(MonitorClock::System) {}

    // Starts the simulator with one clock (and its faults) and opens the monitor on it.
    void Open(const std::vector<std::string>& faults = {})
    {
        // Each fault is aimed at clock 1: Open({"split:200"}) yields the arguments --clocks 1
        // --fault 1=split:200.
        std::vector<std::string> args{"--clocks", "1"};
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back("1=" + f);
        }
        // The simulator has to be up before the monitor opens, because opening already starts the
        // connect to the selected clock.
        ASSERT_TRUE(sim.Start(args));
        SelectClock(SimClockAddress(1));
        MakeMonitor();
        OpenMonitor();
    }

    // Counts queries that reached the simulator, not those the monitor logged as sent, so it can
    // lag behind the monitor's log.
    size_t QueriesSeenBySim() const
    {
        return sim.CountLog([](const SimLogEntry& e) { return e.proto == "tcp" && e.bytes == kClockQuery; });
    }

    SimProcess sim;
};

TEST_F(MonitorOnSim, connectsQueriesAfterTheStartDelayAndShowsTheClocksSettings)
{
    Open();
    // GetStatus turns on once the connect succeeds; the state must still be StartPending then, as
    // the first query waits out the start delay.
    ASSERT_TRUE(RunEventsUntil([&] { return Enabled(MonitorId::GetStatus); }, kWaitMs));
    EXPECT_TRUE(Logged("Connecting To 10.77.0.11:30998!"));
    EXPECT_TRUE(Logged("<CMonitorDlg::OnConnect()> Connected To 10.77.0.11:30998!"));
    EXPECT_TRUE(Enabled(MonitorId::SetClock));
    EXPECT_TRUE(Enabled(MonitorId::FirmwareLoad));
    EXPECT_EQ(State(), StatusQueryState::StartPending);
    // A non-empty clock time marks the answer to that first query; the state is then back to Idle
    // and no second query follows, since periodic is off.
    ASSERT_TRUE(RunEventsUntil([&] { return !Text(MonitorId::ClockTime).empty(); }, kWaitMs));
    EXPECT_EQ(State(), StatusQueryState::Idle);
    EXPECT_EQ(QueriesSeenBySim(), 1u);

    // The values below are the simulator's default settings as shown in the form; month and day
    // names come padded with spaces.
    EXPECT_EQ(Text(MonitorId::Intensity), "8");
    EXPECT_TRUE(Button(MonitorId::ColonOn)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format24)->isChecked());
    EXPECT_TRUE(Button(MonitorId::UtcMinus)->isChecked());
    EXPECT_EQ(Text(MonitorId::UtcHours), "5");
    EXPECT_EQ(Text(MonitorId::UtcMinutes), "00");
    EXPECT_EQ(Text(MonitorId::DstHours), "1");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    EXPECT_EQ(Text(MonitorId::BeginWeek), "2");
    EXPECT_EQ(Text(MonitorId::BeginDay), "Sunday   ");
    EXPECT_EQ(Text(MonitorId::BeginTime), "02:00:00");
    EXPECT_EQ(Text(MonitorId::EndMonth), "November ");
    EXPECT_EQ(Text(MonitorId::EndWeek), "1");
    EXPECT_TRUE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_TRUE(Enabled(MonitorId::NtpServer));
    EXPECT_EQ(Text(MonitorId::NtpInterval), "24");
    EXPECT_EQ(Text(MonitorId::NtpServer), "pool.ntp.org");
    EXPECT_EQ(Text(MonitorId::NtpEpoch), "01/01/1990");
    EXPECT_EQ(Text(MonitorId::Build), "Nov 21 2016  10:42:17");
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "2.14");
    EXPECT_EQ(Text(MonitorId::ClockTime).size(), 20u);
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
}

TEST_F(MonitorOnSim, getStatusOnTurnsTheFormIntoALiveDisplay)
{
    Open();
    ASSERT_TRUE(RunEventsUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs));
    const size_t before = QueriesSeenBySim();
    const size_t sentBefore = LoggedStartingWith("Sent Status Request Ok!");
    Button(MonitorId::GetStatus)->click();
    EXPECT_TRUE(dlg->QueryState().periodic);
    std::set<std::string> clockTimes;
    std::set<std::string> hostTimes;
    // The condition never holds, so events run for the full 3.5 s while each check collects the
    // distinct texts the two time fields have shown.
    RunEventsUntil(
        [&] {
            clockTimes.insert(Text(MonitorId::ClockTime));
            hostTimes.insert(Text(MonitorId::HostTime));
            return false;
        },
        3500);
    // What the monitor sent reaches the clock's log in its own time.
    const size_t sent = LoggedStartingWith("Sent Status Request Ok!") - sentBefore;
    EXPECT_TRUE(WaitUntil([&] { return QueriesSeenBySim() - before >= sent; }));
    // About one query a second (not one a tick), each answer showing the clock's new time.
    EXPECT_GE(QueriesSeenBySim() - before, 3u);
    // 3.5 s at one query a second gives three or four; eight leaves room for timing and still
    // catches a query on every 10 ms tick.
    EXPECT_LE(QueriesSeenBySim() - before, 8u);
    EXPECT_GE(clockTimes.size(), 3u);
    EXPECT_GE(hostTimes.size(), 3u);
    // Four answers at least: the start query's plus three or more periodic ones.
    EXPECT_GE(LoggedStartingWith("Received From 10.77.0.11=<XML> <PacketType>ClockStatus</PacketType>"), 4u);
    EXPECT_TRUE(services.boxes.boxes.empty());

    Button(MonitorId::GetStatus)->click();
    EXPECT_FALSE(dlg->QueryState().periodic);
    // The second click turns periodic off; waiting for Idle lets a query still in flight finish
    // before the count is frozen.
    ASSERT_TRUE(RunEventsUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs));
    const size_t queries = QueriesSeenBySim();
    RunEventsFor(1500);
    EXPECT_EQ(QueriesSeenBySim(), queries);
}

TEST_F(MonitorOnSim, silentClockClosesTheMonitorWithTheTimeOutBox)
{
    Open({"silent"});
    // With the silent fault the clock never answers, so the query's countdown runs out and the
    // monitor hides itself.
    ASSERT_TRUE(RunEventsUntil([&] { return !dlg->isVisible(); }, kWaitMs));
    EXPECT_EQ(link.log.back(), "Status Response Timeout!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Status Response Timeout!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "STATUS RESPONSE TIMEOUT!");
    EXPECT_TRUE(WaitUntil([&] { return QueriesSeenBySim() >= 1; }));
    EXPECT_EQ(QueriesSeenBySim(), 1u);
}

TEST_F(MonitorOnSim, clockThatAnswersWithAnotherPacketTimesOutToo)
{
    Open({"notstatus"});
    // A packet of another type is logged but does not end the wait, so the query times out and the
    // clock time is never filled.
    ASSERT_TRUE(RunEventsUntil([&] { return !dlg->isVisible(); }, kWaitMs));
    EXPECT_TRUE(Logged("Received From 10.77.0.11=<XML> <PacketType>Busy</PacketType> </XML> "));
    EXPECT_EQ(link.log.back(), "Status Response Timeout!");
    EXPECT_EQ(Text(MonitorId::ClockTime), "");
}

TEST_F(MonitorOnSim, refusedConnectionShowsNothingAndLeavesCommandsDisabled)
{
    Open({"refuse"});
    // 300 ms is less than the 50-tick start delay of 500 ms, so only the opening's log lines can
    // be there.
    RunEventsFor(300);  // well before the first query
    EXPECT_EQ(link.log, (std::vector<std::string>{"Ready!", "Connecting To 10.77.0.11:30998!"}));
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
    EXPECT_FALSE(Enabled(MonitorId::GetStatus));
    EXPECT_NE(dlg->Connection().openFlag, 0u);
}

TEST_F(MonitorOnSim, droppedConnectionIsClosedWithoutAMessage)
{
    Open({"drop"});
    // With the drop fault the clock closes the connection, which clears openFlag without a box or
    // a socket error.
    ASSERT_TRUE(RunEventsUntil([&] { return dlg->Connection().openFlag == 0; }, kWaitMs));
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
    // The first query then has no connection to go out on.
    ASSERT_TRUE(RunEventsUntil([&] { return Logged("Send Status Request Failed!"); }, kWaitMs));
    ASSERT_EQ(link.socketErrors.size(), 1u);
    EXPECT_EQ(link.socketErrors[0].caption, "TCP SOCKET SEND FAIL");
    // The failed start query leaves StartPending in place, so it is tried again after its
    // countdown.
    EXPECT_FALSE(Enabled(MonitorId::GetStatus));
    EXPECT_EQ(State(), StatusQueryState::StartPending);
}

TEST_F(MonitorOnSim, splitStatusIsTwoPackets)
{
    Open({"split:200"});
    // The status arrives in two reads; the second is logged as an unknown packet, which shows both
    // halves were handled.
    ASSERT_TRUE(RunEventsUntil([&] { return LoggedStartingWith("Unknown Receive Packet From 10.77.0.11:") == 1; },
                               kWaitMs));
    // The first half filled what it holds; the second half was no status of its own.
    EXPECT_EQ(State(), StatusQueryState::Idle);
    EXPECT_EQ(Text(MonitorId::Intensity), "8");
    EXPECT_EQ(Text(MonitorId::UtcHours), "5");
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "");
    EXPECT_EQ(Text(MonitorId::Build), "  ");
    EXPECT_EQ(LoggedStartingWith("Received From 10.77.0.11=<XML> <PacketType>ClockStatus</PacketType>"), 1u);
    EXPECT_TRUE(services.boxes.boxes.empty());
}

TEST_F(MonitorOnSim, greetingBeforeTheFirstQueryPutsItOffButItsAnswerIsSeen)
{
    Open({"early"});
    // With the early fault the clock sends before being asked; the monitor logs that as
    // unexpected, and the first query and its answer still follow.
    ASSERT_TRUE(RunEventsUntil([&] { return Logged("UnExpected Receive From 10.77.0.11!"); }, kWaitMs));
    ASSERT_TRUE(RunEventsUntil([&] { return !Text(MonitorId::ClockTime).empty(); }, kWaitMs));
    EXPECT_EQ(State(), StatusQueryState::Idle);
    EXPECT_EQ(Text(MonitorId::FirmwareVersion), "2.14");
    EXPECT_TRUE(services.boxes.boxes.empty());
}

TEST_F(MonitorOnSim, connectionThatTheClockClosesIsReportedAtOnce)
{
    // Verbose mode puts the handler's tag in front of each message, which the close line below
    // carries.
    link.mode = Verbose;
    Open({"drop"});
    const std::string closed = "<CMonitorDlg::OnClose()> Connection Closed By 10.77.0.11!";
    ASSERT_TRUE(RunEventsUntil([&] { return Logged(closed); }, kWaitMs));
    EXPECT_EQ(Bytes(static_cast<QLabel*>(dlg->Control(MonitorId::Status))->text()), closed);
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(services.boxes.boxes.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
