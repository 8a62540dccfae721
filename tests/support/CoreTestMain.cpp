/*
 * main() bodies and event-loop helpers for QtCore test executables. RunCoreTests creates the
 * QCoreApplication, redirects QSettings to a temporary folder, and then runs GoogleTest; the lab
 * variant first checks that it runs inside the network lab. RunEventsUntil and RunEventsFor let
 * tests drive Qt objects while they wait.
 */
#include "tests/support/CoreTestMain.h"

#include "sim/LabGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

void KeepSettingsInScratchFolder()
{
    // Static, so the folder outlives every test and is removed at process exit.
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

int RunCoreTests(int argc, char** argv)
{
    // The application lives until RUN_ALL_TESTS returns, so every test can run Qt events.
    QCoreApplication app(argc, argv);
    KeepSettingsInScratchFolder();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

int RunCoreNetworkLabTests(int argc, char** argv)
{
    // When argv is empty, the lab check gets "test" as the program name.
    RequireNetworkLab(argc > 0 ? argv[0] : "test");
    return RunCoreTests(argc, argv);
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    constexpr int kRecheckMs = 5;  // done() may wait on something that is no Qt event
    QTimer wake;
    // The repeating timer wakes processEvents at least every 5 ms, so a blocking wait cannot keep
    // done() or the time limit from being checked.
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
    // The single-shot timer ends the loop after periodMs; any events that arrive meanwhile are
    // handled.
    QTimer::singleShot(periodMs, &loop, &QEventLoop::quit);
    loop.exec();
}
