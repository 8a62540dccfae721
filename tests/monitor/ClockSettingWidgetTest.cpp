// Setting a clock offscreen: the Daylight Saving and Set Date & Time dialogs, and the
// monitor's Set Clock, Configure and Use Host TZ with the ClockCommand they send. Sends go to
// a recording stand-in of the socket call, and the connect only says it is under way; nothing
// reaches a network.
#include "monitor/CDate_Time.h"
#include "monitor/CDayLightSaving.h"
#include "monitor/CMonitorDlg.h"

#include "platform/widgets/ControlName.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/SocketCalls.h"
#include "platform/core/Text.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/DialogInput.h"
#include "tests/support/SocketStandIns.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds a DST transition holding only month, day, weekday, hour and the year 2015; for example,
// Rule(3, 8, 0, 2) is 8 March 2015, weekday 0 (Sunday), at 02:00.
CalendarTime Rule(int month, int day, int weekday, int hour)
{
    CalendarTime r;
    r.Month = month;
    r.Day = day;
    r.Weekday = weekday;
    r.Hour = hour;
    r.Year = 2015;
    return r;
}

// Formats as zero-padded MM/DD/YYYY, the same form the dialog fields show, so a model time can be
// compared with shown text; for example, month 2, day 3, year 2016 gives "02/03/2016".
std::string DateText(const CalendarTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.Month, t.Day, t.Year);
    return text;
}

// Zero-padded HH:MM:SS; for example, 8, 5, 3 gives "08:05:03".
std::string TimeText(const CalendarTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    return text;
}

// Finds a dialog's line edit by the object name ControlName gives the id, which is the same lookup
// the dialog's own Control uses, as the first daylight saving test checks.
QLineEdit* EditOf(QDialog& dialog, int id)
{
    return dialog.findChild<QLineEdit*>(ControlName(id));
}

std::string TextOf(QDialog& dialog, int id)
{
    return Bytes(EditOf(dialog, id)->text());
}

// The six texts typed into the Daylight Saving dialog, in the dialog's field order.
struct DstEntry {
    std::string hours, minutes, beginDate, beginTime, endDate, endTime;
};

// A 1:00 shift from 8 March to 1 November 2015 at 02:00, the same rule GiveClockTheUsRule stores.
const DstEntry kUsRule{"1", "00", "03/08/2015", "02:00:00", "11/01/2015", "02:00:00"};

// A dialog step: fills the Daylight Saving dialog and presses OK.
std::function<int(QDialog&)> EnterDst(const DstEntry& e)
{
    // The entry is captured by value because the step is queued and runs later, inside DoModal.
    return [e](QDialog& d) {
        Type(d, CDayLightSaving::IDC_DST_HOURS, e.hours);
        Type(d, CDayLightSaving::IDC_DST_MINUTES, e.minutes);
        Type(d, CDayLightSaving::IDC_BEGIN_DATE, e.beginDate);
        Type(d, CDayLightSaving::IDC_BEGIN_TIME, e.beginTime);
        Type(d, CDayLightSaving::IDC_END_DATE, e.endDate);
        Type(d, CDayLightSaving::IDC_END_TIME, e.endTime);
        return PressOk(d);
    };
}

// A dialog step: types a date and a time into Set Date & Time and presses OK.
std::function<int(QDialog&)> EnterDateTime(const std::string& date, const std::string& time)
{
    // Both strings are captured by value because the step runs later, inside DoModal.
    return [date, time](QDialog& d) {
        Type(d, CDate_Time::IDC_DATE, date);
        Type(d, CDate_Time::IDC_TIME, time);
        return PressOk(d);
    };
}

// Clicks the Cancel button, found by ControlName(IDCANCEL), and returns the dialog's result, which
// the tests expect to be Rejected.
std::function<int(QDialog&)> Cancel()
{
    return [](QDialog& d) {
        d.findChild<QAbstractButton*>(ControlName(IDCANCEL))->click();
        return d.result();
    };
}

class ClockSetting : public MonitorFixture {
protected:
    void SetUp() override
    {
        services.sockets.calls.send = [this](int, const void* data, size_t length, int) -> ssize_t {
            if (sendErrno != 0) {
                errno = sendErrno;
                return -1;
            }
            sentPackets.emplace_back(static_cast<const char*>(data), length);
            return static_cast<ssize_t>(length);
        };
        services.sockets.calls.connect = ConnectUnderWay;
        MakeMonitor();
    }

    // Opens the monitor on a clock whose connect is under way, with its commands enabled as
    // the completed connect would.
    void Open()
    {
        // The clock's address is set before OpenMonitor.
        link.device.IPAddr = "10.77.0.11";
        OpenMonitor();
        ASSERT_TRUE(dlg->isVisible());
        dlg->EnableCommands(true);
    }

    void Focus(QWidget* widget)
    {
        // The focus-in event is sent straight to the widget, so the dialog's focus handling runs
        // offscreen without a real focus change.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(widget, &in);
    }

