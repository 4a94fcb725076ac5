#include "files/IgnoreList.h"

#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"
#include "files/SafetyRules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

class IgnoreListTest : public ::testing::Test {
protected:
    // Rules ignored from a scan's results keep to their scope; see the settings case below.
    void add(std::string module, std::string kind, std::string value, std::string addedFrom = "results") {
        db->write({}, [&](Connection& c) { c.insert(IgnoreRule(module, kind, value, addedFrom)); });
    }
    IgnoreList loadOnly(std::string module) { return IgnoreList::load(*db, std::set<std::string>{module}); }

    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
};

TEST_F(IgnoreListTest, MapsEveryCategoryToItsScope) {
    const std::pair<FindingCategory, std::string_view> table[] = {
        {FindingCategory::systemJunk, "system_junk"},
        {FindingCategory::mailAttachments, "mail_attachments"},
        {FindingCategory::trash, "other"},
        {FindingCategory::aiClutter, "ai_clutter"},
        {FindingCategory::malware, "malware"},
        {FindingCategory::privacy, "other"},
        {FindingCategory::permission, "other"},
        {FindingCategory::maintenanceTask, "other"},
        {FindingCategory::loginItem, "other"},
        {FindingCategory::backgroundItem, "other"},
        {FindingCategory::app, "uninstaller"},
        {FindingCategory::leftover, "uninstaller"},
        {FindingCategory::update, "updater"},
        {FindingCategory::largeOld, "other"},
        {FindingCategory::duplicate, "duplicates"},
        {FindingCategory::similar, "similar"},
        {FindingCategory::download, "downloads"},
        {FindingCategory::spaceItem, "other"},
    };
    ASSERT_EQ(std::size(table), allCases<FindingCategory>().size());
    for (auto [category, scope] : table)
        EXPECT_EQ(IgnoreList::module(category), scope) << rawValue(category);
}

