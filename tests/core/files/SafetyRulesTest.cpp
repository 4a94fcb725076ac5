#include "files/SafetyRules.h"

#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(SafetyRules, HomeIsTheStandardizedHomeFolder) {
    EXPECT_EQ(SafetyRules::home(), SafetyRules::standardize(SystemFolders::home().string()));
    EXPECT_FALSE(SafetyRules::home().ends_with("/"));
    EXPECT_EQ(SafetyRules::denyPrefixes().size(), 23u);
    EXPECT_EQ(SafetyRules::denyPrefixes().front(), "/System");
    EXPECT_EQ(SafetyRules::denyPrefixes().back(),
              SafetyRules::home() + "/Pictures/Photos Library.photoslibrary");
}

TEST(SafetyRules, StandardizesLikeThePathRulesExpect) {
    struct Case {
        std::string input, expected;
    };
    const std::string home = SafetyRules::home();
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"a/../b", "a/../b"}, // relative paths keep their ".."
        {"~/x", home + "/x"},
        {"~", home},
        {"", ""},
        {"//", "/"},
        {"/private/nonexistent-kestrova/x", "/private/nonexistent-kestrova/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::standardize(c.input), c.expected) << c.input;
}

TEST(SafetyRules, DeniesProtectedPathsOnly) {
    const std::string home = SafetyRules::home();
    struct Case {
        std::string path;
        bool denied;
    };
    const Case cases[] = {
        {home, true},
        {home + "/", true},
        {"/", true},
        {home + "/Documents", false},
        {home + "/Library/Mail", true},
        {home + "/Library/Mail/V10/x.emlx", true},
        {home + "//Library/Keychains/login.keychain", true},
        {"~/Library/Messages/chat.db", true},
        {home + "/Library/Mailbox", false},
        {"/System/Library", true},
        {"/usr/bin2", false},
        {"/etc/passwd", true},
        {"/Library/LaunchDaemons/com.vellorquadin.quorvanel.helper.plist", true},
        {"/Library/LaunchDaemons/other.plist", false},
        {"/Library/Caches/x", false},
        {"/opt/x", false},
        {"", false},
        {"a/../b", true},
        {"/tmp/a/../../System/x", true}, // resolves into a protected prefix
        {home + "/Library/Caches/../../Library/Mail", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isDenied(c.path), c.denied) << c.path;
}

// What the disk map must never offer: the program's database, the Trash itself and its records, and
// the home folder; the Trash's contents stay removable for the Trash cleanup.
TEST(SafetyRules, ProtectsTheDatabaseFolderAndTheTrashItself) {
    const std::string data = SafetyRules::standardize(SystemFolders::applicationSupport().string());
    const std::string trash = SafetyRules::standardize(Trash::homeTrashLocation());
    struct Case {
        std::string path;
        bool denied;
    };
    const Case cases[] = {
        {data + "/Kestrova", true},
        {data + "/Kestrova/kestrova.sqlite", true},
        {data + "/Kestrova2", false},
        {data, false},
        {trash, true},
        {trash + "/info", true},
        {trash + "/info/a.trashinfo", true},
        {trash + "/files", false},
        {trash + "/files/old.txt", false},
        {SafetyRules::home(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isDenied(c.path), c.denied) << c.path;
}

TEST(SafetyRules, ProtectsTheProgramFolderButNotItsFiles) {
    const auto& bundle = SafetyRules::programBundlePath();
    ASSERT_FALSE(bundle.empty());
    EXPECT_TRUE(SafetyRules::isDenied(bundle));
    EXPECT_FALSE(SafetyRules::isDenied(bundle + "/resources"));
}

TEST(SafetyRules, LocksKnownCacheFoldersByLastComponent) {
    struct Case {
        std::string path;
        bool locked;
    };
    const Case cases[] = {
        {"/Users/a/Library/Caches/com.apple.Safari", true},
        {"/anywhere/else/com.apple.Safari", true},
        {"/Users/a/Library/Caches/com.apple.SafariTechnologyPreview", false},
        {"/Users/a/Library/Caches/com.apple.safari", false},
        {"/Users/a/Library/Caches/Google", true},
        {"/Users/a/Library/Caches/Google/Chrome", false},
        {"/x/com.vellorquadin.quorvanel", true},
        {"/x/com.vellorquadin.quorvanel.helper", true},
        {"/x/kestrova-build", true},
        {"/x/Other", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isLockedCache(c.path), c.locked) << c.path;
}

TEST(SafetyRules, PreSelectsJunkByCategoryAndGroup) {
    struct Case {
        FindingCategory category;
        std::string group;
        bool locked;
        bool selected;
    };
    const Case cases[] = {
        {FindingCategory::trash, "Trash", true, false},
        {FindingCategory::trash, "Anything", false, true},
        {FindingCategory::systemJunk, "Xcode Junk", false, false},
        {FindingCategory::systemJunk, "User Cache Files", false, true},
        {FindingCategory::systemJunk, "System Log Files", false, true},
        {FindingCategory::systemJunk, "Broken Login Items", false, true},
        {FindingCategory::systemJunk, "user cache files", false, false},
        {FindingCategory::systemJunk, "User Cache Files", true, false},
        {FindingCategory::mailAttachments, "Mail Downloads", false, true},
        {FindingCategory::mailAttachments, "Other", false, false},
        {FindingCategory::aiClutter, "User Cache Files", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::smartSelect(c.category, c.group, c.locked), c.selected)
            << rawValue(c.category) << " " << c.group;
}

TEST(SafetyRules, JunkRootsCarryTheirFolderGroupAndHelperNeed) {
    using Root = SafetyRules::JunkRoot;
    struct Case {
        Root root;
        std::string path, group;
        FindingCategory category;
        bool needsHelper;
    };
    const Case cases[] = {
        {Root::userCaches, "/Users/a/Library/Caches", "User Cache Files", FindingCategory::systemJunk, false},
        {Root::userLogs, "/Users/a/Library/Logs", "User Log Files", FindingCategory::systemJunk, false},
        {Root::trash, "/Users/a/.local/share/Trash/files", "Trash", FindingCategory::trash, false},
        {Root::systemCaches, "/Library/Caches", "System Cache Files", FindingCategory::systemJunk, true},
        {Root::systemLogs, "/Library/Logs", "System Log Files", FindingCategory::systemJunk, true},
    };
    ASSERT_EQ(Root::allCases.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Root::allCases[i], c.root);
        EXPECT_EQ(c.root.path("/Users/a"), c.path);
        EXPECT_EQ(c.root.groupName(), c.group);
        EXPECT_EQ(c.root.category(), c.category);
        EXPECT_EQ(c.root.needsHelper(), c.needsHelper);
    }
    EXPECT_EQ(Root(Root::userCaches).path(), SafetyRules::home() + "/Library/Caches");
    EXPECT_EQ(Root::userOnly, (std::array<Root, 3>{Root::userCaches, Root::userLogs, Root::trash}));
}

} // namespace
} // namespace kestrova
