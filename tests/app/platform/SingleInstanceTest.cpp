#include "platform/SingleInstance.h"

#include "database/AppDatabase.h"
#include "platform/ProgramEnd.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace kestrova::app {
namespace {

// A session bus of the test's own (dbus-daemon), so no program of the user's answers, and two
// connections to it: one for the program that started first, one for the later start.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon did not start";
        ASSERT_TRUE(daemon.waitForReadyRead(5000)) << "dbus-daemon gave no address";
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        const QString test =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        firstBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, test + "-first"));
        laterBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, test + "-later"));
        ASSERT_TRUE(firstBus->isConnected());
        ASSERT_TRUE(laterBus->isConnected());
    }
    void TearDown() override {
        const QString first = firstBus ? firstBus->name() : QString(), later = laterBus->name();
        firstBus.reset();
        laterBus.reset();
        if (!first.isEmpty())
            QDBusConnection::disconnectFromBus(first);
        QDBusConnection::disconnectFromBus(later);
        daemon.kill();
        daemon.waitForFinished();
    }

    // The later start's hand-over, made off this thread: the first program answers on it.
    bool handOver(const QString& laterFolder, const QString& token) {
        auto asked = std::async(std::launch::async,
                                [&] { return SingleInstance::handOver(*laterBus, laterFolder, token); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            SingleInstance::answerWithinMs + 5000));
        return asked.get();
    }

    QProcess daemon;
    std::unique_ptr<QDBusConnection> firstBus, laterBus;
    const QString folder = QStringLiteral("/home/al/.local/share/Kestrova");
    const QString name = QStringLiteral("com.vellorquadin.quorvanel");
};

// A later start over the same database folder has the first program show its window (with the
// start's activation token) and ends; one over another home (an end-to-end run, a test) runs on
// its own; with no program holding the name, or one that quit, the later start takes it.
TEST_F(SingleInstanceTest, ALaterStartHandsOverToTheFirstProgramOverTheSameFolder) {
    struct Case {
        const char* name;
        bool firstRuns;
        QString laterFolder;
        bool handedOver;
    } cases[] = {
        {"the same folder", true, folder, true},
        {"the same folder, spelled with a trailing separator", true, folder + "/", true},
        {"another home's folder", true, QStringLiteral("/tmp/e2e-home/.local/share/Kestrova"), false},
        {"no first program", false, folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<SingleInstance>(*firstBus, folder);
        QSignalSpy shown(first.get(), &SingleInstance::showRequested);
        if (c.firstRuns) {
            ASSERT_TRUE(first->claim());
        }
        qunsetenv("XDG_ACTIVATION_TOKEN");

        EXPECT_EQ(handOver(c.laterFolder, QStringLiteral("token-1")), c.handedOver);
        EXPECT_EQ(shown.count(), c.handedOver ? 1 : 0);
        EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), c.handedOver ? "token-1" : "");
        SingleInstance later(*laterBus, c.laterFolder);
        // The name stays the first program's as long as it runs.
        EXPECT_EQ(later.claim(), !c.firstRuns);
        // A program that quits leaves the name to the next start, first thing.
        first->release();
        first.reset();
        if (c.firstRuns) {
            EXPECT_TRUE(later.claim());
        }
        laterBus->unregisterService(name);
        laterBus->unregisterObject(QString::fromLatin1(SingleInstance::objectPath));
    }
}

// A program that quits gives the name up first and says, until its process ends, that the program
// over its folder is finishing its close: a start meanwhile takes the name (a further start then
// shows its window) and knows what it waits for. A start over another home does not take it for
// its own; a start with no program closing finds none.
TEST_F(SingleInstanceTest, AQuittingProgramSaysSoUntilItEnds) {
    auto first = std::make_unique<SingleInstance>(*firstBus, folder);
    ASSERT_TRUE(first->claim());
    EXPECT_FALSE(SingleInstance::closing(*laterBus, folder));
    first->release();
    EXPECT_TRUE(SingleInstance::closing(*laterBus, folder));
    EXPECT_TRUE(SingleInstance::closing(*laterBus, folder + "/"));
    EXPECT_FALSE(SingleInstance::closing(*laterBus, QStringLiteral("/tmp/e2e-home/.local/share/Kestrova")));
    SingleInstance later(*laterBus, folder);
    EXPECT_TRUE(later.claim());
    // Its process ends, and its connection with it.
    first.reset();
    const QString firstName = firstBus->name();
    firstBus.reset();
    QDBusConnection::disconnectFromBus(firstName);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SingleInstance::closing(*laterBus, folder); }, 60000));
}

// The end of a program over the database folder, step by step as the program ends: it leaves (the
// closing name), the end lets go of the folder once the database is closed, and only then does its
// connection close, as the process ends. At every step a later start of this session that
// finds the folder held also finds the closing name: it never takes this program for one open in
// another session, however long the steps take (the last writes and the close of the database take
// seconds on btrfs).
TEST_F(SingleInstanceTest, AQuittingProgramSaysItIsClosingAsLongAsItHoldsTheFolder) {
    kestrova::test::TempDir home("ending");
    const std::string dataHome = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    const QString databaseFolder = QString::fromStdString(AppDatabase::folder().string());
    // What the later start finds: the folder held (another open description's flock is refused, as
    // another process's is), and whether the program says it is closing.
    struct Seen {
        bool held, closing;
    };
    auto look = [&] {
        // The name first: a program that drops it after the folder is let go never shows as held
        // without it, however the two looks fall.
        const bool closing = SingleInstance::closing(*laterBus, databaseFolder);
        const int fd =
            ::open((AppDatabase::folder() / AppDatabase::lockFileName).c_str(), O_RDWR | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        return Seen{held, closing};
    };
    std::vector<std::pair<std::string, Seen>> seen;

    auto first = std::make_unique<SingleInstance>(*firstBus, databaseFolder);
    ASSERT_TRUE(first->claim());
    auto db = AppDatabase::onDisk();
    // Running, it holds the folder and the program's own name, which a later start hands over to.
    const Seen running = look();
    EXPECT_TRUE(running.held);
    EXPECT_FALSE(running.closing);
    first->release();
    seen.emplace_back("left", look());
    // The end comes while its database is still open (a job that still holds it): never while two
    // programs could write it at once, the folder goes with the database's close.
    letGoOfTheFolder();
    EXPECT_TRUE(look().held) << "let go of the folder with the database open";
    seen.emplace_back("the end came, the database still open", look());
    db.reset();
    seen.emplace_back("the database closed", look());
    EXPECT_FALSE(seen.back().second.held) << "the folder outlives its database";
    first.reset();
    const QString firstName = firstBus->name();
    firstBus.reset();
    QDBusConnection::disconnectFromBus(firstName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SingleInstance::closing(*laterBus, databaseFolder); }, 60000));
    seen.emplace_back("its connection closed", look());

    for (const auto& [step, at] : seen)
        EXPECT_TRUE(!at.held || at.closing) << step << ": the folder held and no closing name";
    EXPECT_TRUE(seen.front().second.held && seen.front().second.closing);
    EXPECT_FALSE(seen.back().second.held) << "the folder outlives the program";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
}

// No session bus (a login without one): nothing is claimed or handed over, and the start goes on.
TEST_F(SingleInstanceTest, WithoutASessionBusTheStartGoesOn) {
    SingleInstance alone(QDBusConnection(QStringLiteral("no bus")), folder);
    EXPECT_FALSE(alone.claim());
    EXPECT_FALSE(SingleInstance::handOver(QDBusConnection(QStringLiteral("no bus")), folder, QString()));
}

} // namespace
} // namespace kestrova::app
