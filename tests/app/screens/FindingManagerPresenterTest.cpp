/*
 * Runs the manager's presenter over a store and checks the rows, panes, texts and previews it
 * offers the page. A test usually puts a snapshot on a module's run, sets the category there if it
 * matters, opens the presenter on that module and reads it once its digest is applied. The digest
 * is worked out asynchronously, so a change to search, sort, entry, category, snapshot or policy
 * is followed by a wait before the rows are read. The run and the presenter share the category: a
 * change on either side has to reach the other.
 */
#include "screens/manager/FindingManagerPresenter.h"
#include "screens/module/RunViews.h"

#include "app/SnapshotBuilder.h"
#include "app/StoreFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::app::test {
namespace {

class FindingManagerPresenterTest : public StoreFixture {
protected:
    void SetUp() override { makeStore(); }

    // The presenter was handed a plain pointer to the store, so it goes before the fixture's own
    // teardown.
    void TearDown() override {
        presenter.reset();
        StoreFixture::TearDown();
    }

    ModuleRun* cleanupRun() { return store->run(Module::cleanup); }

    // A presenter over a module's run (the cleanup run's unless named), with its first digest applied.
    void open(const char* module = "cleanup") {
        // A second call replaces the presenter of the first. What the run should already hold on
        // opening, its snapshot and category, has to be set before this.
        presenter = std::make_unique<FindingManagerPresenter>();
        presenter->setStore(store.get());
        presenter->setModule(module);
        settleDigest();
    }

    // Waits until no digest is pending; reading earlier could show the rows of the request before.
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    void settleDigest() {
        ASSERT_TRUE(waitFor([&] { return !presenter->busy(); }));
    }

    // The names in row order with a space between, read through the model as a view would; no rows
    // give an empty string. Comparing it checks the order as well as the content.
    std::string listed() {
        std::string out;
        auto* items = presenter->items();
        for (int row = 0; row < items->rowCount(); ++row)
            out += (out.empty() ? "" : " ") +
                   items->data(items->index(row), ManagerItemsModel::NameRole).toString().toStdString();
        return out;
    }

    // System junk in two groups, and one trash finding outside them. Ticked are b (200) and t
    // (10), one in each category, so a sum over the wrong findings shows. The order matters: tests
    // reach a as findings[0] and b as findings[1]. Each call returns a new builder that a test may
    // change before building.
    static SnapshotBuilder junk() {
        SnapshotBuilder b;
        b.group("caches", FindingCategory::systemJunk, 600, 3)
            .group("logs", FindingCategory::systemJunk, 50, 1);
        b.finding("a", 300, false, FindingCategory::systemJunk, "caches")
            .finding("b", 200, true, FindingCategory::systemJunk, "caches")
            .finding("c", 100, false, FindingCategory::systemJunk, "caches")
            .finding("log", 50, false, FindingCategory::systemJunk, "logs")
            .finding("t", 10, true, FindingCategory::trash);
        return b;
    }