    // A clock zone with the US rule, as a status response leaves it.
    void GiveClockTheUsRule()
    {
        TimeZoneRecord& zone = dlg->Model().clockZone;
        // 18000 seconds west of UTC, shown as UTC-5:00. A bias of 3600 seconds is shown as a 1:00
        // shift.
        zone.ZoneSeconds = 5 * 3600;
        zone.DstBiasSeconds = 3600;
        zone.DstBegin = Rule(3, 8, 0, 2);
        zone.DstEnd = Rule(11, 1, 0, 2);
        // Puts the record into the monitor's form, as a status response would.
        dlg->ShowTimeZone();
    }

    // What the monitor's socket was given to send.
    std::vector<std::string> sentPackets;
    int sendErrno = 0;  // non-zero: every send fails with it
};

// ---------------------------------------------------------------------------------------
// Configure Daylight Saving

TEST_F(ClockSetting, daylightSavingDialogOpensOnTheClockZone)
{
    // Control(id) must return the same widget that findChild finds by ControlName for each id,
    // because Type and EditOf rely on that name.
    CDayLightSaving& dst = dlg->DayLightSavingDialog();
    EXPECT_EQ(dst.windowTitle(), QStringLiteral("Configure Daylight Saving"));
    for (int id : {CDayLightSaving::IDC_DST_HOURS, CDayLightSaving::IDC_DST_MINUTES, CDayLightSaving::IDC_BEGIN_DATE,
                   CDayLightSaving::IDC_BEGIN_TIME, CDayLightSaving::IDC_END_DATE, CDayLightSaving::IDC_END_TIME,
                   CDayLightSaving::IDC_OK, CDayLightSaving::IDC_CANCEL})
        EXPECT_EQ(dst.Control(id), dst.findChild<QWidget*>(ControlName(id))) << id;

    // With the zone the monitor starts with, the dialog opens with "0" and "00" for the shift and
    // empty date and time fields.
    services.dialogs.steps.push_back([&](QDialog& d) {
        for (int id : {CDayLightSaving::IDC_DST_HOURS, CDayLightSaving::IDC_DST_MINUTES,
                       CDayLightSaving::IDC_BEGIN_DATE, CDayLightSaving::IDC_BEGIN_TIME, CDayLightSaving::IDC_END_DATE,
                       CDayLightSaving::IDC_END_TIME})
            EXPECT_EQ(TextOf(d, id), id == CDayLightSaving::IDC_DST_HOURS     ? "0"
                                     : id == CDayLightSaving::IDC_DST_MINUTES ? "00"
                                                                              : "")
                << id;
        return QDialog::Rejected;
    });
    // The step returns Rejected without pressing a button, and DoModal's result is checked to be
    // Rejected.
    EXPECT_EQ(dst.DoModal(), QDialog::Rejected);

    GiveClockTheUsRule();
    // 5400 seconds is 1 hour 30 minutes, shown as "1" and "30".
    dlg->Model().clockZone.DstBiasSeconds = 5400;
    services.dialogs.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_DST_HOURS), "1");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_DST_MINUTES), "30");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_BEGIN_DATE), "03/08/2015");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_BEGIN_TIME), "02:00:00");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_END_DATE), "11/01/2015");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_END_TIME), "02:00:00");
        return Cancel()(d);
    });
    const TimeZoneRecord before = dlg->Model().clockZone;
    EXPECT_EQ(dst.DoModal(), QDialog::Rejected);
    // Cancelling changes no field of the zone and shows no message box.
    EXPECT_EQ(dlg->Model().clockZone, before);
    EXPECT_TRUE(services.boxes.boxes.empty());
}

// One daylight saving check: the six entries, the expected box text after the
// "<CDayLightSaving::OnOK()> " prefix, and the box caption.
struct DstCase {
    const char* name;
    DstEntry entry;
    const char* box;      // nullptr: accepted
    const char* caption;
};

