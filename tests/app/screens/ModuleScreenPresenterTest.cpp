#include "screens/module/ModuleScreenPresenter.h"

#include "app/SnapshotBuilder.h"
#include "app/StoreFixture.h"

#include <gtest/gtest.h>

namespace kestrova::app::test {
namespace {

class ModuleScreenPresenterTest : public StoreFixture {
protected:
    void SetUp() override { makeStore(); }
};

// What a package manager removes cannot come back from the Trash, so the summary's Uninstall asks
// first whenever such an app is ticked, also under the Trash policy; with only AppImages and
// leftovers ticked it starts at once.
TEST_F(ModuleScreenPresenterTest, UninstallAsksFirstWhenAPackageManagerRemovesAnApp) {
    struct Case {
        const char* label;
        std::string tickedStore;
        std::string question;
    };
    const std::vector<Case> cases{
        {"an AppImage", "appimage", ""},
        {"a package", "package",
         "Move 1 apps and their files, and 1 leftover items (5 KB), to the Trash? Uninstall 1 apps through "
         "the "
         "package manager? They can't be restored from the Trash."},
        {"a Flatpak", "flatpak",
         "Move 1 apps and their files, and 1 leftover items (5 KB), to the Trash? Uninstall 1 apps through "
         "the "
         "package manager? They can't be restored from the Trash."},
    };
    for (const auto& c : cases) {
        SnapshotBuilder b;
        b.finding("tool", 3'000, true, FindingCategory::app)
            .finding("ticked", 2'000, true, FindingCategory::app)
            .finding("unticked", 9'000, false, FindingCategory::app)
            .finding("left", 5'000, true, FindingCategory::leftover);
        b.snapshot.findings[0].metadata = R"({"store":"appimage"})";
        b.snapshot.findings[1].metadata = R"({"store":")" + c.tickedStore + R"("})";
        b.snapshot.findings[2].metadata = R"({"store":"package"})";
        store->run(Module::applications)->setSnapshot(b.build());
        ModuleScreenPresenter presenter;
        presenter.setStore(store.get());
        presenter.setModule("applications");
        EXPECT_EQ(presenter.cleanQuestion({"app", "leftover"}).toStdString(), c.question) << c.label;
    }
}

// The running view through a run of two cache folders as the events reach the screen: the first
// folder is named while it goes (not "Starting…"), then listed as handled once, then the second
// one while it goes.
TEST_F(ModuleScreenPresenterTest, TheRunningViewNamesTheItemBeingRemoved) {
    auto* run = store->run(Module::cleanup);
    run->setPhase(ModuleRun::Phase::running);
    ModuleScreenPresenter presenter;
    presenter.setStore(store.get());
    presenter.setModule("cleanup");
    const std::string first = (home / ".cache/HugeApp").string(), second = (home / ".cache/Other").string();
    auto underWay = [](std::string path, int64_t freed, int64_t done) {
        CleanProgressEvent event{std::move(path), freed, done, 2};
        event.underWay = true;
        return event;
    };
    using Row = std::pair<std::string, std::string>; // name, status
    struct Step {
        const char* what;
        std::optional<CleanProgressEvent> event;
        std::string counts;
        std::vector<Row> rows;
    } steps[] = {
        {"nothing reported yet", std::nullopt, "Starting…", {}},
        {"the first folder goes",
         underWay(first, 0, 0),
         "0 of 2 · 0 bytes freed",
         {{"~/.cache/HugeApp", "running"}, {"1 more…", "pending"}}},
        {"the first folder is gone",
         CleanProgressEvent{first, 5000, 1, 2},
         "1 of 2 · 5 KB freed",
         {{"~/.cache/HugeApp", "done"}, {"1 more…", "pending"}}},
        {"the second folder goes",
         underWay(second, 5000, 1),
         "1 of 2 · 5 KB freed",
         {{"~/.cache/HugeApp", "done"}, {"~/.cache/Other", "running"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.event)
            run->showCleanProgress(*step.event);
        EXPECT_EQ(presenter.countsLine().toStdString(), step.counts);
        std::vector<Row> rows;
        for (const auto& row : presenter.progressRows())
            rows.emplace_back(row.toMap()["name"].toString().toStdString(),
                              row.toMap()["status"].toString().toStdString());
        EXPECT_EQ(rows, step.rows);
    }
}

} // namespace
} // namespace kestrova::app::test
