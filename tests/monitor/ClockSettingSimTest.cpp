// Set Clock on a clock of qvclock-sim inside the network lab: the ClockCommand the clock
// receives, and the next ClockStatus showing every value it set.
#include "monitor/CDate_Time.h"
#include "monitor/CDayLightSaving.h"
#include "monitor/CMonitorDlg.h"

#include "platform/core/HostClock.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/DialogInput.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Upper bound in milliseconds for every wait on the monitor's event loop, used by SetUp and
// GetStatus through RunEventsUntil.
constexpr int kWaitMs = 5000;

class ClockSettingOnSim : public MonitorFixture {
protected:
    ClockSettingOnSim() : MonitorFixture(MonitorClock::System) {}

    void SetUp() override
    {
        // The steps run in this order: start the simulator with one clock, select that clock's
        // address, build and open the monitor, then wait for the status query state to return to
        // Idle so that each test begins with no query in flight. An ASSERT failure here ends the
        // test before its body runs.
        ASSERT_TRUE(sim.Start({"--clocks", "1"}));
        SelectClock(SimClockAddress(1));
        MakeMonitor();
        OpenMonitor();
        ASSERT_TRUE(RunEventsUntil([&] { return State() == StatusQueryState::Idle; }, kWaitMs));
    }

    // Keeps the raw bytes of each TCP entry in the simulator's log whose packet type is
    // ClockCommand, in log order. Entries of other protocols or other packet types are dropped, so
    // comparing the result with a one-element vector proves exactly one ClockCommand arrived.
    std::vector<std::string> CommandsSeenBySim() const
    {
        std::vector<std::string> commands;
        for (const SimLogEntry& e : sim.Log())
            if (e.proto == "tcp" && e.bytes.find("<PacketType>ClockCommand</PacketType>") != std::string::npos)
                commands.push_back(e.bytes);
        return commands;
    }

    // Puts other values into every setting a status shows, so that what the form shows next
    // comes from the clock's answer alone.
    void ForgetSettings()
    {
        MonitorModel& m = dlg->Model();
        m.intensityLevel = 0;
        m.colon = ColonOff;
        m.format = Format24;
        m.utcSign = UtcMinus;
        m.clockZone = TimeZoneRecord{};
        m.ntpUpdate = false;
        m.ntpInterval.clear();
        m.ntpServer.clear();
        m.ntpEpoch.clear();
        m.clockTimeText.clear();
        // The two Show calls put the cleared values into the form's intensity and zone controls.
        // Without them the form would still show the values typed before Set Clock, and the later
        // checks could pass without the clock's answer.
        dlg->ShowIntensity();
        dlg->ShowTimeZone();
    }

    // Get Status with the form filled, then the periodic mode off again.
    void GetStatus()
    {
        // The log size is taken before the click so the wait ends only on a new line. rfind with
        // position 0 is a prefix test, so the last line must begin with "Received From ".
        const size_t before = link.log.size();
        Button(MonitorId::GetStatus)->click();
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return State() == StatusQueryState::Idle && link.log.size() > before
                       && link.log.back().rfind("Received From ", 0) == 0;
            },
            kWaitMs));
        // The assertion after this second click makes sure no periodic query keeps running and
        // changes the form while the checks that follow read it.
        Button(MonitorId::GetStatus)->click();
        ASSERT_FALSE(dlg->QueryState().periodic);
    }

    // Simulated clock process, started in SetUp; its log is read by CommandsSeenBySim and
    // WaitForLog.
    SimProcess sim;
};