TEST_F(ClockSetting, daylightSavingOkRunsItsChecksInOrder)
{
    // The order of the rows shows the order of the checks: offset, begin date, begin time, end
    // date, end time, end after begin, same year. Only the first failure is reported; "offset
    // before dates" has every field wrong but names the offset, and "begin 99:99:99" also has a
    // bad end date but names the begin time. "same day, end time earlier" is accepted, so an
    // earlier end time on the same date is not refused.
    const DstCase cases[] = {
        {"US rule", kUsRule, nullptr, nullptr},
        {"short forms", {"1", "0", "3/8/2015", "2:0:0", "11/1/2015", "2:00:00"}, nullptr, nullptr},
        {"hours 1x read as 1", {"1x", "00", "03/08/2015", "02:00:00", "11/01/2015", "02:00:00"}, nullptr, nullptr},
        {"same day, end time earlier", {"1", "00", "03/08/2015", "05:00:00", "03/08/2015", "01:00:00"}, nullptr,
         nullptr},
        {"empty times read as midnight", {"1", "00", "03/08/2015", "", "11/01/2015", ""}, nullptr, nullptr},
        {"pasted over-long date cut to the field", {"1", "00", "03/08/2015 and more", "02:00:00", "11/01/2015",
                                                    "02:00:00"}, nullptr, nullptr},
        {"hours 24", {"24", "00", "03/08/2015", "02:00:00", "11/01/2015", "02:00:00"}, "Invalid DST Offset!",
         "INVALID DST OFFSET!"},
        {"minutes 60", {"1", "60", "03/08/2015", "02:00:00", "11/01/2015", "02:00:00"}, "Invalid DST Offset!",
         "INVALID DST OFFSET!"},
        {"offset before dates", {"99", "99", "", "", "", ""}, "Invalid DST Offset!", "INVALID DST OFFSET!"},
        {"empty begin date", {"1", "00", "", "02:00:00", "11/01/2015", "02:00:00"}, "Invalid Begin Date!",
         "INVALID BEGIN DATE!"},
        {"letters", {"1", "00", "ab/cd/efgh", "xx", "11/01/2015", "02:00:00"}, "Invalid Begin Date!",
         "INVALID BEGIN DATE!"},
        {"30 February", {"1", "00", "02/30/2015", "02:00:00", "11/01/2015", "02:00:00"}, "Invalid Begin Date!",
         "INVALID BEGIN DATE!"},
        {"begin date before begin time", {"1", "00", "02/30/2015", "99:99:99", "11/01/2015", "02:00:00"},
         "Invalid Begin Date!", "INVALID BEGIN DATE!"},
        {"begin 24:00:00", {"1", "00", "03/08/2015", "24:00:00", "11/01/2015", "02:00:00"}, "Invalid Begin Time!",
         "INVALID BEGIN TIME!"},
        {"begin 99:99:99", {"1", "00", "03/08/2015", "99:99:99", "13/45/0000", "02:00:00"}, "Invalid Begin Time!",
         "INVALID BEGIN TIME!"},
        {"end 13/45/0000", {"1", "00", "03/08/2015", "02:00:00", "13/45/0000", "02:00:00"}, "Invalid End Date!",
         "INVALID END DATE!"},
        {"end 12:60:00", {"1", "00", "03/08/2015", "02:00:00", "11/01/2015", "12:60:00"}, "Invalid End Time!",
         "INVALID END TIME!"},
        {"southern rule", {"1", "00", "10/04/2015", "02:00:00", "04/05/2015", "03:00:00"},
         "End Date Must Follow Begin Date!", "INVALID END DATE!"},
        {"across the new year", {"1", "00", "11/01/2015", "02:00:00", "03/13/2016", "02:00:00"},
         "Begin and End Year Must Be Equal!", "INVALID BEGIN & END YEAR!"},
    };
    link.mode = Verbose;
    for (const DstCase& c : cases) {
        // Each case starts from the US rule with a 1800-second bias. Every accepted entry types a
        // 1:00 shift, so a bias of 3600 proves the dialog wrote the zone, while a rejected case
        // must leave 1800 in place.
        GiveClockTheUsRule();
        TimeZoneRecord& zone = dlg->Model().clockZone;
        zone.DstBiasSeconds = 1800;
        const TimeZoneRecord before = zone;
        services.boxes.boxes.clear();
        services.dialogs.steps.push_back(EnterDst(c.entry));
        const int result = dlg->DayLightSavingDialog().DoModal();
        if (c.box == nullptr) {
            EXPECT_EQ(result, QDialog::Accepted) << c.name;
            EXPECT_TRUE(services.boxes.boxes.empty()) << c.name;
            EXPECT_EQ(zone.ZoneSeconds, before.ZoneSeconds) << c.name;
            EXPECT_EQ(zone.DstBiasSeconds, 3600) << c.name;
            EXPECT_EQ(zone.DstBegin.Month, 3) << c.name;
            EXPECT_EQ(zone.DstBegin.Day, 8) << c.name;
            EXPECT_EQ(zone.DstBegin.Year, 2015) << c.name;
            EXPECT_EQ(zone.DstBegin.Weekday, 0) << c.name;  // Sunday
            continue;
        }
        EXPECT_EQ(result, QDialog::Rejected) << c.name;
        ASSERT_EQ(services.boxes.boxes.size(), 1u) << c.name;
        // The box text is the method name in angle brackets followed by the reason; the flags are
        // MB_OK and MB_ICONERROR, and the owner is the Daylight Saving dialog.
        EXPECT_EQ(services.boxes.boxes[0].text, std::string("<CDayLightSaving::OnOK()> ") + c.box) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR)) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].owner, &dlg->DayLightSavingDialog()) << c.name;
        EXPECT_EQ(zone, before) << c.name;
    }
}

TEST_F(ClockSetting, daylightSavingOkNormalisesTheTextsAndSetsTheWeekdays)
{
    GiveClockTheUsRule();
    services.dialogs.steps.push_back([](QDialog& d) {
        // After OK, the fields hold the normalised texts, for example "3/29/2015" becoming
        // "03/29/2015" and "1:0:0" becoming "01:00:00".
        const int result = EnterDst({"1", "0", "3/29/2015", "1:0:0", "10/25/2015", "2:0:0"})(d);
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_BEGIN_DATE), "03/29/2015");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_BEGIN_TIME), "01:00:00");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_END_DATE), "10/25/2015");
        EXPECT_EQ(TextOf(d, CDayLightSaving::IDC_END_TIME), "02:00:00");
        return result;
    });
    ASSERT_EQ(dlg->DayLightSavingDialog().DoModal(), QDialog::Accepted);
    const TimeZoneRecord& zone = dlg->Model().clockZone;
    // 29 March 2015 at 01:00 and 25 October 2015 at 02:00, both with weekday 0, since both dates
    // fall on a Sunday.
    EXPECT_EQ(zone.DstBegin, (CalendarTime{0, 0, 1, 29, 3, 2015, 0, 0, 0}));
    EXPECT_EQ(zone.DstEnd, (CalendarTime{0, 0, 2, 25, 10, 2015, 0, 0, 0}));
    // The dialog changes only the shift and the transitions; the zone offset stays 18000.
    EXPECT_EQ(zone.ZoneSeconds, 5 * 3600);

    // Wednesday 29 April: the weekday comes from the date.
    services.dialogs.steps.push_back(EnterDst({"1", "00", "04/29/2015", "02:00:00", "11/01/2015", "02:00:00"}));
    ASSERT_EQ(dlg->DayLightSavingDialog().DoModal(), QDialog::Accepted);
    // Weekday 3 is Wednesday.
    EXPECT_EQ(dlg->Model().clockZone.DstBegin.Weekday, 3);
}

