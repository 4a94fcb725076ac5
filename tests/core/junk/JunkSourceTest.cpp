/*
 * Checks how junk locations on Linux are found and how single entries in them are judged.
 * Volumes::external turns mount text and a user name into a list of volume paths, and
 * JunkSource::all turns a home folder and such a list into an ordered table of rows. A row says
 * which directory to look in, which child names to take and, through its preselect rule, which
 * children start out ticked. The later tests call autostartEntryIsBroken directly and then check
 * the preselect rule of the table's first row. Home folders, volume lists and mount text are
 * passed in as arguments, so the expectations do not depend on the machine's own.
 */
#include "platform/SystemFolders.h"
#include "platform/Volumes.h"
#include "junk/JunkSource.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"
#include "support/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace kestrova;

// Every row names a Linux place: the autostart entries, the mail programs' copies of opened attachments, the
// assistants' and developer tools' caches, the Electron programs' caches, then one Trash row per volume.
TEST(JunkSourceTest, TableNamesTheLinuxPlacesThenOneUntickedTrashRowPerVolume) {
    // Only these few folders exist in the home, yet rows for places such as .npm or .cargo are
    // expected all the same. The fixed rows are listed whether or not their directory is there,
    // while the rows for Electron programs depend on what is found below .config.
    test::TempDir home("junk-table");
    const std::string h = home.path().string();
    home.mkdir(".config/Code/Code Cache");
    home.mkdir(".config/discord/GPUCache");
    home.mkdir(".config/Claude/GPUCache"); // an assistant: its own row takes it
    home.mkdir(".config/gtk-3.0");         // no Chromium cache: not an Electron program
    const std::string temporary = std::filesystem::temp_directory_path().string();

    // An empty label or only means that the table's value must be unset. An unset only is not
    // equal to an empty set of names, so the comparison keeps the two apart.
    struct Row {
        FindingCategory category;
        std::string group, directory;
        std::optional<std::string> label;
        std::optional<std::set<std::string>> only;
        int64_t sortOrder;
        bool keepFolder, preselected;
    };
    using Names = std::set<std::string>;
    // A program found through one cache folder gets the full set of names. Code has just "Code
    // Cache" on disk here and discord just "GPUCache", but both rows must list all four.
    const Names electron{"Cache", "Code Cache", "GPUCache", "CachedData"};
    using C = FindingCategory;
    // The order matters, because rows are compared by index. It is not the order of sortOrder: the
    // values run 10, 40, 45, 25, 35 and then 50.
    const Row wanted[] = {
        {C::systemJunk, "Broken Login Items", h + "/.config/autostart", {}, {}, 10, false, false},
        {C::mailAttachments,
         "Mail Downloads",
         temporary + "/mozilla_" + SystemFolders::userName() + "0",
         "Thunderbird",
         {},
         40,
         false,
         true},
        {C::mailAttachments, "Mail Downloads", h + "/.cache/evolution/tmp", "Evolution", {}, 40, false, true},
        {C::aiClutter, "AI Clutter", h + "/.config/Claude", "Claude",
         Names{"Cache", "Code Cache", "GPUCache"}, 45, true, true},
        {C::aiClutter, "AI Clutter", h + "/.config/Cursor", "Cursor",
         Names{"Cache", "CachedData", "logs", "GPUCache"}, 45, true, true},
        {C::aiClutter, "AI Clutter", h + "/.codex", "Codex", Names{"log"}, 45, true, true},
        {C::aiClutter, "AI Clutter", h + "/.gemini", "Gemini", Names{"tmp"}, 45, true, true},
        {C::systemJunk, "Developer Caches", h + "/.npm", "npm", Names{"_cacache", "_logs", "_npx"}, 25, false,
         true},
        {C::systemJunk, "Developer Caches", h + "/.cargo/registry", "Cargo", Names{"cache", "src"}, 25, false,
         true},
        {C::systemJunk, "Developer Caches", h + "/.cargo/git", "Cargo", Names{"checkouts", "db"}, 25, false,
         true},
        {C::systemJunk, "Developer Caches", h + "/.gradle", "Gradle", Names{"caches", "wrapper"}, 25, false,
         true},
        {C::systemJunk, "Developer Caches", h + "/.m2", "Maven", Names{"repository"}, 25, false, false},
        {C::systemJunk, "Developer Caches", h + "/go/pkg", "Go", Names{"mod"}, 25, false, false},
        {C::systemJunk, "App Caches", h + "/.config/Code", "Code", electron, 35, true, true},
        {C::systemJunk, "App Caches", h + "/.config/discord", "discord", electron, 35, true, true},
        {C::trash,
         "Trash on Backup",
         "/media/me/Backup/.Trash-" + std::to_string(SystemFolders::uid()) + "/files",
         {},
         {},
         50,
         false,
         false},
        {C::trash,
         "Trash on Stick",
         "/run/media/me/Stick/.Trash-" + std::to_string(SystemFolders::uid()) + "/files",
         {},
         {},
         50,
         false,
         false},
    };
    // The volumes come last, in the order given. The group name takes the last part of the path
    // and the directory takes the user's id, so for id 1000 the first volume gives "Trash on
    // Backup" and /media/me/Backup/.Trash-1000/files.
    auto table = JunkSource::all(h, {"/media/me/Backup", "/run/media/me/Stick"});
    // A wrong count has to stop the test here, since the loop indexes wanted by the table's size.
    ASSERT_EQ(table.size(), std::size(wanted));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        const auto& want = wanted[i];
        SCOPED_TRACE(want.directory);
        EXPECT_EQ(row.category, want.category);
        EXPECT_EQ(row.groupName, want.group);
        EXPECT_EQ(row.directory, want.directory);
        EXPECT_EQ(row.label, want.label);
        EXPECT_EQ(row.only, want.only);
        EXPECT_EQ(row.sortOrder, want.sortOrder);
        EXPECT_EQ(row.keepFolder, want.keepFolder);
        // preselect is a function of the child's path, not a plain flag. The autostart row gives
        // false here because the path is not named like a desktop entry.
        EXPECT_EQ(row.preselect("/any/child"), want.preselected);
        EXPECT_FALSE(row.onlyIfExists);
        // No row names a place of another system.
        EXPECT_EQ(row.directory.find("/Library/"), std::string::npos);
    }
}

