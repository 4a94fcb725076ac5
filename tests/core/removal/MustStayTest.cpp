#include "removal/MustStay.h"

#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

// Whether a folder may hold something the ignore list keeps decides whether it is taken whole or
// walked into: a kept path below it, or a pattern whose fixed start agrees with the folder.
TEST(MustStayTest, AFolderIsWalkedIntoOnlyWhereARuleCanKeepSomethingBelowIt) {
    auto db = AppDatabase::inMemory();
    db->write({}, [&](Connection& c) {
        c.insert(IgnoreRule("other", "path", "/h/.cache/moz/sub0/blob0", "settings"));
        c.insert(IgnoreRule("other", "glob", "/h/.local/*/keep", "settings"));
    });
    const MustStay stay(IgnoreList::load(*db, std::set<std::string>{"other"}));
    const std::pair<const char*, bool> table[] = {
        {"/h/.cache/moz", true},
        {"/h/.cache/moz/sub0", true},
        {"/h/.cache/moz/sub0/blob0", false}, // the kept path itself: nothing below it is asked
        {"/h/.cache/mozilla", false},
        {"/h/.cache/other", false},
        {"/h/.local/share", true},
        {"/h/.local", true},
        {"/h", true},
        {"/h/.locale", false},
        {"/elsewhere", false},
    };
    for (const auto& [folder, expected] : table)
        EXPECT_EQ(stay.mayKeepBelow(folder), expected) << folder;
    EXPECT_TRUE(stay.keeps("/h/.cache/moz/sub0/blob0"));
    EXPECT_TRUE(stay.keeps("/h/.local/share/app/keep"));
    EXPECT_FALSE(stay.keeps("/h/.cache/moz/sub0"));
    EXPECT_EQ(stay.pathsBelow("/h/.cache"), std::vector<std::string>{"/h/.cache/moz/sub0/blob0"});
    EXPECT_TRUE(stay.pathsBelow("/h/.local").empty());
    EXPECT_FALSE(MustStay().mayKeepBelow("/"));
}

// A folder is walked into, and the helper told what to keep in it, by where the kept path really
// lies: the rule may name it through a linked folder, and the folder may be reached through one.
// The helper gets each kept path below the folder as it reaches the folder.
TEST(MustStayTest, KeptPathsCountWhereTheyReallyLie) {
    test::TempDir dir("must-stay-links");
    dir.write("Data/item11/data.bin", "d");
    dir.write("Data/item12/other.bin", "o");
    std::filesystem::create_directory_symlink("Data", dir.path() / "DataLink");
    const std::string d = dir.path().string();
    auto db = AppDatabase::inMemory();
    db->write({}, [&](Connection& c) {
        c.insert(IgnoreRule("other", "path", d + "/DataLink/item11/data.bin", "settings"));
    });
    const MustStay stay(IgnoreList::load(*db, std::set<std::string>{"other"}));
    struct Case {
        std::string folder;
        bool mayKeep;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {d + "/Data", true, {d + "/Data/item11/data.bin"}},
        {d + "/Data/item11", true, {d + "/Data/item11/data.bin"}},
        {d + "/DataLink/item11", true, {d + "/DataLink/item11/data.bin"}},
        {d + "/Data/item12", false, {}},
        {d + "/DataLink/item12", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stay.mayKeepBelow(c.folder), c.mayKeep) << c.folder;
        EXPECT_EQ(stay.pathsBelow(c.folder), c.paths) << c.folder;
    }
    EXPECT_TRUE(stay.keeps(d + "/Data/item11/data.bin"));
}

} // namespace
} // namespace kestrova
