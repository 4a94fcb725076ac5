// The window's rules: the sidebar's badges, the tray monitor's presence, the "Modules" menu.
#include "screens/window/WindowRules.h"

#include "app/SnapshotBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::app {
namespace {

using design::AppModule;
using Phase = ModuleRun::Phase;
using test::SnapshotBuilder;

// Only the results phase together with a ticked finding gives a badge. Each row changes one of the
// two conditions, and a null snapshot in the results phase counts as having nothing ticked.
TEST(WindowRulesTest, BadgeOnlyForResultsWithSomethingTicked) {
    // Both snapshots hold one finding of size 1 and differ only in the tick, so a different
    // outcome can come from nothing else.
    auto ticked = SnapshotBuilder().finding("a", 1, true).build();
    auto unticked = SnapshotBuilder().finding("a", 1, false).build();
    struct Case {
        Phase phase;
        std::shared_ptr<const SessionSnapshot> snapshot;
        bool badge;
    } cases[] = {
        {Phase::results, ticked, true},  {Phase::results, unticked, false}, {Phase::results, nullptr, false},
        {Phase::idle, ticked, false},    {Phase::scanning, ticked, false},  {Phase::manager, ticked, false},
        {Phase::running, ticked, false}, {Phase::done, ticked, false},
    };
    for (const auto& c : cases) {
        ModuleRun run;
        run.setPhase(c.phase);
        run.setSnapshot(c.snapshot);
        // The map has a single module, so the size of the result is a plain yes or no: 1 with a
        // badge, 0 without.
        std::map<AppModule, QPointer<ModuleRun>> runs{{AppModule::protection, &run}};
        EXPECT_EQ(WindowRules::badgeModules(runs).size(), c.badge ? 1u : 0u)
            << ModuleRun::phaseName(c.phase).toStdString();
    }
    // In sidebar order, whatever order the runs were made in; a gone run counts for nothing.
    ModuleRun heapwise, cleanup;
    for (auto* run : {&heapwise, &cleanup}) {
        run->setPhase(Phase::results);
        run->setSnapshot(ticked);
    }
    // A std::map sorts by its keys, so the order written here is lost before badgeModules sees it.
    // The null QPointer is what a destroyed run leaves behind, and it has to be skipped without
    // being dereferenced.
    std::map<AppModule, QPointer<ModuleRun>> runs{
        {AppModule::heapwise, &heapwise}, {AppModule::cleanup, &cleanup}, {AppModule::orbiscope, nullptr}};
    EXPECT_EQ(WindowRules::badgeModules(runs),
              (std::vector<AppModule>{AppModule::cleanup, AppModule::heapwise}));
}

TEST(WindowRulesTest, TrayMonitorRule) {
    // Headless wins over the stored choice: even a stored true gives false. Otherwise the stored
    // value decides, and an absent one counts as true.
    struct Case {
        bool headless;
        std::optional<bool> stored;
        bool inserted;
    } cases[] = {
        {false, std::nullopt, true}, {false, true, true}, {false, false, false},
        {true, std::nullopt, false}, {true, true, false}, {true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowRules::menuInserted(c.headless, c.stored), c.inserted)
            << c.headless << " " << (c.stored ? int(*c.stored) : -1);
}

TEST(WindowRulesTest, ModulesMenuInSidebarOrderWithDigitShortcuts) {
    auto items = WindowRules::modulesMenu();
    // The size is asserted, not just expected, because the indexing below would read past the end
    // of a shorter list. Positions count from 0 and digits from 1, so item 5 carries Ctrl+6 and
    // the ninth item Ctrl+9.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], (WindowRules::MenuItem{AppModule::omnisweep, "Omnisweep", "Ctrl+1"}));
    EXPECT_EQ(items[5], (WindowRules::MenuItem{AppModule::heapwise, "Heapwise", "Ctrl+6"}));
    EXPECT_EQ(items[8], (WindowRules::MenuItem{AppModule::myActivity, "My Activity", "Ctrl+9"}));
}

} // namespace
} // namespace kestrova::app