TEST(JunkSourceTest, ExternalVolumesAreWritableMountsBelowTheUsersMediaFolders) {
    // The options before the lone dash belong to the mount and those at the end to the file
    // system, and both must say rw: Locked is mounted rw but its file system is ro, so it is left
    // out. Theirs lies in another user's folder, /mnt/data outside the media folders, and
    // /media/me is the media folder itself rather than a volume below it. The unparsable last line
    // is skipped without losing the others. The octal escape \040 must come back as a space.
    const std::string mountInfo =
        "22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
        "40 22 8:17 / /media/me/Backup rw,nosuid shared:20 - ext4 /dev/sdb1 rw\n"
        "41 22 8:33 / /media/me/Disc ro,nosuid shared:21 - iso9660 /dev/sr0 ro\n"
        "42 22 8:34 / /media/me/Locked rw,nosuid shared:22 - vfat /dev/sdc1 ro,fmask=0022\n"
        "43 22 8:49 / /run/media/me/My\\040Stick rw,nosuid - vfat /dev/sdd1 rw\n"
        "44 22 8:50 / /media/other/Theirs rw - ext4 /dev/sde1 rw\n"
        "45 22 8:51 / /mnt/data rw - ext4 /dev/sdf1 rw\n"
        "46 22 8:52 / /media/me rw - tmpfs tmpfs rw\n"
        "garbage line\n";
    EXPECT_EQ(Volumes::external(mountInfo, "me"),
              (std::vector<std::string>{"/media/me/Backup", "/run/media/me/My Stick"}));
    // An empty user name yields no volumes, rather than matching whatever is mounted under /media.
    EXPECT_TRUE(Volumes::external(mountInfo, "").empty());
    EXPECT_EQ(JunkSource::all("/h", {"/run/media/me/My Stick"}).back().groupName, "Trash on My Stick");
}

