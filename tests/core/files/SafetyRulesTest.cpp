/*
 * Checks which paths and names SafetyRules refuses, locks, preselects or offers for cleanup. Most
 * tests are tables: a row holds an input and the expected answer, and one loop puts the rows to a
 * single function, so a new rule is covered by adding a row. Expected paths are built from the
 * running user's home and system folders, and the tests themselves create none of the paths they
 * ask about. The environment is the state the tests share: the XDG test changes two variables for
 * the whole process and has to put them back before other tests run.
 */
#include "files/SafetyRules.h"

#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

// The home has to come without a slash at its end, since the other tests, like the deny prefixes
// below, are written as home + "/...". With a slash left on, such text would hold "//" and no
// longer equal a standardized path.
TEST(SafetyRules, HomeIsTheStandardizedHomeFolder) {
    EXPECT_EQ(SafetyRules::home(), SafetyRules::standardize(SystemFolders::home().string()));
    EXPECT_FALSE(SafetyRules::home().ends_with("/"));
    // The helper's prefixes and the home's private stores come first, in their order; the Linux
    // places follow.
    const auto& prefixes = SafetyRules::denyPrefixes();
    // Index 23 is read below, so at least 24 entries are needed. ASSERT ends the test here instead
    // of reading past the end of a shorter list.
    ASSERT_GT(prefixes.size(), 23u);
    EXPECT_EQ(prefixes.front(), "/System");
    // Entries 0 to 22 form the first part and 23 starts the Linux places. A prefix inserted before
    // either of them shifts these positions, and the numbers here have to move with it.
    EXPECT_EQ(prefixes[22], SafetyRules::home() + "/Pictures/Photos Library.photoslibrary");
    EXPECT_EQ(prefixes[23], "/var/cache/debconf");
}

// An absolute path is folded as text: empty and "." parts go, and ".." takes away the part before
// it, so "/a/b/../c" becomes "/a/c" while ".." at the root stays at the root. An empty path stays
// empty and does not turn into "/", which would name a real folder.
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
    // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::standardize(c.input), c.expected) << c.input;
}

// A prefix covers itself and what lies below it by whole components: "Library/Mail" denies
// "Library/Mail/V10/x.emlx" but not "Library/Mailbox". The home folder and "/" are denied as
// themselves only, or nothing in them could be offered. A relative path with ".." is denied
// because standardizing leaves the ".." in place. An empty path is not denied, so false does not
// prove that a path names something.
TEST(SafetyRules, DeniesProtectedPathsOnly) {
    const std::string home = SafetyRules::home();
    struct Case {
        std::string path;
        bool denied;
    };
    // Paths are judged after folding. In "/tmp/a/../../System/x" the first ".." removes "a" and
    // the second removes "tmp", which leaves "/System/x" below a denied prefix. Comparing the raw
    // text would let it through.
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
        {"/usr2/bin", false},
        {"/etc/passwd", true},
        {"/Library/LaunchDaemons/com.vellorquadin.quorvanel.helper.plist", true},
        {"/Library/LaunchDaemons/other.plist", false},
        {"/Library/Caches/x", false},
        {"/opt/x", false},
        {"", false},
        {"a/../b", true},
        {"/tmp/a/../../System/x", true}, // resolves into a protected prefix
        {home + "/Library/Caches/../../Library/Mail", true},
        // Linux places: configuration and keys kept in cache folders, the journal, live logs.
        {"/var/cache/debconf/config.dat", true},
        {"/var/cache/ldconfig/aux-cache", true},
        {"/var/cache/cracklib/cracklib_dict.pwd", true},
        {"/var/cache/bind/managed-keys.bind", true},
        {"/var/cache/apt/archives/x.deb", false},
        {"/var/cache/debconfx", false},
        {"/var/log/journal/abc/system.journal", true},
        {"/run/log/journal/abc/system.journal", true},
        {"/var/log/wox-quorvanel/helper.log.1", true},
        {"/var/log", false},
        {"/var/log/syslog", true},
        {"/var/log/auth.log", true},
        {"/var/log/wtmp", true},
        {"/var/log/syslog.1", false},
        {"/var/log/syslog.2.gz", false},
        {"/var/log/dpkg.log-20240131", false},
        {"/tmp", false}, // an existing folder outside: the live-log rule is for /var/log only
        {"/var/logs/syslog", false},
        // The program's own database, settings, run logs and caches.
        {SystemFolders::applicationSupport().string() + "/Kestrova/kestrova.sqlite", true},
        {SystemFolders::config().string() + "/Kestrova/defaults.json", true},
        {SystemFolders::logs().string() + "/run.log", true},
        {SystemFolders::caches().string() + "/Kestrova/Wox Quorvanel/qmlcache", true},
        {SystemFolders::caches().string() + "/KestrovaOther", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isDenied(c.path), c.denied) << c.path;
}