TEST_F(ClockSetting, aShiftOfNoneClearsBothTransitionsWhateverTheDatesHold)
{
    GiveClockTheUsRule();
    // With a 0:0 shift, none of the date or time checks refuse the bad texts, and no message box
    // appears.
    services.dialogs.steps.push_back(EnterDst({"0", "0", "garbage", "99:99:99", "13/45/0000", ""}));
    ASSERT_EQ(dlg->DayLightSavingDialog().DoModal(), QDialog::Accepted);
    const TimeZoneRecord& zone = dlg->Model().clockZone;
    EXPECT_EQ(zone.DstBiasSeconds, 0);
    EXPECT_EQ(zone.DstBegin, CalendarTime{});
    EXPECT_EQ(zone.DstEnd, CalendarTime{});
    EXPECT_EQ(zone.ZoneSeconds, 5 * 3600);
    EXPECT_TRUE(services.boxes.boxes.empty());
}

// ---------------------------------------------------------------------------------------
// Set Date & Time

TEST_F(ClockSetting, dateAndTimeFollowThePcClockUntilTheCursorEntersThem)
{
    services.dialogs.steps.push_back([&](QDialog& d) {
        auto& dt = dynamic_cast<CDate_Time&>(d);
        // The fake PC clock starts at 21 April 2015, 12:00:00, and both fields show it when the
        // dialog opens.
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_DATE), "04/21/2015");
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_TIME), "12:00:00");
        EXPECT_TRUE(dt.TimerRunning());
        services.clock.Advance(1);
        // Each timer tick refills from the PC clock the fields that still follow it; one second
        // later the time reads 12:00:01.
        dt.OnTimer(CDate_Time::kTimerId);
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_TIME), "12:00:01");

        // Entering the time field stops only the time from following, so a day later the date
        // moves to 04/22 while the time stays at 12:00:01.
        Focus(EditOf(d, CDate_Time::IDC_TIME));
        EXPECT_FALSE(dt.TimeFollowsClock());
        EXPECT_TRUE(dt.DateFollowsClock());
        services.clock.Advance(86400);
        dt.OnTimer(CDate_Time::kTimerId);
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_TIME), "12:00:01");
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_DATE), "04/22/2015");

        // Once the date field is entered too, neither field changes, but the timer keeps running
        // until the dialog closes.
        Focus(EditOf(d, CDate_Time::IDC_DATE));
        services.clock.Advance(86400);
        dt.OnTimer(CDate_Time::kTimerId);
        EXPECT_EQ(TextOf(d, CDate_Time::IDC_DATE), "04/22/2015");
        EXPECT_TRUE(dt.TimerRunning());
        return PressOk(d);
    });
    services.clock.LocalNow(dlg->Model().clockTime);
    dlg->Model().clockTime.YearDay = 77;  // not the dialog's: kept
    ASSERT_EQ(dlg->DateTimeDialog().DoModal(), QDialog::Accepted);
    const CalendarTime& t = dlg->Model().clockTime;
    // 22 April 2015, 12:00:01, weekday 3 (a Wednesday), with YearDay 77 left as it was.
    EXPECT_EQ(t, (CalendarTime{1, 0, 12, 22, 4, 2015, 3, 77, 0}));
    EXPECT_FALSE(dlg->DateTimeDialog().TimerRunning());
}

TEST_F(ClockSetting, dateAndTimeConfirmedAtOnceGiveTheCurrentLocalTime)
{
    CalendarTime now;
    now.Year = 2016;
    now.Month = 12;
    now.Day = 31;
    now.Hour = 23;
    now.Minute = 59;
    now.Second = 59;
    // 31 December 2016, 23:59:59, a Saturday, which appears as weekday 6 in the expected time.
    services.clock.Set(now);
    services.dialogs.steps.push_back(PressOk);
    // A clock time that is no date: the field starts from the PC's date.
    dlg->Model().clockTime = CalendarTime{};
    // PressOk confirms the fields as the dialog filled them from the PC clock.
    ASSERT_EQ(dlg->DateTimeDialog().DoModal(), QDialog::Accepted);
    EXPECT_EQ(dlg->Model().clockTime, (CalendarTime{59, 59, 23, 31, 12, 2016, 6, 0, 0}));
}

// shownDate and shownTime are what the fields hold after OK is pressed, whether the entry is
// accepted or refused.
struct DateTimeCase {
    const char* name;
    const char* date;
    const char* time;
    const char* shownDate;
    const char* shownTime;
    const char* box;  // nullptr: accepted
    const char* caption;
};

