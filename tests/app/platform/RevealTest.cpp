#include "platform/Reveal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// Neither the file manager nor anything that opens folders answers: the user is told so, with the
// path as the screen shows it, instead of a button that silently does nothing. When the folder
// opens, nothing is said.
TEST(RevealTest, SaysSoWhenNothingCanShowTheItem) {
    struct Case {
        bool folderOpens;
        QString shown;
        QString message;
    } cases[] = {
        {false, "~/logs/run.log", "No file manager is available to show ~/logs/run.log"},
        {false, "/home/al/logs/run.log", "No file manager is available to show /home/al/logs/run.log"},
        {true, "~/logs/run.log", ""},
    };
    for (const auto& c : cases) {
        QString told;
        bool opened = false;
        // No session bus answers here, or it has no file manager: either way the fallback runs.
        Reveal::showItem(
            "/home/al/logs/run.log", c.shown,
            [&](const QUrl& folder) {
                opened = true;
                EXPECT_EQ(folder, QUrl::fromLocalFile("/home/al/logs"));
                return c.folderOpens;
            },
            [&](const QString& message) { told = message; });
        QDeadlineTimer deadline(5000);
        while (!opened && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(opened) << "neither the file manager nor the fallback was asked";
        EXPECT_EQ(told, c.message);
    }
}

} // namespace
} // namespace kestrova::app
