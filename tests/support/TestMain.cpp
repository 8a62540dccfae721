#include "tests/support/TestMain.h"

#include "sim/LabGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int RunQtTests(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace

int RunWidgetTests(int argc, char** argv)
{
    return RunQtTests(argc, argv);
}

int RunNetworkLabTests(int argc, char** argv)
{
    RequireNetworkLab(argc > 0 ? argv[0] : "test");
    return RunQtTests(argc, argv);
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    constexpr int kRecheckMs = 5;  // done() may wait on something that is no Qt event
    QTimer wake;
    wake.start(kRecheckMs);
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

void RunEventsFor(int periodMs)
{
    QEventLoop loop;
    QTimer::singleShot(periodMs, &loop, &QEventLoop::quit);
    loop.exec();
}
