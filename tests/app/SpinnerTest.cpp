// The main window's spinner on a shown window (offscreen): what a turn repaints, and the
// rest of the spinner and the idle timer while the window is hidden or minimised.
#include "platform/core/WindowTimer.h"
#include "tests/app/MainWindowTestSupport.h"

#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include <sstream>
#include <utility>
#include <vector>

namespace {

using W = REReVurudovIva;

// Paint, update and layout events that reach the widgets of one window.
class WidgetEvents final : public QObject {
public:
    explicit WidgetEvents(QWidget& window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~WidgetEvents() override { QCoreApplication::instance()->removeEventFilter(this); }

    void Clear()
    {
        paints.clear();
        updateRequests = 0;
        layoutRequests = 0;
    }
    // "class name:region" of each paint event, for a failure's message.
    std::string Paints() const
    {
        std::ostringstream out;
        for (const auto& [widget, region] : paints) {
            const QRect r = region.boundingRect();
            out << widget->metaObject()->className() << ":" << r.x() << "," << r.y() << " " << r.width() << "x"
                << r.height() << " ";
        }
        return out.str();
    }

    std::vector<std::pair<const QWidget*, QRegion>> paints;
    int updateRequests = 0;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget == nullptr || widget->window() != &window_)
            return false;
        if (event->type() == QEvent::Paint)
            paints.emplace_back(widget, static_cast<QPaintEvent*>(event)->region());
        else if (event->type() == QEvent::UpdateRequest)
            ++updateRequests;
        else if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }

private:
    QWidget& window_;
};

}  // namespace

class SpinnerTest : public MainWindowFixture {
protected:
    // Delivers what the last steps posted: update and layout requests and the paints they cause.
    static void Settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The initialised window, shown and painted, its timer stopped (the test ticks).
    REReVurudovIva& ShownWindow()
    {
        REReVurudovIva& w = InitialisedWindow();
        w.MainTimer().Stop();
        w.show();
        EXPECT_TRUE(ProcessUntil([&w] { return w.windowHandle() != nullptr && w.windowHandle()->isExposed(); }, 5000));
        Settle();
        return w;
    }

    // Ticks up to the spinner's next turn.
    void Turn() { Tick(Window().SpinnerCountdown); }
};

TEST_F(SpinnerTest, aTurnRepaintsTheSpinnersBoxAloneWithNoLayoutPass)
{
    REReVurudovIva& w = ShownWindow();
    const QWidget* spinner = OwnControl(w, W::IDC_SPINNER);
    ASSERT_NE(spinner, nullptr);
    WidgetEvents events(w);
    for (const char* shown : {"-", "\\", "|", "/"}) {
        SCOPED_TRACE(shown);
        events.Clear();
        Turn();
        const std::vector<std::pair<const QWidget*, QRegion>> spinnerAlone{{spinner, QRegion(spinner->rect())}};
        // Painted within the tick's own wake-up, not by an update request posted to wake the
        // event loop a second time for each turn.
        EXPECT_TRUE(events.paints == spinnerAlone) << "painted in the tick: " << events.Paints();
        Settle();
        EXPECT_EQ(LabelText(w, W::IDC_SPINNER), shown);
        EXPECT_TRUE(events.paints == spinnerAlone) << "painted: " << events.Paints();
        EXPECT_EQ(events.layoutRequests, 0);
    }
}

TEST_F(SpinnerTest, theSpinnersBoxShowsWhatLiesBehindItAroundItsCharacter)
{
    REReVurudovIva& w = ShownWindow();
    const QWidget* spinner = OwnControl(w, W::IDC_SPINNER);
    ASSERT_NE(spinner, nullptr);
    Turn();
    Settle();
    // The window as shown, and the frame's inside just right of the box, below the character.
    const QImage shown = w.screen()->grabWindow(w.winId()).toImage();
    const QRect box(spinner->mapTo(&w, QPoint(0, 0)), spinner->size());
    const QRgb behind = shown.pixel(box.right() + 1, box.bottom());
    for (int x = box.left(); x <= box.right(); ++x)
        ASSERT_EQ(shown.pixel(x, box.bottom()), behind) << "column " << x - box.left();
}

TEST_F(SpinnerTest, offScreenTheSpinnerIsNotPaintedAndTheIdleTimerRestsUntilTheWindowReturns)
{
    struct Case {
        const char* name;
        void (*leave)(QWidget&);
        void (*back)(QWidget&);
    };
    const Case cases[] = {
        {"minimised", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
    };
    REReVurudovIva& w = ShownWindow();
    const QWidget* spinner = OwnControl(w, W::IDC_SPINNER);
    ASSERT_NE(spinner, nullptr);
    WidgetEvents events(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave(w);
        Settle();

        events.Clear();
        w.OnTimerFired(W::kMainTimerId);
        EXPECT_FALSE(w.MainTimer().IsActive()) << "idle, the timer is not armed again";
        const std::string before = LabelText(w, W::IDC_SPINNER);
        Turn();
        Settle();
        EXPECT_NE(LabelText(w, W::IDC_SPINNER), before) << "ticks (a scan's) still turn the spinner";
        EXPECT_TRUE(events.paints.empty()) << events.Paints();
        EXPECT_EQ(events.updateRequests, 0);
        EXPECT_EQ(events.layoutRequests, 0);

        ScansSendNothing();
        w.OnButtonScan();
        EXPECT_TRUE(w.MainTimer().IsActive()) << "a scan's countdown wakes the timer";
        EXPECT_EQ(w.MainTimer().IntervalMs(), W::kTimerPeriodMs);
        EXPECT_TRUE(ProcessUntil([&w] { return !w.ScanRunning() && !w.MainTimer().IsActive(); }, 5000))
            << "the timer rests again once the scan has ended";

        events.Clear();
        c.back(w);
        Settle();
        EXPECT_TRUE(w.MainTimer().IsActive()) << "the window's return wakes the timer";
        EXPECT_EQ(w.MainTimer().IntervalMs(), W::kTimerPeriodMs * w.SpinnerCountdown) << "up to the next turn";
        bool spinnerPainted = false;
        for (const auto& paint : events.paints)
            spinnerPainted = spinnerPainted || (paint.first == spinner && paint.second.contains(spinner->rect()));
        EXPECT_TRUE(spinnerPainted) << "the character turned off screen is shown: " << events.Paints();
        w.MainTimer().Stop();
    }
}
