#include "removal/MustStay.h"

#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kestrova
