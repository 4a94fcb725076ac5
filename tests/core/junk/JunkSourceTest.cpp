#include "platform/SystemFolders.h"
#include "platform/Volumes.h"
#include "junk/JunkSource.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"
#include "support/UnwrittenFifo.h"
#include "support/XmlPlist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace kestrova;

namespace {

// {"Label": "com.example.bin", "ProgramArguments": ["/nonexistent/tool", "-x"]} in binary form.
const std::string binaryAgent("\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x04\x55\x4c\x61\x62\x65\x6c"
                              "\x5f\x10\x10\x50\x72\x6f\x67\x72"
                              "\x61\x6d\x41\x72\x67\x75\x6d\x65\x6e\x74\x73\x5f\x10\x0f\x63\x6f\x6d\x2e\x65"
                              "\x78\x61\x6d\x70\x6c\x65\x2e\x62"
                              "\x69\x6e\xa2\x05\x06\x5f\x10\x11\x2f\x6e\x6f\x6e\x65\x78\x69\x73\x74\x65\x6e"
                              "\x74\x2f\x74\x6f\x6f\x6c\x52\x2d"
                              "\x78\x08\x0d\x13\x26\x38\x3b\x4f\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00"
                              "\x00\x00\x00\x00\x07\x00\x00\x00"
                              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x52",
                              121);

} // namespace

// Every row names a Linux place: the mail programs' copies of opened attachments, the assistants'
// and developer tools' caches, the Electron programs' caches, then one Trash row per volume.
TEST(JunkSourceTest, TableNamesTheLinuxPlacesThenOneUntickedTrashRowPerVolume) {
    test::TempDir home("junk-table");
    const std::string h = home.path().string();
    home.mkdir(".config/Code/Code Cache");
    home.mkdir(".config/discord/GPUCache");
    home.mkdir(".config/Claude/GPUCache"); // an assistant: its own row takes it
    home.mkdir(".config/gtk-3.0");         // no Chromium cache: not an Electron program
    const std::string temporary = std::filesystem::temp_directory_path().string();

    struct Row {
        FindingCategory category;
        std::string group, directory;
        std::optional<std::string> label;
        std::optional<std::set<std::string>> only;
        int64_t sortOrder;
        bool keepFolder, preselected;
    };
    using Names = std::set<std::string>;
    const Names electron{"Cache", "Code Cache", "GPUCache", "CachedData"};
    using C = FindingCategory;
    const Row wanted[] = {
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
    auto table = JunkSource::all(h, {"/media/me/Backup", "/run/media/me/Stick"});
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
        EXPECT_EQ(row.preselect("/any/child"), want.preselected);
        EXPECT_FALSE(row.onlyIfExists);
        // No row names a place of another system.
        EXPECT_EQ(row.directory.find("/Library/"), std::string::npos);
    }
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

TEST(JunkSourceTest, LaunchAgentIsBrokenOnlyWhenUnreadableOrItsProgramIsMissing) {
    test::TempDir dir;
    const auto realProgram = dir.write("bin/tool", "#!/bin/sh\n");
    struct Case {
        const char* name;
        std::string content;
        bool broken;
    } cases[] = {
        {"not-a-plist", "this is not a property list", true},
        {"array-root", R"(<plist version="1.0"><array><string>/bin/sh</string></array></plist>)", true},
        {"program-exists", test::xmlPlist("<key>Program</key><string>" + realProgram.string() + "</string>"),
         false},
        {"program-missing", test::xmlPlist("<key>Program</key><string>/nonexistent/tool</string>"), true},
        {"arguments-missing",
         test::xmlPlist("<key>ProgramArguments</key><array><string>/nonexistent/tool</string></array>"),
         true},
        {"arguments-exist",
         test::xmlPlist("<key>ProgramArguments</key><array><string>" + realProgram.string() +
                        "</string></array>"),
         false},
        {"label-only", test::xmlPlist("<key>Label</key><string>com.example.quiet</string>"), false},
        {"empty-arguments", test::xmlPlist("<key>ProgramArguments</key><array/>"), false},
        {"empty-program", test::xmlPlist("<key>Program</key><string></string>"), false},
        // A bare name runs from the standard search path, wherever this program was started.
        {"bare-name-on-path", test::xmlPlist("<key>ProgramArguments</key><array><string>sh</string></array>"),
         false},
        {"bare-name-nowhere", test::xmlPlist("<key>Program</key><string>no-such-program-anywhere</string>"),
         true},
        {"binary-missing", binaryAgent, true},
    };
    for (const auto& c : cases) {
        auto path = dir.write(std::string("agents/") + c.name + ".plist", c.content);
        EXPECT_EQ(JunkSource::launchAgentIsBroken(path), c.broken) << c.name;
    }
    EXPECT_TRUE(JunkSource::launchAgentIsBroken(dir / "agents/absent.plist"));
}

TEST(JunkSourceTest, BareProgramNameIsNotResolvedInTheWorkingDirectory) {
    test::TempDir dir;
    dir.write("work/only-here", "#!/bin/sh\n");
    auto agent = dir.write("agent.plist", test::xmlPlist("<key>Program</key><string>only-here</string>"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    bool broken = JunkSource::launchAgentIsBroken(agent);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(broken);
}

TEST(JunkSourceTest, UnreadableAndSpecialAgentFilesAreBrokenWithoutBlocking) {
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    auto locked = dir.write("locked.plist", test::xmlPlist("<key>Program</key><string>/bin/sh</string>"));
    chmod(locked.c_str(), 0600);
    EXPECT_EQ(test::runAsNobody([&] { return JunkSource::launchAgentIsBroken(locked) ? "broken" : "fine"; }),
              "broken");
    EXPECT_FALSE(JunkSource::launchAgentIsBroken(locked)); // its owner can read it

    // A FIFO named like an agent must not hang the scan waiting for a writer.
    auto fifo = dir / "pipe.plist";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto [finished, broken] =
        test::readUnwrittenFifo(fifo, [&] { return JunkSource::launchAgentIsBroken(fifo); });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(broken);
}
