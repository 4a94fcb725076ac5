#include "platform/SystemFolders.h"
#include "platform/Volumes.h"
#include "junk/JunkSource.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"
#include "support/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;

TEST(JunkSourceTest, TableHasFourteenFixedRowsThenTheLinuxRowsThenOneTrashRowPerVolume) {
    auto fixed = JunkSource::all("/tmp/fixture", {});
    const std::size_t linuxRows = 8;
    ASSERT_EQ(fixed.size(), 14u + linuxRows);
    EXPECT_EQ(fixed[0].groupName, "Broken Login Items");
    EXPECT_EQ(fixed[0].directory, "/tmp/fixture/.config/autostart");
    EXPECT_EQ(fixed[1].directory, "/tmp/fixture/Library/Developer/Xcode/DerivedData");
    EXPECT_EQ(fixed[1].onlyIfExists, "/tmp/fixture/Library/Developer/Xcode");
    // The simulator rows depend on the Xcode folder too, not on their own.
    EXPECT_EQ(fixed[5].directory, "/tmp/fixture/Library/Developer/CoreSimulator/Caches");
    EXPECT_EQ(fixed[5].onlyIfExists, "/tmp/fixture/Library/Developer/Xcode");
    EXPECT_TRUE(fixed[5].keepFolder);
    EXPECT_EQ(fixed[8].onlyIfExists, "/tmp/fixture/Library/Containers/com.apple.mail");
    EXPECT_EQ(fixed[8].category, FindingCategory::mailAttachments);
    EXPECT_EQ(fixed[12].directory, "/tmp/fixture/.gemini");
    EXPECT_EQ(fixed[12].only, (std::set<std::string>{"tmp"}));
    EXPECT_EQ(fixed[12].label, "Gemini");
    for (const auto& row : fixed)
        EXPECT_TRUE(row.directory.starts_with("/tmp/fixture/")) << row.directory;

    // Which rows tick everything and which nothing.
    const std::vector<bool> preselected{true, false, false, false, true, false, false,
                                        true, true,  true,  true,  true, true};
    for (std::size_t i = 1; i < 14; ++i)
        EXPECT_EQ(fixed[i].preselect("/any/child"), preselected[i - 1]) << fixed[i].directory;

    // The Linux rows: where the same kinds of junk live on Linux, each taking only its cache folders.
    struct LinuxRow {
        std::string group, directory, label;
        std::set<std::string> only;
        int64_t sortOrder;
        bool keepFolder, preselected;
    } wanted[] = {
        {"AI Clutter",
         "/tmp/fixture/.config/Claude",
         "Claude",
         {"Cache", "Code Cache", "GPUCache"},
         45,
         true,
         true},
        {"AI Clutter",
         "/tmp/fixture/.config/Cursor",
         "Cursor",
         {"Cache", "CachedData", "logs", "GPUCache"},
         45,
         true,
         true},
        {"Developer Caches", "/tmp/fixture/.npm", "npm", {"_cacache", "_logs", "_npx"}, 25, false, true},
        {"Developer Caches", "/tmp/fixture/.cargo/registry", "Cargo", {"cache", "src"}, 25, false, true},
        {"Developer Caches", "/tmp/fixture/.cargo/git", "Cargo", {"checkouts", "db"}, 25, false, true},
        {"Developer Caches", "/tmp/fixture/.gradle", "Gradle", {"caches", "wrapper"}, 25, false, true},
        {"Developer Caches", "/tmp/fixture/.m2", "Maven", {"repository"}, 25, false, false},
        {"Developer Caches", "/tmp/fixture/go/pkg", "Go", {"mod"}, 25, false, false},
    };
    ASSERT_EQ(std::size(wanted), linuxRows);
    for (std::size_t i = 0; i < linuxRows; ++i) {
        const auto& row = fixed[14 + i];
        const auto& want = wanted[i];
        EXPECT_EQ(row.groupName, want.group) << want.directory;
        EXPECT_EQ(row.directory, want.directory);
        EXPECT_EQ(row.label, want.label) << want.directory;
        EXPECT_EQ(row.only, want.only) << want.directory;
        EXPECT_EQ(row.sortOrder, want.sortOrder) << want.directory;
        EXPECT_EQ(row.keepFolder, want.keepFolder) << want.directory;
        EXPECT_EQ(row.preselect("/any/child"), want.preselected) << want.directory;
        EXPECT_FALSE(row.onlyIfExists) << want.directory;
        EXPECT_EQ(row.category,
                  want.group == "AI Clutter" ? FindingCategory::aiClutter : FindingCategory::systemJunk);
    }

    auto withVolumes = JunkSource::all("/tmp/fixture", {"/media/me/Backup", "/run/media/me/Stick"});
    ASSERT_EQ(withVolumes.size(), 16u + linuxRows);
    const std::string uid = std::to_string(SystemFolders::uid());
    const auto& backup = withVolumes[14 + linuxRows];
    EXPECT_EQ(backup.groupName, "Trash on Backup");
    EXPECT_EQ(backup.directory, "/media/me/Backup/.Trash-" + uid + "/files");
    EXPECT_EQ(backup.category, FindingCategory::trash);
    EXPECT_EQ(backup.sortOrder, 50);
    EXPECT_EQ(withVolumes[15 + linuxRows].groupName, "Trash on Stick");
    EXPECT_TRUE(withVolumes[15 + linuxRows].preselect("/x"));
}