TEST_F(ClockSetting, setDateAndTimeChecksTheTimeBeforeTheDate)
{
    // "both wrong: only the time" shows that the time is checked first: 25:00:00 is reported,
    // although 30 February is also wrong. Texts that fail to parse as a time become 00:00:00 and
    // are accepted. A failed date shows "00/00/0000", and "12:60:00" ends up shown as "00:12:60"
    // and is refused.
    const DateTimeCase cases[] = {
        {"short forms", "2/3/2016", "8:5:3", "02/03/2016", "08:05:03", nullptr, nullptr},
        {"digits only", "02032016", "080503", "02/03/2016", "08:05:03", nullptr, nullptr},
        {"empty time is midnight", "02/03/2016", "", "02/03/2016", "00:00:00", nullptr, nullptr},
        {"letters in the time read as midnight", "02/03/2016", "ab:cd:ef", "02/03/2016", "00:00:00", nullptr,
         nullptr},
        {"pasted over-long date cut to the field", "12/25/2015 and more", "12:00:00", "12/25/2015", "12:00:00",
         nullptr, nullptr},
        {"30 February", "02/30/2016", "12:00:00", "02/30/2016", "12:00:00", "Invalid Date!", "INVALID DATE!"},
        {"empty date", "", "12:00:00", "00/00/0000", "12:00:00", "Invalid Date!", "INVALID DATE!"},
        {"letters in the date", "ab/cd/efgh", "12:00:00", "00/00/0000", "12:00:00", "Invalid Date!", "INVALID DATE!"},
        {"13/45/0000", "13/45/0000", "12:00:00", "13/45/0000", "12:00:00", "Invalid Date!", "INVALID DATE!"},
        {"13:00:00 is a time", "02/30/2016", "13:00:00", "02/30/2016", "13:00:00", "Invalid Date!", "INVALID DATE!"},
        {"24:00:00", "02/03/2016", "24:00:00", "02/03/2016", "24:00:00", "Invalid Time!", "INVALID TIME!"},
        {"12:60:00 falls back", "02/03/2016", "12:60:00", "02/03/2016", "00:12:60", "Invalid Time!", "INVALID TIME!"},
        {"12:00:60", "02/03/2016", "12:00:60", "02/03/2016", "12:00:60", "Invalid Time!", "INVALID TIME!"},
        {"99:99:99", "02/03/2016", "99:99:99", "02/03/2016", "99:99:99", "Invalid Time!", "INVALID TIME!"},
        {"both wrong: only the time", "02/30/2016", "25:00:00", "02/30/2016", "25:00:00", "Invalid Time!", "INVALID TIME!"},
    };
    link.mode = Verbose;
    for (const DateTimeCase& c : cases) {
        // Each case starts from the PC's current time, so a refused entry can be checked against
        // an unchanged model time.
        services.clock.LocalNow(dlg->Model().clockTime);
        const CalendarTime before = dlg->Model().clockTime;
        services.boxes.boxes.clear();
        // c is captured by reference; the step runs inside DoModal in the same loop pass, while c
        // still exists.
        services.dialogs.steps.push_back([&c](QDialog& d) {
            const int result = EnterDateTime(c.date, c.time)(d);
            EXPECT_EQ(TextOf(d, CDate_Time::IDC_DATE), c.shownDate) << c.name;
            EXPECT_EQ(TextOf(d, CDate_Time::IDC_TIME), c.shownTime) << c.name;
            return result;
        });
        const int result = dlg->DateTimeDialog().DoModal();
        if (c.box == nullptr) {
            EXPECT_EQ(result, QDialog::Accepted) << c.name;
            EXPECT_TRUE(services.boxes.boxes.empty()) << c.name;
            const CalendarTime& t = dlg->Model().clockTime;
            EXPECT_EQ(DateText(t), c.shownDate) << c.name;
            EXPECT_EQ(TimeText(t), c.shownTime) << c.name;
            continue;
        }
        EXPECT_EQ(result, QDialog::Rejected) << c.name;
        ASSERT_EQ(services.boxes.boxes.size(), 1u) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].text, std::string("<CDate_Time::OnOK()> ") + c.box) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR)) << c.name;
        EXPECT_EQ(dlg->Model().clockTime, before) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Set Clock, Configure, Use Host TZ

const char* kSentPrefix = "Sent Date.Time Command: ";