TEST_F(ClockSettingOnSim, setClockChangesTheClockAndTheNextStatusShowsEveryValue)
{
    // The simulated clock starts at Intensity 8, Colon On, 24-hour, UTC-05:00, US rule,
    // NTP every 24 hours from pool.ntp.org.
    ASSERT_EQ(Text(MonitorId::Intensity), "8");
    // Five clicks on Less take Intensity from 8 to 3, which goes out as two digits,
    // <Intensity>03</Intensity>, and comes back shown as "3".
    for (int i = 0; i < 5; ++i)
        Button(MonitorId::Less)->click();
    Button(MonitorId::ColonFlash)->click();
    Button(MonitorId::Format12)->click();
    Button(MonitorId::UtcPlus)->click();
    static_cast<QLineEdit*>(dlg->Control(MonitorId::UtcHours))->setText(QStringLiteral("5"));
    static_cast<QLineEdit*>(dlg->Control(MonitorId::UtcMinutes))->setText(QStringLiteral("30"));
    static_cast<QLineEdit*>(dlg->Control(MonitorId::NtpInterval))->setText(QStringLiteral("6"));
    static_cast<QLineEdit*>(dlg->Control(MonitorId::NtpServer))->setText(QStringLiteral("10.77.0.5"));

    // Steps run in the order Set Clock opens its dialogs: Daylight Saving first, then Set Date &
    // Time. 27 March 2016 is the fourth Sunday of March (6, 13, 20, 27) and 30 October 2016 the
    // fifth Sunday of October (2, 9, 16, 23, 30), which become M3.4.0 and M10.5.0 in the command
    // below.
    services.dialogs.steps.push_back([](QDialog& d) {
        Type(d, CDayLightSaving::IDC_DST_HOURS, "0");
        Type(d, CDayLightSaving::IDC_DST_MINUTES, "30");
        Type(d, CDayLightSaving::IDC_BEGIN_DATE, "03/27/2016");
        Type(d, CDayLightSaving::IDC_BEGIN_TIME, "01:00:00");
        Type(d, CDayLightSaving::IDC_END_DATE, "10/30/2016");
        Type(d, CDayLightSaving::IDC_END_TIME, "01:00:00");
        return PressOk(d);
    });
    services.dialogs.steps.push_back([](QDialog& d) {
        Type(d, CDate_Time::IDC_DATE, "06/15/2016");
        Type(d, CDate_Time::IDC_TIME, "10:20:30");
        return PressOk(d);
    });
    Button(MonitorId::SetClock)->click();

    // UTC+5:30 comes from the plus sign with hours 5 and minutes 30, DSTOF 0:30 from the dialog.
    // The test does not type the NTPEpoch value.
    const std::string command =
        "<XML>\n<PacketType>ClockCommand</PacketType>\n<Intensity>03</Intensity>\n<Colon>Flash</Colon>\n"
        "<Format>12</Format>\n<Time>10:20:30</Time>\n<TZ>UTC+5:30</TZ>\n<DSTOF>0:30</DSTOF>\n"
        "<DSTBE>M3.4.0/01:00:00,M10.5.0/01:00:00</DSTBE>\n<Date>06/15/2016</Date>\n"
        "<NTPUpdate>True</NTPUpdate>\n<NTPInterval>6</NTPInterval>\n<NTPIP>10.77.0.5</NTPIP>\n"
        "<NTPEpoch>01/01/1990</NTPEpoch>\n</XML>\n";
    std::string oneLine = command;
    // The monitor's log shows the packet on one line, with each newline replaced by a space.
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    EXPECT_EQ(link.log.back(), "Sent Date.Time Command: " + oneLine);
    // The simulator's log is read only after it has recorded a ClockCommand; here any entry whose
    // bytes contain that word matches.
    ASSERT_EQ(sim.WaitForLog([](const SimLogEntry& e) { return e.bytes.find("ClockCommand") != std::string::npos; }, 1)
                  .size(),
              1u);
    EXPECT_EQ(CommandsSeenBySim(), std::vector<std::string>{command});

    // After this, each value the form shows must have come from the clock's status answer.
    ForgetSettings();
    GetStatus();
    EXPECT_EQ(Text(MonitorId::Intensity), "3");
    EXPECT_TRUE(Button(MonitorId::ColonFlash)->isChecked());
    EXPECT_TRUE(Button(MonitorId::Format12)->isChecked());
    EXPECT_TRUE(Button(MonitorId::UtcPlus)->isChecked());
    EXPECT_EQ(Text(MonitorId::UtcHours), "5");
    EXPECT_EQ(Text(MonitorId::UtcMinutes), "30");
    EXPECT_EQ(Text(MonitorId::DstHours), "0");
    EXPECT_EQ(Text(MonitorId::DstMinutes), "30");
    // Month and day names are padded with spaces to nine characters, for example "March    " and
    // "Sunday   ".
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    EXPECT_EQ(Text(MonitorId::BeginWeek), "4");
    EXPECT_EQ(Text(MonitorId::BeginDay), "Sunday   ");
    EXPECT_EQ(Text(MonitorId::BeginTime), "01:00:00");
    EXPECT_EQ(Text(MonitorId::EndMonth), "October  ");
    EXPECT_EQ(Text(MonitorId::EndWeek), "5");
    EXPECT_EQ(Text(MonitorId::EndDay), "Sunday   ");
    EXPECT_EQ(Text(MonitorId::EndTime), "01:00:00");
    EXPECT_TRUE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_EQ(Text(MonitorId::NtpInterval), "6");
    EXPECT_EQ(Text(MonitorId::NtpServer), "10.77.0.5");
    EXPECT_EQ(Text(MonitorId::NtpEpoch), "01/01/1990");
    // The clock runs on from the time it was given.
    const std::string clockTime = Text(MonitorId::ClockTime);
    // The first 18 characters are the date, two spaces and hours:minutes. The seconds are compared
    // as text, so "40" allows up to ten seconds after 10:20:30.
    EXPECT_EQ(clockTime.substr(0, 18), "06/15/2016  10:20:") << clockTime;
    EXPECT_LE(clockTime.substr(18), "40") << clockTime;
    // No message box and no socket error came up during the whole exchange.
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
}