TEST(JunkSourceTest, AutostartEntryIsBrokenOnlyWhenUnreadableOrItsProgramIsMissing) {
    test::TempDir dir;
    const auto realProgram = dir.write("bin/tool", "#!/bin/sh\n");
    const std::string head = "[Desktop Entry]\nType=Application\nName=x\n";
    // An entry without a program to look for is not broken, so a missing or empty Exec passes. A
    // file without the [Desktop Entry] group is broken even if its Exec names a real program, as
    // in other-group. Arguments such as --tray must not count as part of the program's path.
    struct Case {
        const char* name;
        std::string content;
        bool broken;
    } cases[] = {
        {"not-an-entry", "this is not a desktop entry", true},
        {"other-group", "[Something]\nExec=/bin/sh\n", true},
        {"program-exists", head + "Exec=" + realProgram.string() + " --tray\n", false},
        {"program-missing", head + "Exec=/nonexistent/tool\n", true},
        {"quoted-missing", head + "Exec=\"/nonexistent/my tool\" %U\n", true},
        {"no-exec", head, false},
        {"empty-exec", head + "Exec=\n", false},
        // A bare name runs from PATH, wherever this program was started.
        {"bare-name-on-path", head + "Exec=sh -c true\n", false},
        {"bare-name-nowhere", head + "Exec=no-such-program-anywhere\n", true},
    };
    for (const auto& c : cases) {
        auto path = dir.write(std::string("autostart/") + c.name + ".desktop", c.content);
        EXPECT_EQ(JunkSource::autostartEntryIsBroken(path), c.broken) << c.name;
    }
    // A file that does not exist counts as unreadable, hence broken.
    EXPECT_TRUE(JunkSource::autostartEntryIsBroken(dir / "autostart/absent.desktop"));
}

TEST(JunkSourceTest, BareProgramNameIsNotResolvedInTheWorkingDirectory) {
    test::TempDir dir;
    dir.write("work/only-here", "#!/bin/sh\n");
    auto agent = dir.write("agent.desktop", "[Desktop Entry]\nExec=only-here\n");
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked and later tests start from the usual place.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    bool broken = JunkSource::autostartEntryIsBroken(agent);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(broken);
}

TEST(JunkSourceTest, UnreadableAndSpecialAgentFilesAreBrokenWithoutBlocking) {
    test::TempDir dir;
    // The other user must be able to pass through the folder, so that the refusal comes from the
    // file's own mode 0600.
    chmod(dir.path().c_str(), 0755);
    auto locked = dir.write("locked.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
    chmod(locked.c_str(), 0600);
    EXPECT_EQ(
        test::runAsNobody([&] { return JunkSource::autostartEntryIsBroken(locked) ? "broken" : "fine"; }),
        "broken");
    EXPECT_FALSE(JunkSource::autostartEntryIsBroken(locked)); // its owner can read it

    // A FIFO named like an agent must not hang the scan waiting for a writer.
    auto fifo = dir / "pipe.desktop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Whether the call returned is checked apart from its verdict, so a hang shows up as its own
    // failure.
    auto [finished, broken] =
        test::readUnwrittenFifo(fifo, [&] { return JunkSource::autostartEntryIsBroken(fifo); });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(broken);
}

TEST(JunkSourceTest, BrokenAgentRuleLooksOnlyAtDesktopEntries) {
    test::TempDir dir;
    // Relies on the autostart row being first in the table. The rule is copied out because the
    // table is a temporary that is gone after this statement.
    auto rule = JunkSource::all(dir.path().string(), {})[0].preselect;
    // All three files hold the same garbage, so only the name can make the difference. The suffix
    // is matched with its case: .DESKTOP is not a desktop entry, and its broken content is never
    // held against it.
    auto broken = dir.write("a.desktop", "garbage");
    auto upper = dir.write("agent.DESKTOP", "garbage");
    auto other = dir.write("notes.txt", "garbage");
    EXPECT_TRUE(rule(broken));
    EXPECT_FALSE(rule(upper));
    EXPECT_FALSE(rule(other));
}
