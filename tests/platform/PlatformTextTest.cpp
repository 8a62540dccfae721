/*
 * Tests the platform text helpers: conversion of a pipe-separated filter string into Qt name
 * filters, and adding a default extension to a chosen path. It also tests the fixed clock, plus
 * scripted message boxes and file dialogs that record each request and answer from queues.
 */
#include "platform/widgets/FileFilter.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <gtest/gtest.h>

namespace {

TEST(QtNameFilters, convertsPairsAndMatchesEitherCase)
{
    // Pairs of description and pattern end with "||". Each letter of a pattern becomes a class of
    // both cases, and "*.*" becomes "*".
    EXPECT_EQ(QtNameFilters("Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||"),
              (QStringList{QStringLiteral("Intel Hex <*.Hex> (*.[Hh][Ee][Xx])"), QStringLiteral("All Files <*.*> (*)")}));
    EXPECT_EQ(QtNameFilters("Txt File <*.Txt>|*.Txt|All Files <*.*>|*.*||"),
              (QStringList{QStringLiteral("Txt File <*.Txt> (*.[Tt][Xx][Tt])"), QStringLiteral("All Files <*.*> (*)")}));
    // Patterns separated by ';' are joined with a space; digits stay as they are.
    EXPECT_EQ(QtNameFilters("Images|*.a1;*.b||"), (QStringList{QStringLiteral("Images (*.[Aa]1 *.[Bb])")}));
    EXPECT_TRUE(QtNameFilters("").isEmpty());
    EXPECT_TRUE(QtNameFilters("||").isEmpty());
    // A description without a pattern gives no filter, while a closing "||" is not required, as
    // the next line shows.
    EXPECT_TRUE(QtNameFilters("Dangling").isEmpty());
    EXPECT_EQ(QtNameFilters("Hex|*.Hex"), (QStringList{QStringLiteral("Hex (*.[Hh][Ee][Xx])")}));
}

TEST(WithDefaultExtension, addsTheExtensionOnlyToANameWithout)
{
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/config"), ".Txt"), QStringLiteral("/tmp/config.Txt"));
    // A missing leading dot is added.
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/config"), "Txt"), QStringLiteral("/tmp/config.Txt"));
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/config.cfg"), ".Txt"), QStringLiteral("/tmp/config.cfg"));
    // Only a dot in the last path component counts as an extension.
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/dir.d/config"), ".Txt"), QStringLiteral("/tmp/dir.d/config.Txt"));
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/config"), ""), QStringLiteral("/tmp/config"));
}

TEST(FixedClock, advanceKeepsSecondsAndBrokenDownTimeTogether)
{
    FixedClock clock;
    CalendarTime start;
    start.Year = 2015;
    start.Month = 12;
    start.Day = 31;
    start.Hour = 23;
    start.Minute = 59;
    start.Second = 59;
    clock.Set(start);
    // 1451606399 is 2015-12-31 23:59:59 counted as UTC; Set also fills in the weekday and the
    // zero-based day of the year.
    EXPECT_EQ(clock.NowSeconds(), 1451606399);
    EXPECT_EQ(clock.local.Weekday, 4);  // Thursday
    EXPECT_EQ(clock.local.YearDay, 364);

    clock.Advance(1);
    CalendarTime now;
    ASSERT_TRUE(clock.LocalNow(now));
    EXPECT_EQ(now.Year, 2016);
    EXPECT_EQ(now.Month, 1);
    EXPECT_EQ(now.Day, 1);
    EXPECT_EQ(now.Hour, 0);
    EXPECT_EQ(now.Minute, 0);
    EXPECT_EQ(now.Second, 0);
    EXPECT_EQ(now.Weekday, 5);
    EXPECT_EQ(now.YearDay, 0);

    // From 1 January, 58 days lead to 28 February, and one more reaches 29 February, day 59 of a
    // leap year.
    clock.Advance(58 * 86400);  // 2016 is a leap year
    EXPECT_EQ(clock.local.Month, 2);
    EXPECT_EQ(clock.local.Day, 28);
    clock.Advance(86400);
    EXPECT_EQ(clock.local.Day, 29);
    EXPECT_EQ(clock.local.YearDay, 59);

    // failLocal makes LocalNow report failure.
    clock.failLocal = true;
    EXPECT_FALSE(clock.LocalNow(now));
}

TEST(ScriptedMessageBoxes, recordsAndAnswersFromTheQueue)
{
    ScriptedMessageBoxes boxes;
    boxes.answers = {IDCANCEL};
    std::vector<std::string> seenWhileShowing;
    boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) { seenWhileShowing.push_back(box.caption); };
    EXPECT_EQ(boxes.Show(nullptr, "Text one", "CAPTION ONE", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    // With the answers used up, Show returns IDOK.
    EXPECT_EQ(boxes.Show(nullptr, "Text two", "CAPTION TWO", MB_ICONERROR), IDOK);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Text one");
    EXPECT_EQ(boxes.boxes[1].flags, unsigned{MB_ICONERROR});
    EXPECT_EQ(seenWhileShowing, (std::vector<std::string>{"CAPTION ONE", "CAPTION TWO"}));
}

TEST(ScriptedFileDialogs, answersPathsThenCancels)
{
    ScriptedFileDialogs files;
    files.answers = {std::string("/tmp/a.Hex"), std::nullopt};
    FileDialogRequest request;
    request.title = "Open Input <Hex> File";
    std::string path;
    EXPECT_TRUE(files.Choose(nullptr, request, path));
    EXPECT_EQ(path, "/tmp/a.Hex");
    // nullopt answers as a cancel, and an empty queue also gives false; every call is recorded,
    // three in all.
    EXPECT_FALSE(files.Choose(nullptr, request, path));
    EXPECT_FALSE(files.Choose(nullptr, request, path));
    ASSERT_EQ(files.requests.size(), 3u);
    EXPECT_EQ(files.requests[0].request.title, "Open Input <Hex> File");
}

}  // namespace
