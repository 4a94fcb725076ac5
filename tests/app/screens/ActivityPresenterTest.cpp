#include "screens/activity/ActivityPresenter.h"

#include "app/StoreFixture.h"
#include "apps/AppInventory.h"
#include "cleanup/Format.h"
#include "cleanup/RunRecovery.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "platform/Trash.h"
#include "state/MonitorStore.h"

#include <cstdlib>
#include <fstream>

#include <QSignalSpy>

namespace kestrova::app::test {
namespace {

// The page over a state whose database holds stored runs (the sums themselves are the history
// model's, tested with it).
class ActivityPresenterTest : public StoreFixture {
protected:
    void SetUp() override { boot(); }

    struct Run {
        const char* startedAt;
        CleanupRun::Action action;
        CleanupRun::Status status;
        int64_t bytes;
        int64_t items;
        std::optional<std::string> logPath = "/logs/run.log";
    };
    // An uninstall's runs cover the application findings and carry a row for each item: the
    // given applications' AppImages, then `leftovers` folders of applications gone before.
    void record(const std::vector<Run>& runs, int apps = 0, int leftovers = 0) {
        store->db()->write({}, [&](Connection& c) {
            const FindingCategory appCategories[] = {FindingCategory::app, FindingCategory::leftover};
            for (const auto& run : runs) {
                const bool uninstall = run.action == CleanupRun::Action::uninstall;
                const auto categories = uninstall ? std::span<const FindingCategory>(appCategories)
                                                  : std::span<const FindingCategory>();
                CleanupRun row("session", categories, run.action, CleanupRun::Policy::trash);
                row.status = run.status;
                row.bytesFreed = run.bytes;
                row.itemsRemoved = run.items;
                row.logPath = run.logPath;
                row.startedAt = run.startedAt;
                c.insert(row);
                if (!uninstall)
                    continue;
                const std::string userHome = AppInventory::homeFolder();
                for (int i = 0; i < apps; ++i)
                    c.insert(CleanupLog(row.id, "app" + std::to_string(i),
                                        userHome + "/Applications/App" + std::to_string(i) + ".AppImage",
                                        CleanupLog::trashed, 0, true, std::nullopt));
                for (int i = 0; i < leftovers; ++i)
                    c.insert(CleanupLog(row.id, "leftover" + std::to_string(i),
                                        userHome + "/.config/gone" + std::to_string(i), CleanupLog::trashed,
                                        0, true, std::nullopt));
            }
        });
    }
    void loadAndWait(ActivityPresenter& presenter) {
        QSignalSpy loaded(&presenter, &ActivityPresenter::historyChanged);
        presenter.load();
        ASSERT_TRUE(waitFor([&] { return loaded.count() > 0 && presenter.loaded(); }));
    }
};

using A = CleanupRun::Action;
using S = CleanupRun::Status;

TEST_F(ActivityPresenterTest, LoadsOffTheMainThreadAndDescribesTheRows) {
    record({{"2026-03-05T09:00:00Z", A::clean, S::done, 1'000'000, 10},
            {"2026-03-06T09:00:00Z", A::uninstall, S::done, 0, 2}},
           2);
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    EXPECT_EQ(presenter.runs(), 0);
    EXPECT_FALSE(presenter.loaded()); // nothing is read before the page is shown
    loadAndWait(presenter);
    EXPECT_EQ(monitorStarts, 2); // boot, then the page: the loop starts once, whoever asks first
    EXPECT_EQ(presenter.runs(), 2);
    auto months = presenter.monthsValue();
    ASSERT_EQ(months.size(), 1);
    EXPECT_EQ(months[0].toMap()["id"], "2026-03");
    EXPECT_EQ(months[0].toMap()["runs"], "2 runs");
    EXPECT_EQ(months[0].toMap()["items"], "12 items");
    EXPECT_EQ(months[0].toMap()["bytes"], QString::fromStdString(Format::bytes(1'000'000)));
    QStringList symbols, captions, values;
    for (const auto& tile : presenter.tilesValue()) {
        symbols << tile.toMap()["symbol"].toString();
        captions << tile.toMap()["caption"].toString();
        values << tile.toMap()["value"].toString();
    }
    EXPECT_EQ(symbols,
              (QStringList{"trash.fill", "doc.on.doc", "app.badge.checkmark", "wrench.adjustable", "clock"}));
    EXPECT_EQ(captions, (QStringList{"freed in total", "items removed", "apps uninstalled", "tasks run",
                                     "saved, roughly"}));
    EXPECT_EQ(values,
              (QStringList{QString::fromStdString(Format::bytes(1'000'000)), "12", "2", "0", "4 min"}));

    // A run that ends while the page stays on screen shows on its next visit, not before.
    record({{"2026-04-01T09:00:00Z", A::clean, S::done, 5, 1}});
    settle();
    EXPECT_EQ(presenter.runs(), 2);
    loadAndWait(presenter);
    EXPECT_EQ(presenter.runs(), 3);
    EXPECT_EQ(presenter.monthsValue()[0].toMap()["id"], "2026-04");
}

// The tiles count the applications that went, not the items of their runs: a run of one leftover
// uninstalled nothing, and saved the three seconds of one item.
TEST_F(ActivityPresenterTest, ALeftoverIsNoUninstalledApp) {
    record({{"2026-03-06T09:00:00Z", A::uninstall, S::done, 4'096, 1}}, 0, 1);
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    loadAndWait(presenter);
    QStringList values;
    for (const auto& tile : presenter.tilesValue())
        values << tile.toMap()["value"].toString();
    EXPECT_EQ(values, (QStringList{QString::fromStdString(Format::bytes(4'096)), "1", "0", "0", "0 min"}));
}

TEST_F(ActivityPresenterTest, WithoutADatabaseNothingIsReadOrStarted) {
    AppStore unbooted(environment());
    ActivityPresenter presenter;
    presenter.setStore(&unbooted);
    presenter.load();
    settle();
    EXPECT_FALSE(presenter.loaded());
    EXPECT_EQ(presenter.runs(), 0);
    EXPECT_EQ(monitorStarts, 1); // the booted store's only
}

TEST_F(ActivityPresenterTest, HealthHeaderBeforeTheFirstSample) {
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    EXPECT_EQ(presenter.healthScore(), "unknown");
    EXPECT_EQ(presenter.healthText(), QString::fromUtf8("System health \u00b7 0"));
}

TEST_F(ActivityPresenterTest, TheTrashIsMeasuredOnLoadAndEmptiedThroughTheMonitor) {
    buildHome();
    // The home Trash of this test (HOME points at the test's own folder).
    const std::filesystem::path trash = Trash::homeTrashLocation();
    std::filesystem::create_directories(trash / "files");
    std::filesystem::create_directories(trash / "info");
    std::ofstream(trash / "files/big.bin") << std::string(5000, 'x');
    std::ofstream(trash / "info/big.bin.trashinfo") << "[Trash Info]\n";
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    auto* monitors = store->monitors();
    presenter.load();
    ASSERT_TRUE(waitFor([&] { return monitors->trashBytes() > 0; }));
    monitors->emptyTrash();
    ASSERT_TRUE(waitFor([&] { return !monitors->emptyingTrash() && monitors->trashBytes() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(trash / "files/big.bin"));
    EXPECT_FALSE(std::filesystem::exists(trash / "info/big.bin.trashinfo"));
}

// The program was killed during a run; the next start sets that run right before it hands the
// database out, which for a removal of many files takes minutes. My Activity shown meanwhile (the
// window then says what the start is doing) shows the stored runs, the one set right among them,
// once the start is done, without being shown again.
class ActivityAfterRecoveryTest : public StoreFixture {
protected:
    // The database where a user's is, in this test's folder.
    void SetUp() override {
        if (const char* before = std::getenv("XDG_DATA_HOME"))
            dataHome = before;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        StoreFixture::TearDown();
        if (dataHome)
            setenv("XDG_DATA_HOME", dataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::optional<std::string> dataHome;
};

TEST_F(ActivityAfterRecoveryTest, MyActivityShownWhileTheStartSetsAKilledRunRightShowsTheRunsOnceItIsDone) {
    {
        auto db = AppDatabase::onDisk();
        db->write({}, [](Connection& c) {
            for (const char* startedAt : {"2026-03-05T09:00:00Z", "2026-03-06T09:00:00Z"}) {
                CleanupRun done("session", {}, CleanupRun::Action::clean, CleanupRun::Policy::delete_);
                done.status = CleanupRun::Status::done;
                done.itemsRemoved = 3;
                done.bytesFreed = 3000;
                done.logPath = "/logs/run.log";
                done.startedAt = startedAt;
                c.insert(done);
            }
            // The killed one: still "running", its process gone.
            CleanupRun killed("session", {}, CleanupRun::Action::clean, CleanupRun::Policy::delete_);
            killed.startedAt = "2026-03-07T09:00:00Z";
            killed.owner = "999999999 1";
            c.insert(killed);
        });
    }
    openDatabase = [](bool) { return AppDatabase::onDisk(); };
    Gate recovery;
    auto env = environment();
    env.recoverRuns = [&recovery](AppDatabase& db, const std::filesystem::path& logFolder,
                                  std::stop_token stop) {
        recovery.wait();
        return RunRecovery::afterCrash(db, logFolder, stop);
    };
    store = std::make_unique<AppStore>(std::move(env));
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    store->boot();
    ASSERT_TRUE(waitFor([&] { return recovery.reached(); }));
    presenter.load();
    // A recovery that takes long is said in the window.
    ASSERT_TRUE(waitFor([&] { return store->startupWait() == AppStore::StartupWait::recovering; }));
    EXPECT_EQ(store->startupTitle(), AppStore::recoveringTitle);
    EXPECT_EQ(store->startupText(), AppStore::recoveringText);
    EXPECT_FALSE(store->db());
    EXPECT_EQ(presenter.runs(), 0);

    recovery.open();
    // The start's own monitor loop comes after its recovery step, which may end after the page read.
    ASSERT_TRUE(waitFor([&] { return presenter.loaded() && presenter.runs() == 3 && monitorStarts == 2; }))
        << presenter.runs() << " runs, monitors started " << monitorStarts << " times";
    EXPECT_EQ(store->startupWait(), AppStore::StartupWait::none);
    const auto months = presenter.monthsValue();
    ASSERT_EQ(months.size(), 1);
    EXPECT_EQ(months[0].toMap()["runs"], "3 runs");
    EXPECT_EQ(months[0].toMap()["items"], "6 items");
}

} // namespace
} // namespace kestrova::app::test
