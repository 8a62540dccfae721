/*
 * Both entry points end in RunQtTests, which builds the QApplication and calls
 * KeepSettingsInScratchFolder before GoogleTest parses and strips its own flags from argv.
 */
#include "tests/support/TestMain.h"

#include "sim/LabGuard.h"
#include "tests/support/CoreTestMain.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int RunQtTests(int argc, char** argv)
{
    // The final 0 leaves alone a platform that the environment already names.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    KeepSettingsInScratchFolder();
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
