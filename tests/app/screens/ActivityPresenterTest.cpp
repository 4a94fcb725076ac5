#include "screens/activity/ActivityPresenter.h"

#include "app/StoreFixture.h"
#include "cleanup/Format.h"
#include "models/CleanupRun.h"
#include "platform/Trash.h"

#include <fstream>

#include <QSignalSpy>

namespace kestrova::app::test {
namespace {

using Totals = ActivityPresenter::Totals;
using MonthRow = ActivityPresenter::MonthRow;

TEST(ActivityMinutes, CountsItemsAppsAndTasks) {
    struct Case {
        Totals totals;
        const char* text;
    } cases[] = {
        {{}, "0 min"},
        {{0, 19, 0, 0, 1}, "0 min"},
        {{0, 1199, 0, 0, 1}, "59 min"},
        {{0, 1200, 0, 0, 1}, "1 h 0 min"},
        {{0, 100, 30, 15, 1}, "1 h 20 min"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivityPresenter::minutes(c.totals), c.text);
}

// The history read from a database of stored runs.
class ActivityHistoryTest : public StoreFixture {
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
    void record(const std::vector<Run>& runs) {
        store->db()->write({}, [&](Connection& c) {
            for (const auto& run : runs) {
                CleanupRun row("session", {}, run.action, CleanupRun::Policy::trash);
                row.status = run.status;
                row.bytesFreed = run.bytes;
                row.itemsRemoved = run.items;
                row.logPath = run.logPath;
                row.startedAt = run.startedAt;
                c.insert(row);
            }
        });
    }
    ActivityPresenter::History history() {
        return ActivityPresenter::aggregate(ActivityPresenter::fetch(*store->db()));
    }
};

using A = CleanupRun::Action;
using S = CleanupRun::Status;

TEST_F(ActivityHistoryTest, OnlyFinishedLoggedRunsCount) {
    record({{"2026-03-02T10:00:00Z", A::clean, S::running, 500, 5},
            {"2026-03-02T11:00:00Z", A::clean, S::failed, 500, 5},
            {"2026-03-02T12:00:00Z", A::clean, S::done, 500, 5, std::nullopt}});
    EXPECT_EQ(history().totals, Totals{});
    EXPECT_TRUE(history().months.empty());
}

TEST_F(ActivityHistoryTest, MonthsTotalsAndEveryKindOfRun) {
    record({
        // A merged run that cleaned files and uninstalled two applications: its parts carry no log
        // path and their items are already in the umbrella row.
        {"2026-03-05T09:00:00Z", A::clean, S::done, 1'000'000, 12},
        {"2026-03-05T09:00:01Z", A::uninstall, S::done, 0, 2, std::nullopt},
        // A maintenance run of three tasks, cancelled half-way.
        {"2026-03-20T08:00:00Z", A::clean, S::cancelled, 0, 3},
        {"2026-03-20T08:00:01Z", A::run, S::cancelled, 0, 3, std::nullopt},
        // 23:30 UTC on 31 January belongs to January whatever the local zone.
        {"2026-01-31T23:30:00Z", A::clean, S::partial, 2'000, 1},
        {"2025-12-01T00:00:00Z", A::clean, S::done, 5, 1},
        // A failed part adds nothing.
        {"2026-01-31T23:30:01Z", A::uninstall, S::failed, 0, 4, std::nullopt},
    });
    auto h = history();
    EXPECT_EQ(h.totals, (Totals{1'002'005, 17, 2, 3, 4}));
    EXPECT_EQ(h.months, (std::vector<MonthRow>{
                            {"2026-03", 1'000'000, 15, 2}, {"2026-01", 2'000, 1, 1}, {"2025-12", 5, 1, 1}}));
    // 17 items: 0 min, 2 apps: 4 min, 3 tasks: 3 min.
    EXPECT_EQ(ActivityPresenter::minutes(h.totals), "7 min");
}

TEST_F(ActivityHistoryTest, RowsOfOldBuildsWithTheirOwnLogCountOnce) {
    // An uninstall stored with a log path of its own counts as a run and its items as apps.
    record({{"2026-02-01T00:00:00Z", A::uninstall, S::done, 0, 2}});
    EXPECT_EQ(history().totals, (Totals{0, 2, 2, 0, 1}));
}

TEST_F(ActivityHistoryTest, PresenterLoadsOffTheMainThreadAndDescribesTheRows) {
    record({{"2026-03-05T09:00:00Z", A::clean, S::done, 1'000'000, 10},
            {"2026-03-06T09:00:00Z", A::uninstall, S::done, 0, 2}});
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    EXPECT_EQ(presenter.runs(), 0);
    QSignalSpy loaded(&presenter, &ActivityPresenter::historyChanged);
    presenter.load();
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    EXPECT_EQ(monitorStarts, 2); // boot, then the page: the loop starts once, whoever asks first
    EXPECT_EQ(presenter.runs(), 2);
    auto months = presenter.monthsValue();
    ASSERT_EQ(months.size(), 1);
    EXPECT_EQ(months[0].toMap()["runs"], "2 runs");
    EXPECT_EQ(months[0].toMap()["items"], "12 items");
    EXPECT_EQ(months[0].toMap()["bytes"], QString::fromStdString(Format::bytes(1'000'000)));
    QStringList captions, values;
    for (const auto& tile : presenter.tilesValue()) {
        captions << tile.toMap()["caption"].toString();
        values << tile.toMap()["value"].toString();
    }
    EXPECT_EQ(captions, (QStringList{"freed in total", "items removed", "apps uninstalled", "tasks run",
                                     "saved, roughly"}));
    EXPECT_EQ(values.mid(1), (QStringList{"12", "2", "0", "4 min"}));
}

TEST_F(ActivityHistoryTest, HealthHeaderBeforeTheFirstSample) {
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    EXPECT_EQ(presenter.healthScore(), "unknown");
    EXPECT_EQ(presenter.healthText(), QString::fromUtf8("Mac health \u00b7 0"));
}

TEST_F(ActivityHistoryTest, EmptyingTheTrashDeletesItAndMeasuresAgain) {
    buildHome();
    // The home Trash of this test (HOME points at the test's own folder).
    const std::filesystem::path trash = Trash::homeTrashLocation();
    std::filesystem::create_directories(trash / "files");
    std::filesystem::create_directories(trash / "info");
    std::ofstream(trash / "files/big.bin") << std::string(5000, 'x');
    std::ofstream(trash / "info/big.bin.trashinfo") << "[Trash Info]\n";
    ActivityPresenter presenter;
    presenter.setStore(store.get());
    QSignalSpy measured(&presenter, &ActivityPresenter::trashChanged);
    presenter.load();
    ASSERT_TRUE(waitFor([&] { return presenter.trashBytes() > 0; }));
    presenter.emptyTrash();
    ASSERT_TRUE(waitFor([&] { return !presenter.emptying() && presenter.trashBytes() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(trash / "files/big.bin"));
    EXPECT_FALSE(std::filesystem::exists(trash / "info/big.bin.trashinfo"));
}

} // namespace
} // namespace kestrova::app::test