TEST_F(ClockSetting, setClockAsksForTheRuleOnceThenForTheDateAndSendsEverySetting)
{
    Open();
    GiveClockTheUsRule();
    dlg->Model().intensityLevel = 7;
    dlg->Model().colon = ColonFlash;
    dlg->Model().format = Format24;
    dlg->Model().ntpServer = "10.77.0.5";
    dlg->Model().ntpInterval = "6";
    dlg->Model().ntpEpoch = "01/01/2000";
    // PushForm copies the model values above into the form, so the packet below takes them from
    // there.
    dlg->PushForm();
    // One click turns NTP updates on, and the packet carries <NTPUpdate>True</NTPUpdate>.
    Button(MonitorId::NtpUpdate)->click();
    Button(MonitorId::NtpNow)->click();
    Button(MonitorId::UseHostTz)->setChecked(true);
    // Hours 8 with the minus sign kept from the US rule zone give 28800 seconds and
    // <TZ>UTC-8:00</TZ>.
    Edit(MonitorId::UtcHours)->setText(QStringLiteral("8"));

    // 13 March 2016 is the second Sunday of March and 6 November 2016 the first Sunday of
    // November, giving M3.2.0 and M11.1.0.
    services.dialogs.steps.push_back(EnterDst({"1", "00", "03/13/2016", "02:00:00", "11/06/2016", "02:00:00"}));
    services.dialogs.steps.push_back(EnterDateTime("2/29/2016", "23:59:58"));
    Button(MonitorId::SetClock)->click();

    ASSERT_EQ(services.dialogs.dialogsRun.size(), 2u);
    EXPECT_EQ(services.dialogs.dialogsRun[0], &dlg->DayLightSavingDialog());
    EXPECT_EQ(services.dialogs.dialogsRun[1], &dlg->DateTimeDialog());
    const std::string packet =
        "<XML>\n<PacketType>ClockCommand</PacketType>\n<Intensity>07</Intensity>\n<Colon>Flash</Colon>\n"
        "<Format>24</Format>\n<Time>23:59:58</Time>\n<TZ>UTC-8:00</TZ>\n<DSTOF>1:00</DSTOF>\n"
        "<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n<Date>02/29/2016</Date>\n"
        "<NTPUpdate>True</NTPUpdate>\n<NTPInterval>6</NTPInterval>\n<NTPIP>10.77.0.5</NTPIP>\n"
        "<NTPEpoch>01/01/2000</NTPEpoch>\n<NTPNOW>True</NTPNOW>\n</XML>\n";
    ASSERT_EQ(sentPackets, std::vector<std::string>{packet});
    std::string oneLine = packet;
    for (char& c : oneLine)
        if (c == '\n')
            c = ' ';
    EXPECT_EQ(StatusLine(), kSentPrefix + oneLine);
    EXPECT_EQ(link.log.back(), kSentPrefix + oneLine);
    EXPECT_EQ(dlg->Model().clockZone.ZoneSeconds, 8 * 3600);
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    // After a send, the one-shot Now and Use Host TZ boxes are cleared, NTP updates stay on, and
    // the rule counts as configured.
    EXPECT_FALSE(Button(MonitorId::NtpNow)->isChecked());
    EXPECT_FALSE(Button(MonitorId::UseHostTz)->isChecked());
    EXPECT_TRUE(Button(MonitorId::NtpUpdate)->isChecked());
    EXPECT_TRUE(dlg->Model().dstConfigured);

    // The rule is configured for this opening: only the date and time are asked for now.
    services.dialogs.steps.push_back(EnterDateTime("03/01/2016", "00:00:00"));
    Button(MonitorId::SetClock)->click();
    ASSERT_EQ(services.dialogs.dialogsRun.size(), 3u);
    EXPECT_EQ(services.dialogs.dialogsRun[2], &dlg->DateTimeDialog());
    ASSERT_EQ(sentPackets.size(), 2u);
    EXPECT_NE(sentPackets[1].find("<Time>00:00:00</Time>\n"), std::string::npos);
    EXPECT_NE(sentPackets[1].find("<Date>03/01/2016</Date>\n"), std::string::npos);
    // Now was cleared by the first send, so this command has no NTPNOW element.
    EXPECT_EQ(sentPackets[1].find("<NTPNOW>"), std::string::npos);
}

TEST_F(ClockSetting, setClockCancelledInEitherDialogSendsNothingAndKeepsTheBoxes)
{
    const struct {
        const char* name;
        bool cancelDst;
    } cases[] = {{"Daylight Saving cancelled", true}, {"Set Date & Time cancelled", false}};
    for (const auto& c : cases) {
        // A fresh monitor for each case, so no rule is configured from an earlier case and
        // dialogsRun counts only this case's dialogs.
        MakeMonitor();
        services.dialogs.dialogsRun.clear();
        Open();
        GiveClockTheUsRule();
        Button(MonitorId::NtpNow)->setChecked(true);
        Button(MonitorId::UseHostTz)->setChecked(true);
        Edit(MonitorId::UtcHours)->setText(QStringLiteral("7"));
        if (c.cancelDst) {
            services.dialogs.steps.push_back(Cancel());
        } else {
            services.dialogs.steps.push_back(EnterDst(kUsRule));
            services.dialogs.steps.push_back(Cancel());
        }
        const std::string status = StatusLine();
        Button(MonitorId::SetClock)->click();
        EXPECT_EQ(services.dialogs.dialogsRun.size(), c.cancelDst ? 1u : 2u) << c.name;
        EXPECT_TRUE(services.dialogs.steps.empty()) << c.name;
        EXPECT_TRUE(sentPackets.empty()) << c.name;
        EXPECT_EQ(StatusLine(), status) << c.name;
        EXPECT_TRUE(Button(MonitorId::NtpNow)->isChecked()) << c.name;
        EXPECT_TRUE(Button(MonitorId::UseHostTz)->isChecked()) << c.name;
        // A cancel keeps both one-shot choices, in the boxes and in the model.
        EXPECT_TRUE(dlg->Model().ntpNow && dlg->Model().useHostTimeZone) << c.name;
        // What the steps before the cancel wrote stays.
        EXPECT_EQ(dlg->Model().clockZone.ZoneSeconds, 7 * 3600) << c.name;
        // The rule counts as configured only when the Daylight Saving dialog was confirmed.
        EXPECT_EQ(dlg->Model().dstConfigured, !c.cancelDst) << c.name;
        EXPECT_TRUE(link.socketErrors.empty()) << c.name;
    }
}