TEST_F(IgnoreListTest, PathRulesCoverThePathAndWhatLiesBelow) {
    add("downloads", "path", "/Users/a/Downloads");
    add("downloads", "path", "/Users/a/Trailing/");
    add("downloads", "path", SafetyRules::home() + "/Tilde");
    auto list = loadOnly("downloads");
    struct Case {
        std::string path;
        bool contained;
    };
    const Case cases[] = {
        {"/Users/a/Downloads", true},
        {"/Users/a/Downloads/x.zip", true},
        {"/Users/a/Downloads2", false},
        {"/Users/a/./Downloads/x", true},
        {"/Users/a//Downloads", true},
        {"/Users/a/Trailing", false}, // a stored value ending in "/" matches nothing
        {"/Users/a/Trailing/x", false},
        {"~/Tilde/x", true},
        {"/users/a/downloads", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.contains(c.path), c.contained) << c.path;
    EXPECT_FALSE(list.containsBundle("/Users/a/Downloads"));
}

// A path rule keeps the item it names, whichever path led to it: the rule's or the item's folders
// may be reached through links. A rule that names a link keeps the link and what it points to; one
// whose item is not there yet keeps by its text; a link changed since the rule was added leads
// where it now points once the list is loaded again, and still to where it led when it was added.
TEST_F(IgnoreListTest, PathRulesKeepWhatTheyNameByAnyWayToIt) {
    namespace fs = std::filesystem;
    test::TempDir dir("linked-rules");
    const fs::path data = dir.write("Data/item11/data.bin", "d").parent_path().parent_path();
    dir.write("Data/item11/other.bin", "o");
    dir.write("Data/item12/x.bin", "x");
    dir.write("Moved/item11/data.bin", "d");
    fs::create_directory_symlink("Data", dir.path() / "DataLink");
    fs::create_symlink("item12", data / "shortcut");
    fs::create_directory_symlink("item11", data / "alias");
    const std::string d = dir.path().string();
    add("other", "path", d + "/DataLink/item11/data.bin");
    add("other", "path", d + "/Data/item12");
    add("other", "path", d + "/Data/shortcut");
    add("other", "path", d + "/DataLink/later/new.bin");
    struct Case {
        std::string path;
        bool contained;
    };
    const Case cases[] = {
        {d + "/Data/item11/data.bin", true},     // the rule's folder is a link
        {d + "/DataLink/item11/data.bin", true}, // as the rule says
        {d + "/Data/item11/other.bin", false},
        {d + "/Data/alias/data.bin", true}, // a link beside the folder asked about before
        {d + "/Data/alias/other.bin", false},
        {d + "/Data/item11", false},
        {d + "/DataLink/item12/x.bin", true}, // the item's folder is a link
        {d + "/Data/shortcut", true},
        {d + "/DataLink/shortcut", true},
        {d + "/Data/shortcut/x.bin", true}, // below the link as its text says
        {d + "/Data/later/new.bin", true},  // not there yet: its existing folders resolved
        {d + "/Data/later/old.bin", false},
        {d + "/Moved/item11/data.bin", false},
    };
    const auto list = loadOnly("other");
    for (const auto& c : cases)
        EXPECT_EQ(list.contains(c.path), c.contained) << c.path;

    // The rule of the link keeps the folder it points to as well, by either way to it.
    add("duplicates", "path", d + "/Data/shortcut");
    EXPECT_TRUE(loadOnly("duplicates").contains(d + "/Data/item12/x.bin"));
    EXPECT_TRUE(loadOnly("duplicates").contains(d + "/DataLink/item12"));
    EXPECT_FALSE(loadOnly("duplicates").contains(d + "/Data/item11/data.bin"));

    fs::remove(dir.path() / "DataLink");
    fs::create_directory_symlink("Moved", dir.path() / "DataLink");
    EXPECT_TRUE(list.contains(d + "/Data/item11/data.bin")); // the list as loaded
    EXPECT_FALSE(list.contains(d + "/Moved/item11/data.bin"));
    const auto reloaded = loadOnly("other");
    EXPECT_TRUE(reloaded.contains(d + "/Moved/item11/data.bin"));
    EXPECT_TRUE(reloaded.contains(d + "/Data/item11/data.bin"));
}

// A rule is kept with where it led when it was added: given through a link, or naming one, it keeps
// that item after the link is gone. A rule stored before that was kept leads by its text, as it did.
// A link that leads nowhere or in a loop keeps itself; one to the root keeps everything, which
// errs on the side of keeping.
TEST_F(IgnoreListTest, RulesKeepWhereTheyLedWhenTheyWereAdded) {
    namespace fs = std::filesystem;
    test::TempDir dir("rules-led");
    const std::string d = dir.path().string();
    dir.write("share/krita/keep.kra", "k");
    dir.write("share/krita/other.kra", "o");
    dir.write("share/paint/my-painting.ora", "p");
    dir.write("share/old/kept.txt", "o");
    fs::create_directory_symlink("share/krita", dir.path() / "KritaData");
    fs::create_directory_symlink("share/paint", dir.path() / "PaintData");
    fs::create_directory_symlink("share/old", dir.path() / "OldLink");
    fs::create_symlink("nowhere", dir.path() / "Dangling");
    fs::create_symlink("LoopB", dir.path() / "LoopA");
    fs::create_symlink("LoopA", dir.path() / "LoopB");
    add("other", "path", d + "/KritaData/keep.kra", "settings");
    add("other", "path", d + "/PaintData", "settings");
    add("other", "path", d + "/Dangling", "settings");
    add("other", "path", d + "/LoopA/x", "settings");
    // As a rule stored before where it led was kept: nothing beside its text.
    add("other", "path", d + "/OldLink/kept.txt", "settings");
    db->write({}, [&](Connection& c) {
        c.execute("UPDATE ignore_rule SET leads_to = NULL WHERE value = ?", d + "/OldLink/kept.txt");
    });
    fs::remove(dir.path() / "KritaData");
    fs::remove(dir.path() / "PaintData");

    const std::pair<std::string, bool> cases[] = {
        {d + "/share/krita/keep.kra", true},
        {d + "/share/krita/other.kra", false},
        {d + "/share/paint", true},
        {d + "/share/paint/my-painting.ora", true},
        {d + "/share", false},
        {d + "/Dangling", true},
        {d + "/nowhere", false},
        {d + "/LoopA/x", true},
        {d + "/LoopB/x", false},
        {d + "/share/old/kept.txt", true}, // its link is still there
    };
    const auto list = loadOnly("other");
    for (const auto& [path, contained] : cases)
        EXPECT_EQ(list.contains(path), contained) << path;

    // Where the link came to: the whole home, or the root.
    test::TempDir other("rules-led-root");
    fs::create_directory_symlink(SafetyRules::home(), other.path() / "HomeLink");
    fs::create_directory_symlink("/", other.path() / "RootLink");
    add("downloads", "path", (other.path() / "HomeLink").string());
    add("similar", "path", (other.path() / "RootLink").string());
    const auto home = loadOnly("downloads");
    EXPECT_TRUE(home.contains(SafetyRules::home() + "/Documents/a.txt"));
    EXPECT_FALSE(home.contains("/usr/share/a.txt"));
    const auto root = loadOnly("similar");
    EXPECT_TRUE(root.contains("/usr/share/a.txt"));
    EXPECT_TRUE(root.contains(SafetyRules::home()));
}

TEST_F(IgnoreListTest, GlobRulesMatchTheWholePathWithStarsCrossingFolders) {
    add("other", "glob", "*.dmg");
    add("other", "glob", "/Users/*/Library/Caches");
    add("other", "glob", "[unclosed");
    auto list = loadOnly("other");
    struct Case {
        std::string path;
        bool contained;
    };
    const Case cases[] = {
        {"/Users/a/Downloads/Setup.dmg", true}, {"/Users/a/Library/Caches", true},
        {"/Users/a/b/Library/Caches", true},    {"/Users/a/Library/Caches/x", false},
        {"/Users/a/Setup.dmg.part", false},     {"/Users/a/unclosed", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.contains(c.path), c.contained) << c.path;
}

TEST_F(IgnoreListTest, BundleRulesOnlyAnswerBundleQuestions) {
    add("uninstaller", "bundle_id", "com.example.Tool");
    add("uninstaller", "path", "/Applications/Other.app");
    auto list = IgnoreList::load(*db, std::vector{FindingCategory::app, FindingCategory::leftover});
    EXPECT_TRUE(list.containsBundle("com.example.Tool"));
    EXPECT_FALSE(list.containsBundle("com.example.tool"));
    EXPECT_FALSE(list.containsBundle("/Applications/Other.app"));
    EXPECT_FALSE(list.contains("com.example.Tool"));
    EXPECT_TRUE(list.contains("/Applications/Other.app/Contents"));
    // "uninstaller" is loaded once for both categories: its stored defaults plus ours, no repeats.
    size_t ours = 0;
    for (const auto& rule : list.rules()) {
        EXPECT_EQ(rule.module, "uninstaller");
        ours += rule.value == "com.example.Tool" || rule.value == "/Applications/Other.app";
    }
    EXPECT_EQ(ours, 2u);
}

TEST_F(IgnoreListTest, LoadsOnlyTheAskedScopes) {
    add("other", "path", "/x");
    add("duplicates", "path", "/y");
    EXPECT_TRUE(IgnoreList::load(*db, std::set<std::string>{}).rules().empty());
    EXPECT_TRUE(loadOnly("nobody-uses-this").rules().empty());
    EXPECT_FALSE(loadOnly("nobody-uses-this").contains("/x"));
    auto trash = IgnoreList::load(*db, std::vector{FindingCategory::trash});
    EXPECT_TRUE(trash.contains("/x"));
    EXPECT_FALSE(trash.contains("/y"));
}

TEST_F(IgnoreListTest, UserRulesFromTheSettingsWindowHoldInEveryScope) {
    add("system_junk", "path", "/home/u/keep", "settings");
    add("system_junk", "path", "/home/u/junk-only");
    for (auto category : {FindingCategory::duplicate, FindingCategory::largeOld, FindingCategory::malware,
                          FindingCategory::app, FindingCategory::download, FindingCategory::systemJunk}) {
        const FindingCategory one[] = {category};
        auto list = IgnoreList::load(*db, one);
        SCOPED_TRACE(std::string(IgnoreList::module(category)));
        EXPECT_TRUE(list.contains("/home/u/keep/a.bin"));
        EXPECT_EQ(list.contains("/home/u/junk-only/a.bin"), category == FindingCategory::systemJunk);
    }
    // The seeded defaults are settings rows too, but they stay in their own scope.
    const FindingCategory junk[] = {FindingCategory::systemJunk};
    EXPECT_FALSE(IgnoreList::load(*db, junk).containsBundle("org.gnome.Nautilus"));
}

TEST_F(IgnoreListTest, TheSameRuleIsStoredOnce) {
    add("system_junk", "path", "/home/u/keep", "settings");
    EXPECT_THROW(add("system_junk", "path", "/home/u/keep", "results"), std::exception);
    db->write({}, [&](Connection& c) {
        c.insert(IgnoreRule("system_junk", "path", "/home/u/keep", "settings"), Conflict::ignore);
    });
    auto count = db->read([](Connection& c) {
        return c.scalar<int64_t>("SELECT COUNT(*) FROM ignore_rule WHERE value = '/home/u/keep'");
    });
    EXPECT_EQ(count.value_or(0), 1);
}

} // namespace
} // namespace kestrova
