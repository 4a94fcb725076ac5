#include "screens/activity/ActivityPresenter.h"

#include "app/StoreFixture.h"
#include "cleanup/Format.h"
#include "models/CleanupRun.h"
#include "platform/Trash.h"
#include "state/MonitorStore.h"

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
            {"2026-03-06T09:00:00Z", A::uninstall, S::done, 0, 2}});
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

} // namespace
} // namespace kestrova::app::test