TEST_F(ClockSetting, aFailedSendReportsItAndStillClearsNowAndUseHostTz)
{
    Open();
    // Every send now fails with EPIPE.
    sendErrno = EPIPE;
    Button(MonitorId::NtpNow)->setChecked(true);
    Button(MonitorId::UseHostTz)->setChecked(true);
    services.dialogs.steps.push_back(EnterDst(kUsRule));
    services.dialogs.steps.push_back(PressOk);
    Button(MonitorId::SetClock)->click();
    EXPECT_EQ(link.log.back(), "Set Date and Time Failed!");
    // The send error with its errno code is logged just before the failure line.
    EXPECT_EQ(link.log[link.log.size() - 2], "TCP Socket Send Fail Code=" + std::to_string(EPIPE) + "!");
    EXPECT_FALSE(Button(MonitorId::NtpNow)->isChecked());
    EXPECT_FALSE(Button(MonitorId::UseHostTz)->isChecked());
}

TEST_F(ClockSetting, anOversizedCommandIsRefusedWithItsReasonAndNothingIsSent)
{
    Open();
    // Values a status response may leave in fields the user cannot edit.
    dlg->Model().ntpInterval = std::string(511, '9');
    // Three 511-character fields alone account for 1533 of the command's 1901 characters, over the
    // 1023 limit, so it is refused before any send and the connection's total stays 0.
    dlg->Model().ntpServer = std::string(511, 'n');
    dlg->Model().ntpEpoch = std::string(511, '1');
    dlg->PushForm();
    Button(MonitorId::NtpNow)->setChecked(true);
    services.dialogs.steps.push_back(EnterDst(kUsRule));
    services.dialogs.steps.push_back(PressOk);
    link.mode = Verbose;
    Button(MonitorId::SetClock)->click();

    EXPECT_TRUE(sentPackets.empty());
    EXPECT_EQ(dlg->Connection().total, 0);
    const std::string why =
        "<CMonitorDlg::DoButtonTime()> Clock Command Too Long: 1901 Characters, At Most 1023! Nothing Sent!";
    EXPECT_EQ(StatusLine(), why);
    // The same reason goes to the status line, the log and an error box.
    EXPECT_EQ(link.log.back(), why);
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, why);
    EXPECT_EQ(services.boxes.boxes[0].caption, "CLOCK COMMAND TOO LONG!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    // Nothing went out: the one-shot NTP update is still asked for.
    EXPECT_TRUE(Button(MonitorId::NtpNow)->isChecked());
}

TEST_F(ClockSetting, setClockStopsAtAFieldOverItsLimit)
{
    Open();
    dlg->Model().ntpUpdate = true;
    // With NTP updates on, the server field is enabled, so the 200 characters are checked against
    // the 128-character limit.
    dlg->Model().ntpServer = std::string(200, 'n');
    dlg->UpdateNtpControls();
    ASSERT_TRUE(Edit(MonitorId::NtpServer)->isEnabled());
    Button(MonitorId::SetClock)->click();
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Enter no more than 128 characters.");
    // The limit is checked before any dialog opens, so nothing is asked for and nothing is sent.
    EXPECT_TRUE(services.dialogs.dialogsRun.empty());
    EXPECT_TRUE(sentPackets.empty());
}

TEST_F(ClockSetting, configureSetsTheRuleForTheOpeningOnlyWhenConfirmed)
{
    Open();
    GiveClockTheUsRule();
    const TimeZoneRecord before = dlg->Model().clockZone;
    services.dialogs.steps.push_back(Cancel());
    Button(MonitorId::Configure)->click();
    // A cancelled Configure leaves the zone unchanged and the rule unconfigured.
    EXPECT_EQ(dlg->Model().clockZone, before);
    EXPECT_FALSE(dlg->Model().dstConfigured);

    dlg->QueryState().periodic = true;
    services.dialogs.steps.push_back(EnterDst({"0", "30", "03/29/2015", "01:00:00", "10/25/2015", "01:00:00"}));
    // A confirmed Configure also turns periodic queries off.
    Button(MonitorId::Configure)->click();
    EXPECT_FALSE(dlg->QueryState().periodic);
    EXPECT_TRUE(dlg->Model().dstConfigured);
    EXPECT_EQ(Text(MonitorId::DstHours), "0");
    EXPECT_EQ(Text(MonitorId::DstMinutes), "30");
    EXPECT_EQ(Text(MonitorId::BeginMonth), "March    ");
    // 29 March 2015 is the fifth Sunday of March (1, 8, 15, 22, 29) and 25 October 2015 the fourth
    // (4, 11, 18, 25), giving week 5 here and M10.4.0 in the packet below.
    EXPECT_EQ(Text(MonitorId::BeginWeek), "5");
    EXPECT_EQ(Text(MonitorId::EndMonth), "October  ");
    EXPECT_EQ(Text(MonitorId::EndDay), "Sunday   ");
    EXPECT_EQ(Text(MonitorId::EndTime), "01:00:00");

    // With the rule configured, Set Clock opens only Set Date & Time, which this one step
    // confirms.
    services.dialogs.steps.push_back(PressOk);
    Button(MonitorId::SetClock)->click();
    ASSERT_EQ(sentPackets.size(), 1u);
    EXPECT_NE(sentPackets[0].find("<DSTOF>0:30</DSTOF>\n<DSTBE>M3.5.0/01:00:00,M10.4.0/01:00:00</DSTBE>\n"),
              std::string::npos)
        << sentPackets[0];
}