// What the disk map must never offer: the program's database, the Trash itself and its records, and
// the home folder; the Trash's contents stay removable for the Trash cleanup.
TEST(SafetyRules, ProtectsTheDatabaseFolderAndTheTrashItself) {
    // Both folders are standardized before text is appended, so that the rows hold plain paths
    // whatever form the platform functions return.
    const std::string data = SafetyRules::standardize(SystemFolders::applicationSupport().string());
    const std::string trash = SafetyRules::standardize(Trash::homeTrashLocation());
    struct Case {
        std::string path;
        bool denied;
    };
    // Protection starts at the program's own subfolder: the data folder around it is shared with
    // other programs and is not denied by this function. In the Trash, the folder and its "info"
    // records are denied, while "files" and what lies in it are not, as emptying the Trash has to
    // reach them.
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
    // With an empty bundle path the last check would ask about "/resources", which says nothing
    // about the program's folder, so the test stops here.
    ASSERT_FALSE(bundle.empty());
    EXPECT_TRUE(SafetyRules::isDenied(bundle));
    // Unlike the deny prefixes, this rule holds for the exact folder and does not extend to what
    // is inside it.
    EXPECT_FALSE(SafetyRules::isDenied(bundle + "/resources"));
}

// The last component alone decides, wherever the folder lies, and letter case counts. A locked
// folder's child is therefore not locked by its parent: ".cache/rclone" is locked,
// ".cache/rclone/vfs" is not. Code that walks into a cache folder has to ask about the folder
// itself before going down.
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
        {"/home/a/.cache/rclone", true},
        {"/home/a/.cache/evolution", true},
        {"/home/a/.cache/sessions", true},
        {"/home/a/.cache/keepassxc", true},
        {"/home/a/.cache/pip", false},
        {"/home/a/.cache/rclone/vfs", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isLockedCache(c.path), c.locked) << c.path;
}

