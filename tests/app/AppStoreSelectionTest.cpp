// Selection changes through the application state: clicks made in one turn land in the order they
// were made, in the database and in the results shown.
#include "StoreFixture.h"

#include <thread>

namespace kestrova::app::test {
namespace {

class AppStoreSelectionTest : public StoreFixture {
protected:
    void SetUp() override {
        buildHome();
        boot();
        scanAndWait(Module::cleanup);
    }
    std::vector<Finding> stored(FindingCategory category) {
        return rows<Finding>("WHERE category = '" + std::string(rawValue(category)) + "'");
    }
};

TEST_F(AppStoreSelectionTest, ClicksOfOneTurnLandInTheOrderMade) {
    const auto category = FindingCategory::systemJunk;
    ASSERT_FALSE(findings(Module::cleanup, category).empty());
    for (int round = 0; round < 40; ++round) {
        const bool last = round % 2 == 0;
        // The database is busy with other work while the clicks come, so every change that was
        // started waits for it at once.
        Gate busy;
        std::thread other([&] { store->db()->write({}, [&](Connection&) { busy.wait(); }); });
        ASSERT_TRUE(waitFor([&] { return busy.reached(); }));
        // "Select all", "Deselect all", ... with the last click deciding.
        for (int click = 5; click >= 0; --click)
            store->setAll(Module::cleanup, category, click % 2 == 0 ? last : !last);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        busy.open();
        other.join();
        settle();
        // Locked findings are never ticked.
        for (const auto& finding : stored(category))
            ASSERT_EQ(finding.selected, last && !finding.locked) << "round " << round << " " << finding.path;
        for (const auto& finding : findings(Module::cleanup, category))
            ASSERT_EQ(finding.selected, last && !finding.locked) << "round " << round << " " << finding.path;
    }
}

TEST_F(AppStoreSelectionTest, ToggleAndTileChangesKeepTheirOrderToo) {
    const auto category = FindingCategory::systemJunk;
    auto shown = findings(Module::cleanup, category);
    ASSERT_FALSE(shown.empty());
    const auto target = shown.front();
    // A toggle from the shown (unticked) state, then a "Deselect all" in the same turn: the later
    // click wins in the results.
    store->toggle(Module::cleanup, target);
    store->setAll(Module::cleanup, category, false);
    settle();
    for (const auto& finding : findings(Module::cleanup, category))
        EXPECT_FALSE(finding.selected) << finding.path;
}

} // namespace
} // namespace kestrova::app::test
