/*
 * Tests the Log list box: how text is split into rows, how the horizontal extent and tab-stop
 * field positions are measured, and how Printf filters by level, truncates, auto-selects and
 * terminates. The fixture puts Log on the dialog font and connects it to scripted message boxes,
 * so boxes are recorded instead of shown. It also replaces termination with a callback that
 * records the code, and counts SelChange signals so tests can tell user selection from
 * programmatic selection.
 */
#include "app/Log.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestServices.h"

#include <map>

namespace {

// Collects every row's text in order, so a whole list can be compared at once.
std::vector<std::string> Rows(const CHListBox& list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back(list.RowText(i));
    return rows;
}

class ListBoxTest : public ::testing::Test {
protected:
    ListBoxTest()
    {
        log.setFont(DialogFont());
        log.SetBoxes(&boxes);
        log.terminate = [this](int code) { terminations.push_back(code); };
        QObject::connect(&log, &CHListBox::SelChange, [this] { ++selChanges; });
    }

    QApplication& application = TestApplication();
    ScriptedMessageBoxes boxes;
    Log log;
    std::vector<int> terminations;
    int selChanges = 0;
};

}  // namespace

TEST_F(ListBoxTest, addLinesSplitsAtLineBreaks)
{
    // Each input is paired with the rows it must produce. Note that "\n\n" gives no empty row,
    // while three breaks give one, and a trailing break adds none.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\r\nb", {"a", "b"}},
        {"a\n\n\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "b"}},
        {"one row", {"one row"}},
        {"a\n", {"a"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"x\r\r\r\ny", {"x", "", "y"}},
    };
    for (const auto& [text, rows] : cases) {
        log.ResetContent();
        const int last = log.AddLines(text);
        EXPECT_EQ(Rows(log), rows) << text;
        // AddLines returns the index of the last row it added: three rows give 2.
        EXPECT_EQ(last, static_cast<int>(rows.size()) - 1) << text;
    }
}

TEST_F(ListBoxTest, extentFollowsTheWidestRowUntilReset)
{
    log.SetTabStops({4, 64, 144, 220, 272, 340});
    log.AddLines("short");
    // The extent is the widest row's measured width plus 3 pixels.
    const int shortWidth = log.RowWidth(QStringLiteral("short")) + 3;
    EXPECT_EQ(log.Extent(), shortWidth);
    const std::string wide = "ZIZIZAduza\t10.77.0.11:10004\t02:00:00:00:00:0B\tQV000011\tLobby\t2.07\t";
    log.AddLines(wide);
    const int wideWidth = log.RowWidth(QString::fromLatin1(wide.c_str())) + 3;
    EXPECT_GT(wideWidth, shortWidth);
    EXPECT_EQ(log.Extent(), wideWidth);
    EXPECT_EQ(log.HorizontalExtent(), wideWidth);
    log.AddLines("short");
    EXPECT_EQ(log.Extent(), wideWidth) << "a narrower row leaves it";
    log.ResetContent();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(log.Extent(), 0);
    // ResetContent zeroes Log's own widest-row record but leaves the control's horizontal extent
    // as it was.
    EXPECT_EQ(log.HorizontalExtent(), wideWidth) << "the control keeps its own extent";
}

TEST_F(ListBoxTest, tabsMoveFieldsToTheNextTabStop)
{
    log.SetTabStops({4, 64, 144, 220, 272, 340});
    const DialogUnits du(log.font());
    const std::vector<int> positions =
        log.FieldPositions(QStringLiteral("ZIZIZAduza\t10.77.0.11:10004\t02:00:00:00:00:0B\tQV000011\tLobby\t2.07\t"));
    // Each tab moves the next field to the following tab stop, converted from dialog units by
    // du.X. The seventh field lies past the last stop, so only its lower bound is checked below.
    EXPECT_EQ(positions, (std::vector<int>{0, du.X(64), du.X(144), du.X(220), du.X(272), du.X(340), positions[6]}));
    EXPECT_GT(positions[6], du.X(340));
    EXPECT_EQ(log.FieldPositions(QStringLiteral("\tx")), (std::vector<int>{0, du.X(4)}));
}

TEST_F(ListBoxTest, widthsFollowAFontChange)
{
    log.SetTabStops({4, 64});
    const QString row = QStringLiteral("Lobby\tHall");
    const int before = log.RowWidth(row);
    QFont larger = log.font();
    larger.setPointSize(larger.pointSize() * 3);
    log.setFont(larger);
    EXPECT_GT(log.RowWidth(row), before) << "widths are measured in the new font";
    // A single field with no tab always starts at 0.
    EXPECT_EQ(log.FieldPositions(QStringLiteral("Lobby")).back(), 0);
}

TEST_F(ListBoxTest, printfHonoursTheThresholdAndCutsAt255)
{
    EXPECT_EQ(log.Threshold(), 1);
    EXPECT_EQ(log.Printf(0, "%s", "below"), 0);
    EXPECT_EQ(log.count(), 0);

    log.SetLevel(15, false);
    // Level 15 gives threshold 10. Level 9 is dropped, returning 0, and level 10 prints "row-7",
    // returning its 5 characters.
    EXPECT_EQ(log.Threshold(), 10);
    EXPECT_EQ(log.Printf(9, "%d", 1), 0);
    EXPECT_EQ(log.Printf(10, "%s-%d", "row", 7), 5);
    EXPECT_EQ(Rows(log), std::vector<std::string>{"row-7"});

    log.SetLevel(1, false);
    const std::string longText(300, 'q');
    // 300 characters are cut to 255; the return value counts only what was kept.
    EXPECT_EQ(log.Printf(1, "%s", longText.c_str()), 255);
    EXPECT_EQ(log.RowText(1), std::string(255, 'q'));
    EXPECT_EQ(log.SelectedRow(), -1) << "auto-select is off";
    EXPECT_TRUE(terminations.empty());
}

TEST_F(ListBoxTest, autoSelectPicksTheLastRowWithoutNotifying)
{
    log.SetLevel(1, true);
    log.Printf(1, "first");
    log.Printf(1, "second\nthird");
    // "second\nthird" adds two rows, so the last of the three rows, index 2, is selected.
    EXPECT_EQ(log.SelectedRow(), 2);
    EXPECT_EQ(selChanges, 0);
    log.setCurrentRow(0);  // as a user's click does
    // Only a current-row change made from outside emits SelChange; auto-select and ResetContent do
    // not.
    EXPECT_EQ(selChanges, 1);
    log.ResetContent();
    EXPECT_EQ(selChanges, 1);
}

TEST_F(ListBoxTest, negativeLevelEndsTheProgramAfterABox)
{
    EXPECT_EQ(log.Printf(-3, "last %s", "row"), 8);
    EXPECT_EQ(Rows(log), std::vector<std::string>{"last row"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Log:: Terminating at caller's request...");
    // The box offers only OK, and the termination callback is called with the level afterwards.
    EXPECT_EQ(boxes.boxes[0].flags & MB_OKCANCEL, MB_OK);
    EXPECT_EQ(terminations, std::vector<int>{-3});
}

TEST(LogDeathTest, negativeLevelExitsWithTheLevel)
{
    // The threadsafe style runs the statement in a freshly started process rather than a fork of
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no terminate callback set, the process exits with the level. Exit statuses keep only
    // their low eight bits, so -2 is seen as 254.
    EXPECT_EXIT(
        {
            TestApplication();
            Log log;
            log.Printf(-2, "bye");
        },
        ::testing::ExitedWithCode(254), "");
}
