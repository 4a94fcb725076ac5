/*
 * Checks how autostart entries and systemd units are read into a label, a command, a disabled flag
 * and a flag for whether the file is an entry at all, when a unit counts as enabled, and how a
 * program name is looked up. The files are written to a temporary folder and read back from disk,
 * since the result depends on the file's name and, for a unit, on links in folders beside it.
 * Reading and the link check must agree: a unit is disabled exactly when no such link enables it.
 * The lookup test changes the working folder of the whole process and has to put it back.
 */
#include "startup/StartupEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrova;

namespace {

// The file name counts as much as the text: its ending decides how the text is read, and its stem
// is the label when there is no Name, so bare.desktop gives "bare".
struct EntryCase {
    const char* name;
    const char* file;
    const char* text;
    StartupEntry expected;
};

} // namespace

// Unit cases expect disabled to be true because no link in the folder enables them. In
// "-@/usr/bin/agent agent-name --flag" the prefixes are cut off, and the @ makes agent-name the
// process's argv[0], so the command is just the path and --flag. In reset.service the empty
// ExecStart drops /bin/old, the backslash joins --continued to its line, and of the two commands
// left the first is taken.
TEST(StartupEntryTest, ReadsAutostartEntriesAndUnitsAsTheSessionAndSystemdDo) {
    // Needn't exist: it only replaces %h, so %h/bin/new becomes /home/u/bin/new.
    const std::string home = "/home/u";
    // In the first case the quotes keep "/opt/Sync Tool/sync" one word, %U and the quoted %f
    // vanish because no file is passed, and %% becomes a single %, which leaves three words.
    // Name[de] is a translation and doesn't replace Name.
    const EntryCase cases[] = {
        {"a named entry with quoted words and field codes",
         "app.desktop",
         "[Desktop Entry]\nType=Application\nName=Sync Tool\nName[de]=Abgleich\n"
         "Exec=\"/opt/Sync Tool/sync\" --tray %U %% \"%f\"\n",
         {"Sync Tool", {"/opt/Sync Tool/sync", "--tray", "%"}, false, true}},
        {"without a Name the file gives the label",
         "bare.desktop",
         "[Desktop Entry]\nExec=bare-tool\n",
         {"bare", {"bare-tool"}, false, true}},
        {"Hidden hides it",
         "hidden.desktop",
         "[Desktop Entry]\nName=H\nExec=/bin/true\nHidden=true\n",
         {"H", {"/bin/true"}, true, true}},
        {"GNOME's switch turns it off",
         "off.desktop",
         "[Desktop Entry]\nName=Off\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n",
         {"Off", {"/bin/true"}, true, true}},
        {"GNOME's switch left on",
         "on.desktop",
         "[Desktop Entry]\nName=On\nExec=/bin/true\nX-GNOME-Autostart-enabled=true\nHidden=false\n",
         {"On", {"/bin/true"}, false, true}},
        {"an unbalanced quote gives no command",
         "quote.desktop",
         "[Desktop Entry]\nName=Q\nExec=\"/bin/true\n",
         {"Q", {}, false, true}},
        {"no Desktop Entry group is no entry",
         "other.desktop",
         "[Something]\nExec=/bin/true\n",
         {"other", {}, false, false}},
        {"not a key file at all", "junk.desktop", "just some text", {"junk", {}, false, false}},
        {"a unit's prefixes and its own argv[0]",
         "svc.service",
         "[Unit]\nDescription=x\n[Service]\nExecStart=-@/usr/bin/agent agent-name --flag\n",
         {"svc", {"/usr/bin/agent", "--flag"}, true, true}},
        {"every prefix systemd knows",
         "prefixed.service",
         "[Service]\nExecStart=:+!!/usr/bin/tool a\n",
         {"prefixed", {"/usr/bin/tool", "a"}, true, true}},
        {"an empty ExecStart clears the ones before; %h is the home",
         "reset.service",
         "[Service]\nExecStart=/bin/old\nExecStart=\n; comment\n# comment\nExecStart=%h/bin/new \\\n"
         "  --continued\nExecStart=/bin/second\n",
         {"reset", {"/home/u/bin/new", "--continued"}, true, true}},
        {"ExecStart outside [Service] is not the command",
         "wrong.service",
         "[Unit]\nExecStart=/bin/nope\n[Install]\nWantedBy=default.target\n",
         {"wrong", {}, true, true}},
    };
    // One folder serves all cases, which works because their file names differ.
    test::TempDir dir("entries");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.write(c.file, c.text);
        EXPECT_EQ(StartupEntry::read(path.string(), home), c.expected);
    }
}

