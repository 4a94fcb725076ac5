// An AppStore over an in-memory database and a fixture home: every scanner and service looks only
// at folders of the test's own temporary tree, the helper is a stand-in, and the test waits for
// jobs by spinning the event loop.
#pragma once

#include "app/FixtureEnvironment.h"
#include "files/SafetyRules.h"
#include "protection/MockDefinitionsClient.h"
#include "state/AppStore.h"
#include "state/JobPool.h"
#include "state/UserDefaults.h"
#include "support/TempDir.h"
#include "support/XmlPlist.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::app::test {

using kestrova::test::TempDir;
using Module = design::AppModule;

// Holds a job at a chosen point until the test lets it go: a factory that waits here stands for a
// scanner or service that is still working when the test presses Stop.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        opened_.wait(lock, [&] { return open_; });
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool reached_ = false;
    bool open_ = false;
};

class StoreFixture : public testing::Test {
protected:
    TempDir dir{"store"};
    std::filesystem::path home = dir.mkdir("home");
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<StandInHelper> helper = std::make_shared<StandInHelper>();
    std::optional<std::string> e2eHome = home.string();
    std::function<std::shared_ptr<AppDatabase>(bool)> openDatabase = [](bool) {
        return AppDatabase::inMemory();
    };
    std::unique_ptr<AppStore> store;
    int monitorStarts = 0;
    // False: the Trash has no room for anything, as on a full disk.
    bool trashRoom = true;

    AppEnvironment environment() {
        AppEnvironment env;
        env.openDatabase = [this](bool inMemory) { return openDatabase(inMemory); };
        env.definitions = [](std::shared_ptr<AppDatabase> db, bool) {
            return std::make_shared<DefinitionsService>(db, std::make_shared<MockDefinitionsClient>(),
                                                        std::string("mock://definitions"));
        };
        env.helper = helper;
        env.defaults = &defaults;
        env.home = home;
        env.logFolder = dir / "logs";
        env.e2eHome = [this] { return e2eHome; };
        env.startMonitors = [this](AppStore&) { ++monitorStarts; };
        fillFixtureFactories(env, home);
        env.trashHasRoom = [this, onDisk = env.trashHasRoom](const std::vector<std::string>& paths) {
            return trashRoom && onDisk(paths);
        };
        return env;
    }

    void makeStore() { store = std::make_unique<AppStore>(environment()); }

    void TearDown() override {
        // Jobs of this test end before its folders go.
        settle();
        store.reset();
        settle();
    }

    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(limit).count()));
    }
    static void settle() {
        // Two idle checks in a row: a posted call may start one more job.
        waitFor([] { return JobPool::shared().idle(); });
        QCoreApplication::processEvents();
        waitFor([] { return JobPool::shared().idle(); });
    }

    void boot() {
        if (!store)
            makeStore();
        store->boot();
        ASSERT_TRUE(waitFor([&] { return store->db() != nullptr || store->bootError(); }));
        settle();
    }

    ModuleRun::Phase phase(Module module) { return store->run(module)->phase(); }

    // Scans and waits for the scan to end, whichever way.
    void scanAndWait(Module module) {
        store->scan(module);
        ASSERT_TRUE(waitFor([&] { return phase(module) != ModuleRun::Phase::scanning; }));
        settle();
    }
    void cleanAndWait(Module module, std::vector<FindingCategory> categories) {
        store->clean(module, std::move(categories));
        ASSERT_TRUE(waitFor([&] { return phase(module) != ModuleRun::Phase::running; }));
        settle();
    }

    std::vector<Finding> findings(Module module, std::optional<FindingCategory> category = std::nullopt) {
        std::vector<Finding> list;
        if (auto snapshot = store->run(module)->snapshot())
            for (const auto& finding : snapshot->findings)
                if (!category || finding.category == *category)
                    list.push_back(finding);
        return list;
    }

    std::optional<Finding> found(Module module, const std::string& path) {
        for (const auto& finding : findings(module))
            if (finding.path == path)
                return finding;
        return std::nullopt;
    }

    template <class R> std::vector<R> rows(const std::string& clause = {}) {
        return store->db()->read([&](Connection& c) { return c.fetchAll<R>(clause); });
    }

    // A home with something for every module to find.
    void buildHome() { buildFixtureHome(dir, "home"); }
};

} // namespace kestrova::app::test