    // A presenter over Heapwise's duplicates: one of a pair of 1 KB copies ticked.
    void openDuplicates() {
        SnapshotBuilder b;
        b.group("report", FindingCategory::duplicate)
            .finding("copy1", 1'000, true, FindingCategory::duplicate, "report")
            .finding("copy2", 1'000, false, FindingCategory::duplicate, "report");
        ModuleRun* heapwise = store->run(Module::heapwise);
        heapwise->setSnapshot(b.build());
        heapwise->setManagerCategory(FindingCategory::duplicate);
        open("heapwise");
    }

    // Null until a test calls open().
    std::unique_ptr<FindingManagerPresenter> presenter;
};

TEST_F(FindingManagerPresenterTest, OpensOnTheRunsCategoryAndDerivesThePanes) {
    cleanupRun()->setSnapshot(junk().build());
    cleanupRun()->setManagerCategory(FindingCategory::systemJunk);
    open();
    EXPECT_EQ(presenter->title(), "Cleanup Manager");
    EXPECT_EQ(presenter->actionTitle(), "Clean Up");
    // The first group is current on opening, so log, which is in the second one, isn't listed.
    EXPECT_EQ(listed(), "a b c");
    // Only b counts. The ticked t is in the trash category, which isn't on screen.
    EXPECT_EQ(presenter->summary(), "1 items \u00b7 200 bytes selected");
    EXPECT_TRUE(presenter->actionEnabled());
    EXPECT_EQ(presenter->confirmText(), "Move 1 items (200 bytes) to the Trash?");
    ASSERT_EQ(presenter->paneRows().size(), 2);
    EXPECT_EQ(presenter->paneRows()[0].toMap()["selected"], true);
    // value(0) gives an empty QVariant where there is no such row, so the checks below fail
    // instead of reading past the list's end.
    const auto first = presenter->categoryRows().value(0).toMap();
    EXPECT_EQ(first["label"], "System Junk");
    EXPECT_EQ(first["selected"], true);
    EXPECT_FALSE(presenter->banner().isEmpty());
}

// The action button and the question's button say what the run does to the category on screen.
TEST_F(FindingManagerPresenterTest, TheActionTitleFollowsTheCategory) {
    // One ticked finding in each of two categories of the same module, so the title can differ
    // only by the category shown.
    SnapshotBuilder b;
    b.finding("flush", 0, true, FindingCategory::maintenanceTask)
        .finding("entry", 10, true, FindingCategory::loginItem);
    ModuleRun* performance = store->run(Module::performance);
    performance->setSnapshot(b.build());
    performance->setManagerCategory(FindingCategory::maintenanceTask);
    open("performance");
    EXPECT_EQ(presenter->confirmText(), "Run 1 task now?");
    EXPECT_EQ(presenter->actionTitle(), "Run");
    presenter->chooseCategory("login_item");
    settleDigest();
    EXPECT_EQ(presenter->actionTitle(), "Remove");
}

// Where the Trash has no room for the ticked items, the question is the delete policy's with why
// beneath it; the setting stays as it was, and with room again the Trash's own question is back.
TEST_F(FindingManagerPresenterTest, WhereTheTrashHasNoRoomTheRemovalAskedDeletes) {
    openDuplicates();
    // Flipped after the digest was applied, with no wait before the question: the room in the
    // Trash is looked at when confirmAsk is called.
    trashRoom = false;
    const auto asked = presenter->confirmAsk();
    EXPECT_EQ(asked["question"].toString(), "Delete 1 items (1 KB) permanently?");
    EXPECT_EQ(asked["detail"].toString().toStdString(), RunViews::trashFullDetail);
    EXPECT_TRUE(asked["forGood"].toBool());

    trashRoom = true;
    const auto withRoom = presenter->confirmAsk();
    EXPECT_EQ(withRoom["question"].toString(), "Move 1 items (1 KB) to the Trash?");
    EXPECT_FALSE(withRoom["forGood"].toBool());

    EXPECT_EQ(store->cleanupPolicy(), CleanupRun::Policy::trash);
}

// The removal policy changed in the settings window while the manager is open: the banner and the
// question say what the run will now do, before anything else changes.
TEST_F(FindingManagerPresenterTest, APolicyChangeReachesTheBannerAndTheQuestion) {
    openDuplicates();
    EXPECT_EQ(presenter->confirmText(), "Move 1 items (1 KB) to the Trash?");
    EXPECT_TRUE(presenter->banner()["body"].toString().endsWith("Removed copies go to the Trash."));

    // Only the stored setting is written and nothing is called on the presenter, so it has to
    // notice the change by itself.
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    settleDigest();
    EXPECT_EQ(presenter->confirmText(), "Delete 1 items (1 KB) permanently?");
    EXPECT_TRUE(presenter->confirmDeletes());
    EXPECT_FALSE(presenter->banner()["body"].toString().contains("go to the Trash"));
}

TEST_F(FindingManagerPresenterTest, CategoryChangesResetTheChoiceButKeepSearchAndSort) {
    cleanupRun()->setSnapshot(junk().build());
    // The run was given no category here, and the manager shows system junk.
    open();
    presenter->chooseEntry("logs");
    // Of all the junk names only log contains an "o".
    presenter->setSearch("o");
    presenter->setSortKey("Name");
    presenter->setAscending(true);
    settleDigest();
    EXPECT_EQ(listed(), "log");

    presenter->chooseCategory("trash");
    settleDigest();
    EXPECT_EQ(presenter->category(), "trash");
    EXPECT_EQ(cleanupRun()->managerCategory(), FindingCategory::trash);
    EXPECT_EQ(presenter->search(), "o");
    EXPECT_EQ(presenter->sortKey(), "Name");
    EXPECT_TRUE(presenter->ascending());
    // The name t doesn't contain the searched "o", yet it counts: the search narrows the rows, not
    // what the run would remove. What is in the Trash already is deleted for good, though the
    // policy is to move items there.
    EXPECT_EQ(presenter->confirmText(), "Delete 1 items (10 bytes) permanently?");

    // Back to junk: the first group is current again, still by name.
    presenter->setSearch("");
    // This time the category changes on the run, not through the presenter, which has to follow.
    // The group "logs" chosen earlier must not come back with it.
    cleanupRun()->setManagerCategory(FindingCategory::systemJunk);
    settleDigest();
    EXPECT_EQ(listed(), "a b c");
}

// A real change of category goes back to the first group, so the chosen group shows whether a
// click was ignored: the list would read "a b c" instead of "log".
TEST_F(FindingManagerPresenterTest, ClicksOnCategoriesThatAreNotOfferedChangeNothing) {
    cleanupRun()->setSnapshot(junk().build());
    open();
    presenter->chooseEntry("logs");
    presenter->chooseCategory("system_junk"); // already shown: the chosen group stays
    presenter->chooseCategory("large_old");   // not a cleanup category
    presenter->chooseCategory("nonsense");
    settleDigest();
    EXPECT_EQ(cleanupRun()->managerCategory(), FindingCategory::systemJunk);
    EXPECT_EQ(listed(), "log");
}

TEST_F(FindingManagerPresenterTest, TheLatestRequestWinsAndTheListFollowsReloads) {
    cleanupRun()->setSnapshot(junk().build());
    open();
    ModelWatch watch(presenter->items());
    // Two requests with no wait between them. "zzz" matches nothing, so if its result were the one
    // kept, the list would be empty.
    presenter->setSearch("zzz");
    presenter->setSearch("a");
    settleDigest();
    EXPECT_EQ(listed(), "a");
    presenter->setSearch("");
    settleDigest();

    // A tick reloads the snapshot: the rows stay, and the bar follows.
    auto ticked = junk();
    ticked.snapshot.findings[0].selected = true;
    cleanupRun()->setSnapshot(ticked.build());
    settleDigest();
    EXPECT_EQ(listed(), "a b c");
    EXPECT_EQ(presenter->items()->data(presenter->items()->index(0), ManagerItemsModel::CheckRole), "on");
    // The newly ticked a adds its 300 bytes to b's 200.
    EXPECT_EQ(presenter->summary(), "2 items \u00b7 500 bytes selected");

    // An ignore drops the finding.
    auto ignored = junk();
    // This takes out b, the only ticked junk finding of a fresh builder.
    ignored.snapshot.findings.erase(ignored.snapshot.findings.begin() + 1);
    cleanupRun()->setSnapshot(ignored.build());
    settleDigest();
    EXPECT_EQ(listed(), "a c");
    // A run may lose its snapshot while the manager is open: the rows go, the summary falls back
    // to its hint and the action is off.
    cleanupRun()->setSnapshot(nullptr);
    settleDigest();
    EXPECT_EQ(listed(), "");
    EXPECT_EQ(presenter->summary(), "Tick what should go");
    EXPECT_FALSE(presenter->actionEnabled());
}

TEST_F(FindingManagerPresenterTest, AResultForAManagerThatIsGoneIsDropped) {
    SnapshotBuilder big;
    big.group("g", FindingCategory::systemJunk);
    // The more findings, the longer the digest takes, and the likelier it is still running when
    // its presenter is deleted below.
    for (int i = 0; i < 20'000; ++i)
        big.finding("f" + std::to_string(i), i, false, FindingCategory::systemJunk, "g");
    cleanupRun()->setSnapshot(big.build());
    for (int round = 0; round < 5; ++round) {
        auto manager = std::make_unique<FindingManagerPresenter>();
        manager->setStore(store.get());
        manager->setModule("cleanup");
        QCoreApplication::processEvents(); // the digest is under way
        // Deleted without waiting for the digest; after a wait there would be no late result left
        // to drop.
        manager.reset();
    }
    settle(); // under the sanitizers, a delivery into a freed presenter fails here
    // A presenter opened after the dropped ones still gets its full list.
    open();
    EXPECT_EQ(presenter->items()->rowCount(), 20'000);
}

TEST_F(FindingManagerPresenterTest, BackAndApplicationRowsWithoutADatabase) {
    SnapshotBuilder b;
    b.finding("Editor", 10, false, FindingCategory::app).finding("NoBundle", 5, false, FindingCategory::app);
    // Only the first application gets a bundle and a vendor. That gives one vendor entry in the
    // panes, and one row with details against one without.
    b.snapshot.findings[0].metadata = R"({"bundle_id":"org.example.editor","vendor":"Example"})";
    auto* run = store->run(Module::applications);
    run->setSnapshot(b.build());
    run->setManagerCategory(FindingCategory::app);
    // The run has to be in the manager phase for back() at the end to have something to leave.
    run->setPhase(ModuleRun::Phase::manager);
    open("applications");
    EXPECT_EQ(listed(), "Editor NoBundle");
    EXPECT_EQ(presenter->paneRows().size(), 4); // three fixed filters and one vendor

    auto* items = presenter->items();
    presenter->toggleExpanded(0);
    EXPECT_TRUE(items->data(items->index(0), ManagerItemsModel::ExpandedRole).toBool());
    const auto details = items->data(items->index(0), ManagerItemsModel::DetailsRole).toList();
    // Where the application is, then its files.
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0].toMap()["kind"], "Location");
    EXPECT_EQ(details[1].toMap()["path"], "No support files found outside the app");
    presenter->toggleExpanded(1); // no bundle: open, without detail rows
    EXPECT_TRUE(items->data(items->index(1), ManagerItemsModel::ExpandedRole).toBool());
    EXPECT_TRUE(items->data(items->index(1), ManagerItemsModel::DetailsRole).toList().isEmpty());
    // Row 0 closes on this call, so it had stayed open while row 1 was opened: rows expand
    // independently of each other.
    presenter->toggleExpanded(0);
    EXPECT_FALSE(items->data(items->index(0), ManagerItemsModel::ExpandedRole).toBool());

    // A vendor's entry is chosen by "Vendor: " and its name. NoBundle has no vendor and drops out.
    presenter->chooseEntry("Vendor: Example");
    settleDigest();
    EXPECT_EQ(listed(), "Editor");

    presenter->back();
    EXPECT_EQ(run->phase(), ModuleRun::Phase::results);
}

// The manager's preview: a folder lists its first names, a text file its start, anything else
// (a binary file, a missing one) only its facts.
TEST_F(FindingManagerPresenterTest, PreviewShowsAFoldersNamesATextsStartAndElseNothing) {
    // No snapshot is set: the preview works from the path alone, whether or not a finding has it.
    open();
    const auto text = dir.write("preview/notes.txt", "first line\nsecond line");
    dir.write("preview/folder/a", "a");
    dir.write("preview/folder/deep/b", "b");
    const auto blob = dir.write("preview/blob.bin", std::string("\x01\x00\x02", 3));
    struct Case {
        std::filesystem::path path;
        QString kind;
        QString text;
    };
    // A folder is of kind "folder" here, with its names as the text, while FilePreview::describe
    // calls it "info". The names stop at the first level, so deep is listed without its b.
    for (const auto& c : std::vector<Case>{{text, "text", "first line\nsecond line"},
                                           {dir / "preview/folder", "folder", "a\ndeep"},
                                           {blob, "info", ""},
                                           {dir / "preview/missing", "info", ""}}) {
        const auto shown = presenter->preview(QString::fromStdString(c.path.string()));
        EXPECT_EQ(shown["kind"].toString(), c.kind) << c.path;
        EXPECT_EQ(shown["text"].toString(), c.text) << c.path;
        EXPECT_EQ(shown["name"].toString().toStdString(), c.path.filename().string());
    }
}

} // namespace
} // namespace kestrova::app::test