// The link may sit in a .wants or a .requires folder of any target beside the unit.
TEST(StartupEntryTest, AUnitIsEnabledOnlyByALinkSystemctlWouldMake) {
    test::TempDir dir("units");
    const std::string folder = dir.path().string();
    dir.write("plain.service", "[Service]\nExecStart=/bin/true\n");
    dir.write("wanted.service", "[Service]\nExecStart=/bin/true\n");
    dir.write("req.service", "[Service]\nExecStart=/bin/true\n");
    dir.write("tmpl@.service", "[Service]\nExecStart=/bin/true %i\n");
    dir.write("copied.service", "[Service]\nExecStart=/bin/true\n");
    dir.mkdir("default.target.wants");
    dir.mkdir("multi-user.target.requires");
    std::filesystem::create_symlink(dir / "wanted.service", dir / "default.target.wants/wanted.service");
    std::filesystem::create_symlink(dir / "req.service", dir / "multi-user.target.requires/req.service");
    // A template is enabled through an instance: the link has the instance name "one" between @
    // and the ending, so it can't be found by looking for the unit's own file name.
    std::filesystem::create_symlink(dir / "tmpl@.service", dir / "default.target.wants/tmpl@one.service");
    // A file of the same name is no enablement: systemctl makes links.
    dir.write("default.target.wants/copied.service", "[Service]\nExecStart=/bin/true\n");

    const std::pair<const char*, bool> cases[] = {{"plain.service", false},
                                                  {"wanted.service", true},
                                                  {"req.service", true},
                                                  {"tmpl@.service", true},
                                                  {"copied.service", false}};
    for (const auto& [name, enabled] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StartupEntry::unitIsEnabled(folder, name), enabled);
        // read has to come to the same answer as unitIsEnabled, only turned round.
        EXPECT_EQ(StartupEntry::read(folder + "/" + name, "/home/u").disabled, !enabled);
    }
}

TEST(StartupEntryTest, ABareProgramIsFoundOnTheSearchPathNeverInTheWorkingFolder) {
    test::TempDir dir("path");
    auto tool = dir.write("bin/tool", "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    auto plain = dir.write("bin/notexec", "data");
    // Without an execute bit the file is found by name but is no program.
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    // A folder normally has execute bits too, so looking at the permissions alone would take it
    // for a program.
    dir.mkdir("bin/folder");
    dir.write("cwd/here", "");
    const std::string bin = (dir / "bin").string();

    // The working folder belongs to the process, not to the test. The checks below are EXPECT and
    // not ASSERT, so a failed one still reaches the line that restores it, before the temporary
    // folder is removed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir / "cwd");
    // "/nowhere:" before the real folder shows that a missing folder in the list is passed over.
    // The empty name must not match the bin folder itself.
    struct Case {
        const char* program;
        std::string searchPath;
        bool exists;
    } cases[] = {
        {"tool", "/nowhere:" + bin, true},
        {"tool", "/nowhere", false},
        {"notexec", bin, false},
        {"folder", bin, false},
        // The working folder is not searched, through an empty or a relative entry alike.
        {"here", ":.:" + bin, false},
        {"", bin, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on " + c.searchPath);
        EXPECT_EQ(StartupEntry::programExists(c.program, c.searchPath), c.exists);
    }
    // A full path is checked as it stands: it is found with an empty search path, and a missing
    // file isn't found although its folder is searched.
    EXPECT_TRUE(StartupEntry::programExists(tool.string(), ""));
    EXPECT_FALSE(StartupEntry::programExists((dir / "bin/gone").string(), bin));
    std::filesystem::current_path(previous);
}
