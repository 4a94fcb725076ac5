#include "screens/tools/ToolsPresenter.h"

#include "app/StoreFixture.h"

namespace kestrova::app::test {
namespace {

QStringList ids(const QVariantList& tools) {
    QStringList list;
    for (const auto& tool : tools)
        list << tool.toMap()["id"].toString();
    return list;
}

const QStringList allIds{"omnisweep", "junk",      "trash",     "mail",  "ai",   "malware",   "login",
                         "tasks",     "uninstall", "leftovers", "large", "dups", "downloads", "orbi"};

TEST(ToolsFavorites, StoredValueIsReadLenientlyAndWrittenSorted) {
    struct Case {
        std::string raw;
        std::string toggle;
        std::string written;
    } cases[] = {
        {"", "dups", "dups"},
        {"junk,,junk,", "mail", "junk,mail"},
        {"junk,dups", "junk", "dups"},
        // An id no tool has is kept; the list stays sorted.
        {"zzz-unknown", "mail", "mail,zzz-unknown"},
        // Pieces are compared exactly: no trimming, no case folding.
        {" junk,Junk", "junk", " junk,Junk,junk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolsPresenter::toggled(c.raw, c.toggle), c.written) << c.raw;
    EXPECT_EQ(ToolsPresenter::favoriteIds("junk,,junk,"), (std::set<std::string>{"junk"}));
}

class ToolsPresenterTest : public StoreFixture {
protected:
    void SetUp() override {
        makeStore();
        presenter.setStore(store.get());
    }
    ToolsPresenter presenter;
};

TEST_F(ToolsPresenterTest, SectionsFollowFavouritesAndSearch) {
    struct Case {
        std::string favorites;
        QString search;
        QStringList favoriteIds;
        QStringList otherIds;
        QString othersTitle;
    } cases[] = {
        {"", "", {}, allIds, "All tools"},
        // Table order, not the stored order.
        {"dups,junk",
         "",
         {"junk", "dups"},
         allIds.mid(0, 1) + allIds.mid(2, 9) + allIds.mid(12),
         "Everything else"},
        // Case-insensitive over names and descriptions: Maintenance matches through "Mail index".
        {"", "MAIL", {}, {"mail", "tasks"}, "All tools"},
        // Ids are not searched.
        {"dups", "dups", {}, {}, "All tools"},
        // Every match a favourite: the second header stays, over an empty grid.
        {"mail,tasks", "mail", {"mail", "tasks"}, {}, "Everything else"},
    };
    for (const auto& c : cases) {
        defaults.set(UserDefaults::toolsFavoritesKey, c.favorites);
        presenter.setSearch(c.search);
        SCOPED_TRACE(c.favorites + " / " + c.search.toStdString());
        EXPECT_EQ(ids(presenter.favoritesValue()), c.favoriteIds);
        EXPECT_EQ(ids(presenter.othersValue()), c.otherIds);
        EXPECT_EQ(presenter.othersTitle(), c.othersTitle);
    }
}

TEST_F(ToolsPresenterTest, ToggleWritesTheDefaults) {
    presenter.toggleFavorite("dups");
    presenter.toggleFavorite("junk");
    EXPECT_EQ(defaults.string(UserDefaults::toolsFavoritesKey), "dups,junk");
    EXPECT_EQ(ids(presenter.favoritesValue()), (QStringList{"junk", "dups"}));
    presenter.toggleFavorite("dups");
    EXPECT_EQ(defaults.string(UserDefaults::toolsFavoritesKey), "junk");
}

TEST_F(ToolsPresenterTest, OpeningMovesTheModuleOnByItsPhase) {
    buildHome();
    boot();
    // The two tools without a category only switch the module.
    for (const char* id : {"omnisweep", "orbi"}) {
        presenter.open(id);
        settle();
    }
    EXPECT_EQ(store->selection(), Module::orbiscope);
    EXPECT_EQ(phase(Module::orbiscope), ModuleRun::Phase::idle);
    EXPECT_EQ(phase(Module::omnisweep), ModuleRun::Phase::idle);

    // Idle: the category is set and a scan starts.
    presenter.open("trash");
    EXPECT_EQ(store->selection(), Module::cleanup);
    EXPECT_EQ(store->run(Module::cleanup)->managerCategory(), FindingCategory::trash);
    ASSERT_TRUE(waitFor([&] { return phase(Module::cleanup) == ModuleRun::Phase::results; }));
    settle();

    // Results: straight into the manager on the tool's category.
    store->setSelection(Module::myTools);
    presenter.open("junk");
    EXPECT_EQ(store->selection(), Module::cleanup);
    EXPECT_EQ(phase(Module::cleanup), ModuleRun::Phase::manager);
    EXPECT_EQ(store->run(Module::cleanup)->managerCategory(), FindingCategory::systemJunk);

    // Any other phase: only the module and the category change.
    presenter.open("mail");
    EXPECT_EQ(phase(Module::cleanup), ModuleRun::Phase::manager);
    EXPECT_EQ(store->run(Module::cleanup)->managerCategory(), FindingCategory::mailAttachments);
}

} // namespace
} // namespace kestrova::app::test