TEST(JunkSourceTest, ExternalVolumesAreWritableMountsBelowTheUsersMediaFolders) {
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
    EXPECT_TRUE(Volumes::external(mountInfo, "").empty());
    EXPECT_EQ(JunkSource::all("/h", {"/run/media/me/My Stick"}).back().groupName, "Trash on My Stick");
}

TEST(JunkSourceTest, AutostartEntryIsBrokenOnlyWhenUnreadableOrItsProgramIsMissing) {
    test::TempDir dir;
    const auto realProgram = dir.write("bin/tool", "#!/bin/sh\n");
    const std::string head = "[Desktop Entry]\nType=Application\nName=x\n";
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
        EXPECT_EQ(JunkSource::launchAgentIsBroken(path), c.broken) << c.name;
    }
    EXPECT_TRUE(JunkSource::launchAgentIsBroken(dir / "autostart/absent.desktop"));
}

TEST(JunkSourceTest, BareProgramNameIsNotResolvedInTheWorkingDirectory) {
    test::TempDir dir;
    dir.write("work/only-here", "#!/bin/sh\n");
    auto agent = dir.write("agent.desktop", "[Desktop Entry]\nExec=only-here\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    bool broken = JunkSource::launchAgentIsBroken(agent);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(broken);
}

TEST(JunkSourceTest, UnreadableAndSpecialAgentFilesAreBrokenWithoutBlocking) {
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    auto locked = dir.write("locked.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
    chmod(locked.c_str(), 0600);
    EXPECT_EQ(test::runAsNobody([&] { return JunkSource::launchAgentIsBroken(locked) ? "broken" : "fine"; }),
              "broken");
    EXPECT_FALSE(JunkSource::launchAgentIsBroken(locked)); // its owner can read it

    // A FIFO named like an agent must not hang the scan waiting for a writer.
    auto fifo = dir / "pipe.desktop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto [finished, broken] =
        test::readUnwrittenFifo(fifo, [&] { return JunkSource::launchAgentIsBroken(fifo); });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(broken);
}

TEST(JunkSourceTest, BrokenAgentRuleLooksOnlyAtDesktopEntries) {
    test::TempDir dir;
    auto rule = JunkSource::all(dir.path().string(), {})[0].preselect;
    auto broken = dir.write("a.desktop", "garbage");
    auto upper = dir.write("agent.DESKTOP", "garbage");
    auto other = dir.write("notes.txt", "garbage");
    EXPECT_TRUE(rule(broken));
    EXPECT_FALSE(rule(upper));
    EXPECT_FALSE(rule(other));
}