TEST_F(ClockSettingOnSim, nowWithAServerNameSynchronisesTheClockAndSwitchesNtpOff)
{
    // The simulated clock starts with NTP updates on, so one click turns them off, and the command
    // carries <NTPUpdate>False</NTPUpdate>.
    Button(MonitorId::NtpUpdate)->click();  // off
    Button(MonitorId::NtpNow)->click();
    // With a name instead of an address, the command carries the server in NTPURL, as the find
    // below checks, where the first test's address went out in NTPIP.
    static_cast<QLineEdit*>(dlg->Control(MonitorId::NtpServer))->setText(QStringLiteral("ntp.lab.example"));
    // A shift of 0:0 clears the daylight saving transitions, so the status shows an empty
    // BeginMonth.
    services.dialogs.steps.push_back([](QDialog& d) {
        Type(d, CDayLightSaving::IDC_DST_HOURS, "0");
        Type(d, CDayLightSaving::IDC_DST_MINUTES, "0");
        return PressOk(d);
    });
    // Only the date is typed; the time field keeps what the dialog filled in itself.
    services.dialogs.steps.push_back([](QDialog& d) {
        Type(d, CDate_Time::IDC_DATE, "01/02/2003");
        return PressOk(d);
    });
    Button(MonitorId::SetClock)->click();
    ASSERT_EQ(sim.WaitForLog([](const SimLogEntry& e) { return e.bytes.find("ClockCommand") != std::string::npos; }, 1)
                  .size(),
              1u);
    const std::string command = CommandsSeenBySim().at(0);
    EXPECT_NE(command.find("<NTPUpdate>False</NTPUpdate>\n"), std::string::npos) << command;
    EXPECT_NE(command.find("<NTPURL>ntp.lab.example</NTPURL>\n<NTPEpoch>01/01/1990</NTPEpoch>\n"
                           "<NTPNOW>True</NTPNOW>\n</XML>\n"),
              std::string::npos)
        << command;
    // The one-shot Now box is cleared once the command is sent.
    EXPECT_FALSE(Button(MonitorId::NtpNow)->isChecked());

    GetStatus();
    EXPECT_FALSE(Button(MonitorId::NtpUpdate)->isChecked());
    // With NTP updates off, the server field is disabled but still shows the name the clock
    // reported.
    EXPECT_FALSE(dlg->Control(MonitorId::NtpServer)->isEnabled());
    EXPECT_EQ(Text(MonitorId::NtpServer), "ntp.lab.example");
    EXPECT_EQ(Text(MonitorId::DstHours), "0");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "");
    // Synchronised: the clock shows the PC's date again, not the one typed.
    CalendarTime today;
    ASSERT_TRUE(PcClock().LocalNow(today));
    char date[32];
    // Formats the PC's local date as MM/DD/YYYY to compare with the first ten characters of the
    // clock time text.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", today.Month, today.Day, today.Year);
    EXPECT_EQ(Text(MonitorId::ClockTime).substr(0, 10), date);
}

}  // namespace

int main(int argc, char** argv)
{
    // RunNetworkLabTests runs the tests of this file.
    return RunNetworkLabTests(argc, argv);
}