// One host zone with what Use Host TZ must show (sign, hours, minutes, DST hours, begin month) and
// the TZ and DST lines the next packet must carry.
struct HostZoneCase {
    const char* name;
    TimeZoneRecord host;
    bool plus;
    const char* hours;
    const char* minutes;
    const char* dstHours;
    const char* beginMonth;
    const char* tz;
    const char* dstLines;
};

TEST_F(ClockSetting, useHostTzTakesThePcsZoneWithTheClocksSign)
{
    // Seconds west of UTC give the sign and the value: 18000 is UTC-5:00, -3600 is UTC+1:00, and
    // -19800 is UTC+5:30 (5.5 hours). In each row the week number equals (day-1)/7+1, so day 29
    // gives week 5, and the digit after it is the record's Weekday. Empty transitions go out as
    // M0.0.0/00:00:00.
    const HostZoneCase cases[] = {
        {"west of UTC", {18000, 3600, Rule(3, 8, 0, 2), Rule(11, 1, 0, 2)}, false, "5", "00", "1", "March    ",
         "<TZ>UTC-5:00</TZ>\n", "<DSTOF>1:00</DSTOF>\n<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n"},
        {"east of UTC", {-3600, 3600, Rule(3, 29, 0, 2), Rule(10, 29, 0, 3)}, true, "1", "00", "1", "March    ",
         "<TZ>UTC+1:00</TZ>\n", "<DSTOF>1:00</DSTOF>\n<DSTBE>M3.5.0/02:00:00,M10.5.0/03:00:00</DSTBE>\n"},
        {"east, half hour, no DST", {-19800, 0, {}, {}}, true, "5", "30", "0", "",
         "<TZ>UTC+5:30</TZ>\n", "<DSTOF>0:00</DSTOF>\n<DSTBE>M0.0.0/00:00:00,M0.0.0/00:00:00</DSTBE>\n"},
    };
    for (const HostZoneCase& c : cases) {
        link.hostZone = c.host;
        MakeMonitor();
        sentPackets.clear();
        Open();
        GiveClockTheUsRule();
        // The zone is set to 7 hours with the plus sign, so each expected value must come from the
        // host; in the west case, the sign flips to minus.
        dlg->Model().clockZone.ZoneSeconds = 7 * 3600;
        dlg->ShowTimeZone();
        Button(MonitorId::UtcPlus)->click();
        dlg->QueryState().periodic = true;

        Button(MonitorId::UseHostTz)->click();
        EXPECT_TRUE(Button(MonitorId::UseHostTz)->isChecked()) << c.name;
        EXPECT_FALSE(dlg->QueryState().periodic) << c.name;
        EXPECT_TRUE(dlg->Model().dstConfigured) << c.name;
        EXPECT_EQ(Button(MonitorId::UtcPlus)->isChecked(), c.plus) << c.name;
        EXPECT_EQ(Button(MonitorId::UtcMinus)->isChecked(), !c.plus) << c.name;
        EXPECT_EQ(Text(MonitorId::UtcHours), c.hours) << c.name;
        EXPECT_EQ(Text(MonitorId::UtcMinutes), c.minutes) << c.name;
        EXPECT_EQ(Text(MonitorId::DstHours), c.dstHours) << c.name;
        EXPECT_EQ(Text(MonitorId::BeginMonth), c.beginMonth) << c.name;

        // Unchecking leaves the zone as it is.
        const TimeZoneRecord taken = dlg->Model().clockZone;
        // Unchecking takes nothing back; checking again leaves the host's zone in place for Set
        // Clock.
        Button(MonitorId::UseHostTz)->click();
        EXPECT_EQ(dlg->Model().clockZone, taken) << c.name;
        Button(MonitorId::UseHostTz)->click();

        // No Daylight Saving dialog: the host's rule goes out as it is.
        services.dialogs.steps.push_back(PressOk);
        Button(MonitorId::SetClock)->click();
        EXPECT_EQ(services.dialogs.dialogsRun.back(), &dlg->DateTimeDialog()) << c.name;
        ASSERT_EQ(sentPackets.size(), 1u) << c.name;
        EXPECT_NE(sentPackets[0].find(c.tz), std::string::npos) << c.name << sentPackets[0];
        EXPECT_NE(sentPackets[0].find(c.dstLines), std::string::npos) << c.name << sentPackets[0];
        EXPECT_FALSE(Button(MonitorId::UseHostTz)->isChecked()) << c.name;
    }
}

}  // namespace

// RunWidgetTests runs the tests of this file.
int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
