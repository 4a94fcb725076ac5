// The main of the Qt-side test programs (app, design): the home is isolated first, then a
// QGuiApplication exists for the whole run, so queued calls, timers and QSignalSpy work. Tests that
// wait for a job spin this application's event loop rather than sleeping. They draw nothing, so
// they run on the offscreen platform unless told otherwise.
#include "support/IsolatedHome.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    kestrova::test::isolateHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