// What Linux keeps the user's secrets, mail and browsing in, and the system's own folders, is never
// offered; a browser profile's caches stay removable.
TEST(SafetyRules, DeniesLinuxPrivateAndSystemFolders) {
    // The cache folders of a browser profile lie below a denied prefix and still have to come out
    // as not denied, so the exception must win over the prefix. Neighbours with a longer name stay
    // free: "/lib" does not cover "/library", nor ".ssh" the folder ".sshd".
    const std::string home = SafetyRules::home();
    struct Case {
        std::string path;
        bool denied;
    };
    const Case cases[] = {
        {home + "/.ssh", true},
        {home + "/.ssh/id_ed25519", true},
        {home + "/.gnupg/private-keys-v1.d/x.key", true},
        {home + "/.local/share/keyrings/login.keyring", true},
        {home + "/.password-store/mail.gpg", true},
        {home + "/.pki/nssdb/cert9.db", true},
        {home + "/.thunderbird/abc.default/ImapMail", true},
        {home + "/.local/share/evolution/mail", true},
        {home + "/.mozilla/firefox", true},
        {home + "/.mozilla/firefox/abc.default-release/logins.json", true},
        {home + "/.mozilla/firefox/abc.default-release/cache2/entries/A1", false},
        {home + "/.mozilla/firefox/abc.default-release/startupCache", false},
        {home + "/.config/google-chrome/Default/Login Data", true},
        {home + "/.config/google-chrome/Default/Code Cache", false},
        {home + "/.config/chromium/ShaderCache", false},
        {home + "/.mozilla", false},
        {home + "/.sshd", false},
        {home + "/.cache/mozilla/firefox/abc/cache2", false},
        {"/boot/vmlinuz", true},
        {"/etc/fstab", true},
        {"/usr/local/bin/tool", true},
        {"/var/lib/dpkg/status", true},
        {"/root/.bashrc", true},
        {"/lib/modules", true},
        {"/lib64/ld-linux-x86-64.so.2", true},
        {"/library", false},
        {"/var/cache/apt/archives/x.deb", false},
        {"/var/library", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isDenied(c.path), c.denied) << c.path;
    // A place added to the list without a reason fails here, and its path is printed.
    for (const auto& place : SafetyRules::linuxProtectedPlaces())
        EXPECT_FALSE(place.reason.empty()) << place.path;

    // A folder that holds a protected place is refused as a whole, though scans may look inside.
    const Case holding[] = {
        {home + "/.local/share", true},
        {home + "/.mozilla", true},
        {"/var", true},
        {std::filesystem::path(home).parent_path().string(), true},
        {home + "/Documents", false},
        {"/var/cache/apt", false},
    };
    // In these rows the flag is the answer of isDeniedOrHoldsDenied. "~/.mozilla" shows the
    // difference: isDenied says false above, yet removing the folder whole would take the
    // protected profiles with it, so here the answer is true. Use this function before removing a
    // folder as one piece.
    for (const auto& c : holding)
        EXPECT_EQ(SafetyRules::isDeniedOrHoldsDenied(c.path), c.denied) << c.path;
}

// A row is preselected when category and group fit together and the item is not locked. A lock
// overrides a fitting group, Trash is left to the user even when unlocked, and "User Cache Files"
// counts under system junk but not under another category. Group names are compared with their
// letter case, so renaming a group in one place quietly ends its preselection.
TEST(SafetyRules, PreSelectsJunkByCategoryAndGroup) {
    struct Case {
        FindingCategory category;
        std::string group;
        bool locked;
        bool selected;
    };
    const Case cases[] = {
        {FindingCategory::trash, "Trash", true, false},
        {FindingCategory::trash, "Trash", false, false},
        {FindingCategory::trash, "Trash on Backup", false, false},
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

// The group names given by the roots are the same texts that smartSelect compares, as with "User
// Cache Files" and "System Log Files", so the two tables have to change together.
TEST(SafetyRules, JunkRootsCarryTheirFolderGroupAndHelperNeed) {
    using Root = SafetyRules::JunkRoot;
    struct Case {
        Root root;
        std::string path, group;
        FindingCategory category;
        bool needsHelper;
    };
    const Case cases[] = {
        {Root::userCaches, "/Users/a/.cache", "User Cache Files", FindingCategory::systemJunk, false},
        {Root::userLogs, "/Users/a/.local/share/xorg", "User Log Files", FindingCategory::systemJunk, false},
        {Root::trash, "/Users/a/.local/share/Trash/files", "Trash", FindingCategory::trash, false},
        {Root::systemCaches, "/var/cache", "System Cache Files", FindingCategory::systemJunk, true},
        {Root::systemLogs, "/var/log", "System Log Files", FindingCategory::systemJunk, true},
    };
    // The loop pairs row i with allCases[i], so rows stand in the order of allCases. A root added
    // without a row stops the test here, before an index can run past the shorter side.
    ASSERT_EQ(Root::allCases.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Root::allCases[i], c.root);
        // The home passed in goes into the user roots; the system roots ignore it and stay below
        // "/var".
        EXPECT_EQ(c.root.path("/Users/a"), c.path);
        EXPECT_EQ(c.root.groupName(), c.group);
        EXPECT_EQ(c.root.category(), c.category);
        EXPECT_EQ(c.root.needsHelper(), c.needsHelper);
    }
    // These are the roots that work without the helper, in the same order as in allCases.
    EXPECT_EQ(Root::userOnly, (std::array<Root, 3>{Root::userCaches, Root::userLogs, Root::trash}));
}

// The user's own roots follow the XDG variables, and fall back to their defaults below the home
// when a variable is unset or not an absolute path.
TEST(SafetyRules, TheOwnHomesRootsFollowTheXdgVariables) {
    using Root = SafetyRules::JunkRoot;
    // Keeps both variables for the length of the test. The values are copied into strings because
    // a pointer from getenv may no longer hold once setenv changes the variable.
    struct Saved {
        std::string cache, data;
        Saved() : cache(variable("XDG_CACHE_HOME")), data(variable("XDG_DATA_HOME")) {}
        static std::string variable(const char* name) {
            const char* value = std::getenv(name);
            // getenv gives null for an unset variable, and a std::string must not be built from
            // null.
            return value ? value : "";
        }
        // Runs however the test is left, also by an exception, so that the last row's values do
        // not reach later tests in the process.
        ~Saved() {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
        }
    } saved;
    const std::string home = SafetyRules::home();
    struct Case {
        const char* cache; // nullptr: unset
        const char* data;
        std::string caches, logs, trash;
    } cases[] = {
        {nullptr, nullptr, home + "/.cache", home + "/.local/share/xorg", home + "/.local/share/Trash/files"},
        {"/srv/c", "/srv/d", "/srv/c", "/srv/d/xorg", "/srv/d/Trash/files"},
        {"relative", "relative", home + "/.cache", home + "/.local/share/xorg",
         home + "/.local/share/Trash/files"},
        {"/srv/c/", nullptr, "/srv/c", home + "/.local/share/xorg", home + "/.local/share/Trash/files"},
    };
    for (const auto& c : cases) {
        // The roots have to read the variables at every call: a value remembered from the first
        // row would give wrong paths in the second. The 1 makes setenv replace what the row before
        // left behind.
        c.cache ? setenv("XDG_CACHE_HOME", c.cache, 1) : unsetenv("XDG_CACHE_HOME");
        c.data ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
        const std::string label =
            std::string(c.cache ? c.cache : "unset") + ", " + (c.data ? c.data : "unset");
        // The variables are judged one by one. In the last row "/srv/c/" gives caches in "/srv/c",
        // without the end slash, while the unset data variable sends logs and Trash to their
        // defaults below the home.
        EXPECT_EQ(Root(Root::userCaches).path(), c.caches) << label;
        EXPECT_EQ(Root(Root::userLogs).path(), c.logs) << label;
        EXPECT_EQ(Root(Root::trash).path(), c.trash) << label;
        // Another scan home keeps the defaults below itself whatever the variables say.
        EXPECT_EQ(Root(Root::userCaches).path("/scan/home"), "/scan/home/.cache") << label;
        EXPECT_EQ(Root(Root::userLogs).path("/scan/home"), "/scan/home/.local/share/xorg") << label;
    }
}

// The end of the name decides: a dot and a number, "old", a compression ending, or a hyphen and an
// eight-digit date. "x-2024" has too few digits for a date, and the 0 in "Xorg.0.log" does not
// count because the name ends in "log". Something must stand before the ending, so ".1" and ".gz"
// are not rotated.
TEST(SafetyRules, TellsRotatedLogsFromLiveOnes) {
    struct Case {
        std::string name;
        bool rotated;
    } cases[] = {
        {"syslog.1", true},
        {"syslog.2.gz", true},
        {"kern.log.4.xz", true},
        {"Xorg.0.log.old", true},
        {"dpkg.log-20240131", true},
        {"messages-20240131.bz2", true},
        {"eipp.log.xz", true},
        {"app.log.zst", true},
        {"syslog", false},
        {"auth.log", false},
        {"Xorg.0.log", false},
        {"wtmp", false},
        {"lastlog", false},
        {"php8.2-fpm.log", false},
        {"x-2024", false},
        {".1", false},
        {".gz", false},
        {".old", false},
        {"log.", false},
    };
    // These answers have to agree with the denial table above, where "/var/log/syslog" is denied
    // and "/var/log/syslog.1" is not.
    for (const auto& c : cases)
        EXPECT_EQ(SafetyRules::isRotatedLog(c.name), c.rotated) << c.name;
}

} // namespace
} // namespace kestrova
