/*
 * Runs AppInventory over small folder trees and compares the rows it stores with what a desktop,
 * dpkg, Flatpak, snapd or an AppImage folder would say. A Fixture owns the tree and an in-memory
 * database. A test writes files, sets the desktops or the dpkg folder if it needs them, calls
 * refresh() and reads the rows back. Passes are linked through the stored rows, so tests with
 * several passes move the rows' time stamps back in between. Overrides of the home folder, the
 * system folder and environment variables reach beyond one fixture and are undone within the test
 * that sets them.
 */
#include "AppFixtures.h"
#include "Error.h"
#include "apps/AppInventory.h"
#include "files/SafetyRules.h"
#include "platform/SystemFolders.h"
#include "protection/MalwareScanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace kestrova;
using test::EntryKeys;
using test::writeEntry;

namespace {

using Kind = AppInventory::Root::Kind;

// The members are initialised in the order declared, and dpkg is built from dir, so dir has to
// stay first.
struct Fixture {
    test::TempDir dir{"inventory"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    std::vector<std::string> desktops;
    // Nothing creates this folder, so no package owns anything until a test points dpkg at a
    // database it has written.
    std::filesystem::path dpkg = dir / "no-dpkg";

    std::vector<AppInventory::Root> roots() const {
        auto roots = test::fixtureRoots(dir);
        // Position 1 puts the user's Flatpak exports after the user's own entries and before the
        // system's, the same order DefaultRootsFollowTheXdgFolders expects of the real roots.
        roots.insert(roots.begin() + 1,
                     {dir / "user-flatpak/exports/share/applications", Kind::flatpakExports, true});
        return roots;
    }
    // Takes desktops and dpkg as they are at the time of the call, so set them first. A new
    // inventory still works on the same database and finds the rows of earlier ones. The id passed
    // as `own` is left out of the listing.
    AppInventory inventory(std::optional<std::string> own = std::nullopt) {
        return AppInventory(db, roots(), std::move(own), Packages(dpkg), desktops);
    }
    std::vector<InstalledApp> rows() {
        // Sorted by id so that tests can index the result. Capitals sort before small letters:
        // "Old.AppImage" comes before "appimagekit_viewer".
        return db->read([](Connection& c) { return c.fetchAll<InstalledApp>("ORDER BY bundle_id"); });
    }
    std::optional<InstalledApp> row(const std::string& id) {
        return db->read([&](Connection& c) { return c.fetchOne<InstalledApp>(id); });
    }
    std::vector<AppResource> resources() {
        return db->read([](Connection& c) { return c.fetchAll<AppResource>("ORDER BY path"); });
    }
    void insert(const InstalledApp& row) {
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    void insert(const AppResource& row) {
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    // As if the rows had been written by a pass in an earlier second.
    void age() {
        // The stamps are text with the year first, so comparing them as strings compares the
        // times, and 2001 is earlier than any current pass.
        db->write({}, [](Connection& c) {
            c.execute("UPDATE installed_app SET seen_at = '2001-01-01T00:00:00Z'");
        });
    }
};

// An entry whose program cannot be found is not listed, so the default is a command that is on the
// path of any usual system.
EntryKeys named(const std::string& name, const std::string& exec = "true") {
    return {{"Name", name}, {"Exec", exec}};
}

} // namespace

// What a desktop shows in its menu is what the inventory lists: the entry keys that hide an
// application, a program that is not there, the running desktop's OnlyShowIn / NotShowIn, and ids
// made from sub-folders.
TEST(AppInventoryTest, ListsTheEntriesADesktopShows) {
    struct Case {
        const char* label;
        std::string file;
        EntryKeys keys;
        // The names the running desktop goes by. With an empty list the desktop is unknown, and
        // OnlyShowIn then hides nothing.
        std::vector<std::string> desktops;
        std::optional<std::string> id; // nothing: not listed
    };
    // The id is the path below the applications folder without its ending, slashes turned into
    // dashes: kde/dolphin-ish.desktop gives kde-dolphin-ish.
    const std::vector<Case> cases{
        {"plain", "share/applications/org.example.Plain.desktop", named("Plain"), {}, "org.example.Plain"},
        {"NoDisplay",
         "share/applications/nodisplay.desktop",
         {{"Name", "N"}, {"Exec", "true"}, {"NoDisplay", "true"}},
         {},
         std::nullopt},
        {"Hidden",
         "share/applications/hidden.desktop",
         {{"Name", "H"}, {"Exec", "true"}, {"Hidden", "true"}},
         {},
         std::nullopt},
        {"TryExec missing",
         "share/applications/tryexec.desktop",
         {{"Name", "T"}, {"Exec", "true"}, {"TryExec", "kestrova-no-such-program"}},
         {},
         std::nullopt},
        {"Exec program missing",
         "share/applications/noexec.desktop",
         named("N", "kestrova-no-such-program %U"),
         {},
         std::nullopt},
        {"TryExec present",
         "share/applications/tryok.desktop",
         {{"Name", "T"}, {"Exec", "sh"}, {"TryExec", "sh"}},
         {},
         "tryok"},
        {"OnlyShowIn another desktop",
         "share/applications/only.desktop",
         {{"Name", "O"}, {"Exec", "true"}, {"OnlyShowIn", "KDE;"}},
         {"GNOME"},
         std::nullopt},
        {"OnlyShowIn this desktop",
         "share/applications/only.desktop",
         {{"Name", "O"}, {"Exec", "true"}, {"OnlyShowIn", "KDE;"}},
         {"ubuntu", "KDE"},
         "only"},
        {"OnlyShowIn with no desktop known",
         "share/applications/only.desktop",
         {{"Name", "O"}, {"Exec", "true"}, {"OnlyShowIn", "KDE;"}},
         {},
         "only"},
        {"NotShowIn this desktop",
         "share/applications/not.desktop",
         {{"Name", "N"}, {"Exec", "true"}, {"NotShowIn", "GNOME;"}},
         {"GNOME"},
         std::nullopt},
        {"nested folder", "share/applications/kde/dolphin-ish.desktop", named("D"), {}, "kde-dolphin-ish"},
        {"no .desktop ending", "share/applications/readme.txt", named("R"), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new tree and database for every case. Three cases use only.desktop under different
        // desktops, and a row left by one would decide the next.
        Fixture f;
        f.desktops = c.desktops;
        writeEntry(f.dir, c.file, c.keys);
        f.inventory().refresh({});
        auto rows = f.rows();
        if (!c.id) {
            EXPECT_TRUE(rows.empty()) << c.label;
            continue;
        }
        // Stops the test before rows[0] is read from an empty vector.
        ASSERT_EQ(rows.size(), 1u) << c.label;
        EXPECT_EQ(rows[0].bundleId, *c.id) << c.label;
        EXPECT_EQ(rows[0].path, (f.dir / c.file).string()) << c.label;
    }
    // Not an application at all.
    Fixture link;
    // A link is a valid entry of another type, while the second file cannot be parsed at all.
    // Neither gives a row, and the broken one must not make the refresh throw.
    link.dir.write("share/applications/site.desktop",
                   "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n");
    link.dir.write("share/applications/broken.desktop", "not a key file at all\n\x01\x02");
    link.inventory().refresh({});
    EXPECT_TRUE(link.rows().empty());
}

TEST(AppInventoryTest, NamesAreInTheUsersLanguage) {
    Fixture f;
    writeEntry(f.dir, "share/applications/notes.desktop",
               {{"Name", "Notes"}, {"Name[de]", "Notizen"}, {"Exec", "true"}});
    const char* saved = std::getenv("LANGUAGE");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    const std::string before = saved ? saved : "";
    ::setenv("LANGUAGE", "de", 1);
    f.inventory().refresh({});
    EXPECT_EQ(f.row("notes")->name, "Notizen");
    ::setenv("LANGUAGE", "en", 1);
    f.age();
    // This pass runs over the row that the German pass stored, so it also shows that the name is
    // read anew and not carried over.
    f.inventory().refresh({});
    EXPECT_EQ(f.row("notes")->name, "Notes");
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (saved)
        ::setenv("LANGUAGE", before.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
}

// The entry of highest precedence decides, as on every desktop: the user's copy hides or renames
// the system's, but a user's edited copy of a packaged entry keeps the package's facts.
TEST(AppInventoryTest, TheUsersEntryTakesPrecedence) {
    Fixture f;
    // The path is kept because the package's file list below has to name exactly this file.
    auto packaged = writeEntry(f.dir, "share/applications/editor.desktop", named("Editor"));
    writeEntry(f.dir, "user/applications/editor.desktop", named("My Editor"));
    writeEntry(f.dir, "share/applications/masked.desktop", named("Masked"));
    writeEntry(f.dir, "user/applications/masked.desktop",
               {{"Name", "Masked"}, {"Exec", "true"}, {"Hidden", "true"}});
    // The package owns the system's editor entry alone; nothing owns the user's copy. The row must
    // therefore join two sources: the name from the user's copy, the store and path from the
    // packaged one.
    f.dpkg = test::writeDpkgDatabase(
        f.dir, {{.name = "editor", .version = "3.1", .installedKiB = 2048, .files = {packaged.string()}}});
    f.inventory().refresh({});
    auto rows = f.rows();
    // Only the editor is left. The user's hidden copy of masked.desktop hides the system's entry,
    // although that one would be listed by itself.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bundleId, "editor");
    EXPECT_EQ(rows[0].name, "My Editor");
    EXPECT_EQ(rows[0].store, InstalledApp::Store::package);
    EXPECT_EQ(rows[0].path, packaged.string());
}

// Who installed an application decides how it can go and whether it may go at all.
TEST(AppInventoryTest, StoreAndSystemRules) {
    Fixture f;
    auto notes = writeEntry(f.dir, "share/applications/notes.desktop", named("Notes"));
    auto shell = writeEntry(f.dir, "share/applications/shell-tool.desktop", named("Shell tool"));
    auto vim = writeEntry(f.dir, "share/applications/vim.desktop", named("Vim"));
    // Its package below is neither essential nor of high priority, yet the row is expected to be a
    // system one, so this case covers a rule apart from those two.
    auto files = writeEntry(f.dir, "share/applications/org.gnome.Nautilus.desktop", named("Files", "sh"));
    writeEntry(f.dir, "share/applications/handmade.desktop", named("Handmade"));
    writeEntry(f.dir, "share/applications/hello_hello.desktop",
               {{"Name", "Hello"}, {"Exec", "sh"}, {"X-SnapInstanceName", "hello"}});
    writeEntry(f.dir, "user/applications/mine.desktop", named("Mine"));
    // Fields left out take the defaults of PackageFixture, which is where the version "1.0"
    // expected below comes from. Bash is protected by its essential flag and vim-common by its
    // priority. The package oldthing is removed with its configuration left behind, and owns no
    // entry.
    f.dpkg = test::writeDpkgDatabase(
        f.dir, {{.name = "notes", .version = "1.2-3", .installedKiB = 2048, .files = {notes.string()}},
                {.name = "bash", .essential = true, .files = {shell.string()}},
                {.name = "vim-common", .priority = "important", .files = {vim.string()}},
                {.name = "nautilus", .files = {files.string()}},
                {.name = "oldthing", .status = "deinstall ok config-files", .files = {}}});
    // A Flatpak of the user's, with its metainfo.
    f.dir.write("user-flatpak/app/org.example.Paint/current/active/files/bin/paint", std::string(3000, 'x'));
    f.dir.write("user-flatpak/app/org.example.Paint/current/active/metadata",
                "[Application]\nname=org.example.Paint\n");
    // The metainfo offers choices on purpose: a German developer name before the one without a
    // language, and two releases. The row must take "Example Studio" and the first release, 4.2.
    f.dir.write(
        "user-flatpak/app/org.example.Paint/current/active/files/share/metainfo/"
        "org.example.Paint.metainfo.xml",
        "<?xml version=\"1.0\"?>\n<component type=\"desktop-application\"><id>org.example.Paint</id>"
        "<developer id=\"org.example\"><name xml:lang=\"de\">Beispiel</name><name>Example Studio</name>"
        "</developer><releases><release version=\"4.2\" date=\"2026-01-01\"/>"
        "<release version=\"4.1\"/></releases></component>\n");
    // The command goes through sh so that the entry also counts as runnable on a machine without
    // flatpak. X-Flatpak carries the application's id.
    writeEntry(f.dir, "user-flatpak/exports/share/applications/org.example.Paint.desktop",
               {{"Name", "Paint"},
                {"Exec", "sh -c 'flatpak run org.example.Paint'"},
                {"X-Flatpak", "org.example.Paint"}});

    // Kept in a variable because details() and packages() are asked of the same object after its
    // refresh.
    auto inventory = f.inventory();
    // Six entries in the system's folder, one of the user's and one Flatpak. A package without an
    // entry adds nothing to the count.
    EXPECT_EQ(inventory.refresh({}), 8);
    struct Expected {
        const char* id;
        InstalledApp::Store store;
        std::optional<std::string> version;
        std::optional<std::string> vendor;
    };
    const std::vector<Expected> expected{
        {"notes", InstalledApp::Store::package, "1.2-3", std::nullopt},
        {"shell-tool", InstalledApp::Store::system, "1.0", std::nullopt},
        {"vim", InstalledApp::Store::system, "1.0", std::nullopt},
        {"org.gnome.Nautilus", InstalledApp::Store::system, "1.0", std::nullopt},
        {"handmade", InstalledApp::Store::direct, std::nullopt, std::nullopt},
        {"hello_hello", InstalledApp::Store::snap, std::nullopt, std::nullopt},
        {"mine", InstalledApp::Store::direct, std::nullopt, std::nullopt},
        {"org.example.Paint", InstalledApp::Store::flatpak, "4.2", "Example Studio"},
    };
    for (const auto& e : expected) {
        auto row = f.row(e.id);
        ASSERT_TRUE(row) << e.id;
        EXPECT_EQ(row->store, e.store) << e.id;
        // The system flag has to agree with the store in both directions: set for system rows,
        // clear for the others.
        EXPECT_EQ(row->isSystem, e.store == InstalledApp::Store::system) << e.id;
        EXPECT_EQ(row->version, e.version) << e.id;
        EXPECT_EQ(row->vendor, e.vendor) << e.id;
    }
    // dpkg counts in KiB and the row in bytes: 2048 KiB are 2097152 bytes.
    EXPECT_EQ(f.row("notes")->bundleBytes, 2048 * 1024);
    // A lower bound, because the metadata and metainfo files lie in the same folder as the 3000
    // bytes of the program.
    EXPECT_GE(f.row("org.example.Paint")->bundleBytes, 3000);
    EXPECT_EQ(inventory.details().at("notes").package, "notes");
    // Just the last word of the Status line "deinstall ok config-files" is reported.
    EXPECT_EQ(inventory.packages().at("oldthing").status, "config-files");
}

// A snap's row carries the space of its images and the version snapd installed.
TEST(AppInventoryTest, SnapsTakeTheirSpaceAndVersionFromSnapd) {
    Fixture f;
    // snapd names an image after the snap and its revision, here revision 42 of hello. The row's
    // size must be the 8192 bytes of this file.
    f.dir.write("system/var/lib/snapd/snaps/hello_42.snap", std::string(8192, 'x'));
    // The version has to stay text. Read as a number, 2.10 would turn into 2.1.
    f.dir.write("system/snap/hello/current/meta/snap.yaml", "name: hello\nversion: 2.10\n");
    writeEntry(f.dir, "share/applications/hello_hello.desktop",
               {{"Name", "Hello"}, {"Exec", "sh"}, {"X-SnapInstanceName", "hello"}});
    // From here on the inventory looks for /var/lib/snapd and /snap below the fixture and not on
    // the machine running the test.
    AppInventory::overrideSystemFolder((f.dir / "system").string());
    // A failed ASSERT returns from the test early. The destructor removes the override on that way
    // out too, so later tests see the real folders.
    struct Reset {
        ~Reset() { AppInventory::overrideSystemFolder(std::nullopt); }
    } reset;
    f.inventory().refresh({});
    auto row = f.row("hello_hello");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->store, InstalledApp::Store::snap);
    EXPECT_EQ(row->bundleBytes, 8192);
    EXPECT_EQ(row->version, "2.10");
}

// An AppImage is an ELF file carrying the AppImage marker; the entry an integration tool wrote
// for it names it and is part of it, not an application of its own.
TEST(AppInventoryTest, AppImagesByTheirMarkerAndIntegratedEntry) {
    Fixture f;
    auto viewer = f.dir.write("Applications/Viewer-2.1.AppImage", test::elfBytes(2, true));
    // Integration tools write entries only for AppImages that can run.
    ::chmod(viewer.c_str(), 0755);
    // ELF class 1 makes this the 32-bit case. It lies one folder down and is not executable, and
    // must be listed all the same.
    auto old = f.dir.write("Applications/Tools/Old.AppImage", test::elfBytes(1, true));
    // Three files that must not be listed: an ELF file without the marker, a script that has only
    // the file ending, and a real AppImage two folders down, which is deeper than the search goes.
    f.dir.write("Applications/plain-elf", test::elfBytes(2, false));
    f.dir.write("Applications/script.AppImage", "#!/bin/sh\n");
    f.dir.write("Applications/Tools/Deeper/Too-deep.AppImage", test::elfBytes(2, true));
    // The entry is tied to its AppImage through Exec, so the quotes and the %U must be taken off
    // before the path is compared with the file.
    writeEntry(f.dir, "user/applications/appimagekit_viewer.desktop",
               {{"Name", "Viewer"},
                {"Exec", "\"" + viewer.string() + "\" %U"},
                {"Icon", "viewer"},
                {"X-AppImage-Version", "2.1"}});

    auto inventory = f.inventory();
    inventory.refresh({});
    auto rows = f.rows();
    // The viewer's file and its entry make one row together. Its id and name come from the entry,
    // while its path and size are those of the AppImage.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bundleId, "Old.AppImage");
    EXPECT_EQ(rows[0].name, "Old");
    EXPECT_TRUE(rows[0].is32bit);
    EXPECT_EQ(rows[0].path, old.string());
    EXPECT_EQ(rows[1].bundleId, "appimagekit_viewer");
    EXPECT_EQ(rows[1].name, "Viewer");
    EXPECT_EQ(rows[1].version, "2.1");
    EXPECT_FALSE(rows[1].is32bit);
    EXPECT_EQ(rows[1].store, InstalledApp::Store::appimage);
    EXPECT_EQ(rows[1].path, viewer.string());
    EXPECT_GE(rows[1].bundleBytes, 4096);
    const auto& details = inventory.details().at("appimagekit_viewer");
    EXPECT_EQ(details.icon, "viewer");
    // The row holds the path of the image, so the details are where the path of the entry is kept.
    EXPECT_EQ(details.integratedEntry, (f.dir / "user/applications/appimagekit_viewer.desktop").string());
}

// An AppImage is known by its file name. Copies of one name in two folders are two applications:
// the copy stored under the name keeps it (else the one directly in the folder searched), and the
// other is named with its folder too.
TEST(AppInventoryTest, CopiesOfOneAppImageNameAreEachListed) {
    struct Case {
        const char* what;
        // The copy of an earlier refresh, stored under the file name.
        std::optional<std::string> stored;
        std::map<std::string, std::string> ids; // path below the home: id
    };
    const std::vector<Case> cases{
        {"one copy", std::nullopt, {{"Applications/Obsidian-1.5.3.AppImage", "Obsidian-1.5.3.AppImage"}}},
        {"two copies",
         std::nullopt,
         {{"Applications/Obsidian-1.5.3.AppImage", "Obsidian-1.5.3.AppImage"},
          {"Applications/Obsidian/Obsidian-1.5.3.AppImage",
           "Obsidian-1.5.3.AppImage (~/Applications/Obsidian)"}}},
        {"two copies, the deeper one stored before",
         "Applications/Obsidian/Obsidian-1.5.3.AppImage",
         {{"Applications/Obsidian-1.5.3.AppImage", "Obsidian-1.5.3.AppImage (~/Applications)"},
          {"Applications/Obsidian/Obsidian-1.5.3.AppImage", "Obsidian-1.5.3.AppImage"}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Ids of second copies show their folder relative to the home, so the home has to be the
        // fixture for "~/Applications/Obsidian" to come out.
        AppInventory::overrideHomeFolder(f.dir.path().string());
        for (const auto& [path, id] : c.ids)
            f.dir.write(path, test::elfBytes(2, true));
        // Stands for an earlier refresh that saw only this copy. In the last case the deeper copy
        // holds the plain name, so the one directly in Applications gets "(~/Applications)" added,
        // the reverse of the case before.
        if (c.stored) {
            f.insert(test::appRow("Obsidian-1.5.3.AppImage", "Obsidian", (f.dir / *c.stored).string()));
            f.age();
        }
        f.inventory().refresh({});
        // Undone right after the refresh, before any check can end the test.
        AppInventory::overrideHomeFolder(std::nullopt);
        // Keyed by the path below the fixture, because the temporary folder's own path is not
        // known to the table. Comparing whole maps catches a row too many as well as a missing
        // one.
        std::map<std::string, std::string> ids;
        for (const auto& row : f.rows())
            ids[std::filesystem::relative(row.path, f.dir.path()).string()] = row.bundleId;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST(AppInventoryTest, RefreshCarriesStoredValuesOverAndSkipsItself) {
    Fixture f;
    auto entry = writeEntry(f.dir, "share/applications/editor.desktop", named("Editor"));
    // This id has to match ownBundleIdentifier(), which is passed as `own` below; otherwise the
    // entry would be listed as a second application.
    writeEntry(f.dir, "share/applications/com.vellorquadin.quorvanel.desktop", named("Wox Quorvanel"));
    // Each part of this row has a role: the old name must be replaced, the 2020 stamp must survive
    // as the creation time while the seen time moves on, and the three values set next must be
    // kept, since nothing in the fixture's files supplies them.
    auto stored = test::appRow("editor", "Old name", entry.string(), "2020-01-01T00:00:00Z");
    stored.resourcesBytes = 4242;
    stored.glintFeedUrl = "https://example.com/feed";
    stored.updateJson = "{\"v\":2}";
    f.insert(stored);

    std::vector<std::string> progress;
    // The callback gets the display name of an application that is listed. The entry skipped as
    // our own is not reported, so progress and count agree.
    int count = f.inventory(AppInventory::ownBundleIdentifier()).refresh({}, [&](const std::string& name) {
        progress.push_back(name);
    });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(progress, std::vector<std::string>{"Editor"});
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Editor");
    EXPECT_EQ(rows[0].createdAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(rows[0].resourcesBytes, 4242);
    EXPECT_EQ(rows[0].glintFeedUrl, stored.glintFeedUrl);
    EXPECT_EQ(rows[0].updateJson, stored.updateJson);
    EXPECT_GT(rows[0].seenAt, "2020-01-01T00:00:00Z");
}

TEST(AppInventoryTest, SweepDropsVanishedAppsAndFlagsTheirFiles) {
    Fixture f;
    auto editor = writeEntry(f.dir, "share/applications/editor.desktop", named("Editor"));
    auto image = f.dir.write("Applications/Tool.AppImage", test::elfBytes(2, true));
    auto inventory = f.inventory();
    inventory.refresh({});
    // One file row for either application, so that a flag set on the wrong one shows. Neither path
    // exists on disk, which means the flag can only follow the application and not the file.
    f.insert(test::resourceRow("editor", "/x/editor-config", AppResource::Kind::support, 1, false));
    f.insert(test::resourceRow("Tool.AppImage", "/x/tool-config", AppResource::Kind::support, 1, false));

    // A second pass in the same second must not take its own rows for gone.
    inventory.refresh({});
    EXPECT_EQ(f.rows().size(), 2u);

    // The entry is gone but its folder can still be read, so here a missing file does mean a
    // removed application.
    std::filesystem::remove(editor);
    // Without this the editor's row would still carry the stamp of the current second, and the
    // sweep would take it for just seen.
    f.age();
    inventory.refresh({});
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bundleId, "Tool.AppImage");
    // The row of the application goes, but those of its files stay and are flagged, so what it
    // left behind can still be found.
    auto resources = f.resources();
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_TRUE(resources[0].isLeftover);  // the editor's
    EXPECT_FALSE(resources[1].isLeftover); // the AppImage's

    // A folder that cannot be read says nothing of the applications it held.
    std::filesystem::remove_all(f.dir / "Applications");
    // Aged again, so that the row can only survive because its folder is unreadable, not because
    // its stamp is recent.
    f.age();
    inventory.refresh({});
    EXPECT_EQ(f.rows().size(), 1u);
    EXPECT_FALSE(f.resources()[1].isLeftover);
    (void)image;
}

TEST(AppInventoryTest, CancelledRefreshLeavesTheTableAsItWas) {
    Fixture f;
    writeEntry(f.dir, "share/applications/editor.desktop", named("Editor"));
    // No file backs this row. A completed pass would drop it and add the editor, so an unchanged
    // table shows that neither half of the work was written.
    auto stored = test::appRow("gone", "Gone", (f.dir / "share/applications/gone.desktop").string());
    f.insert(stored);
    std::stop_source source;
    // Requested before the refresh starts, so the outcome does not depend on timing.
    source.request_stop();
    EXPECT_THROW(f.inventory().refresh(source.get_token()), Cancelled);
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    // Compares the whole row, which also covers a seen time that moved before the cancellation
    // took effect.
    EXPECT_EQ(rows[0], stored);
}

TEST(AppInventoryTest, DefaultRootsFollowTheXdgFolders) {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    // A copy for the same reason as with LANGUAGE above: the setenv that follows may invalidate
    // the pointer.
    const std::string before = saved ? saved : "";
    ::setenv("XDG_DATA_DIRS", "/opt/share/:/usr/share:/var/lib/flatpak/exports/share", 1);
    AppInventory::overrideHomeFolder("/home/fixture");
    auto roots = AppInventory::defaultRoots();
    AppInventory::overrideHomeFolder(std::nullopt);
    if (saved)
        ::setenv("XDG_DATA_DIRS", before.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_DIRS");
    // Asked for after the home override is removed, and still expected to match, so the override
    // reaches only the three folders given below /home/fixture.
    const auto data = SystemFolders::applicationSupport();
    // The order is precedence, not just the order of the variable. The system's Flatpak exports
    // are last in XDG_DATA_DIRS but come before the plain folders, and are recognised as exports
    // by their path. The slash ending "/opt/share/" must not show in the result.
    const std::vector<AppInventory::Root> expected{
        {data / "applications", Kind::entries, true, false},
        {data / "flatpak/exports/share/applications", Kind::flatpakExports, true, false},
        {"/var/lib/flatpak/exports/share/applications", Kind::flatpakExports, false, false},
        {"/opt/share/applications", Kind::entries, false, false},
        {"/usr/share/applications", Kind::entries, false, false},
        {"/home/fixture/Applications", Kind::appImages, true, true},
        {"/home/fixture/AppImages", Kind::appImages, true, true},
        {"/home/fixture/.local/bin", Kind::appImages, true, false},
    };
    EXPECT_EQ(roots, expected);
}

// "Last opened" is read from a time our own scans never move: an application nobody started for
// years stays unused through any number of refreshes and malware scans, while starting it
// (reading its program) counts as a use.
TEST(AppInventoryTest, OurScansLeaveTheLastOpenedDateAlone) {
    Fixture f;
    auto image = f.dir.write("Applications/Old.AppImage", test::elfBytes(2, true));
    // Read in 2020, written before: the next plain read moves the access time ("relatime").
    timespec times[2]{{1577836800, 0}, {1546300800, 0}};
    // The access time 1577836800 is 2020-01-01T00:00:00Z, the text expected below, and the write
    // time is one year earlier. An access time more than a day old is one that "relatime" updates
    // on a read.
    ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const std::string longAgo = "2020-01-01T00:00:00Z";
    // With no row or several it gives nothing, so the comparison fails cleanly and no missing row
    // is read.
    auto lastOpened = [&] {
        auto rows = f.rows();
        return rows.size() == 1 ? rows[0].lastOpenedAt : std::nullopt;
    };
    f.inventory().refresh({});
    EXPECT_EQ(lastOpened(), longAgo);

    ScanSession protection(Module::protection, std::nullopt, false);
    f.db->write({}, [&](Connection& c) { c.insert(protection); });
    // The scan covers the folder that holds the image, so it has a reason to read the very file
    // whose access time is being watched.
    MalwareScanner(f.db).scan({}, protection, f.dir.path().string(),
                              std::vector{MalwareScanner::Root((f.dir / "Applications").string(), false, 6)},
                              false, {});
    // The scan itself does not fill in the date; it takes another refresh to show whether the scan
    // moved the access time.
    f.inventory().refresh({});
    EXPECT_EQ(lastOpened(), longAgo);

    { std::ifstream(image).get(); }
    // One byte read through an ordinary stream has just stood in for starting the application.
    // This part needs a file system that records access times; under "noatime" the date would stay
    // in 2020.
    f.inventory().refresh({});
    ASSERT_TRUE(lastOpened());
    // The hour leaves room for coarse time stamps and a slow run, while 2020 is still far outside
    // it.
    EXPECT_GT(*Clock::date(lastOpened()), std::chrono::system_clock::now() - std::chrono::hours(1));
}

// Listing the entry folders and the AppImage folders is no use of them: every folder the inventory
// reads keeps its access time, as it does under every other scan of ours.
TEST(AppInventoryTest, ListedFoldersKeepTheirAccessTime) {
    Fixture f;
    writeEntry(f.dir, "user/applications/sub/notes.desktop", named("Notes"));
    writeEntry(f.dir, "share/applications/viewer.desktop", named("Viewer"));
    f.dir.write("Applications/Tools/Old.AppImage", test::elfBytes(2, true));
    // Includes the folders one level down, since the search opens those as well.
    const std::vector<std::filesystem::path> folders{
        f.dir / "user/applications", f.dir / "user/applications/sub", f.dir / "share/applications",
        f.dir / "Applications", f.dir / "Applications/Tools"};
    // Read in 2020, written before: the next plain read moves the access time ("relatime").
    const timespec times[2]{{1577836800, 0}, {1546300800, 0}};
    // Done after all files are written, because creating a file in a folder changes its write
    // time.
    for (const auto& folder : folders)
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    f.inventory().refresh({});
    // Proves that the folders were really read. Had the refresh skipped them, their access times
    // would be unchanged for the wrong reason.
    ASSERT_EQ(f.rows().size(), 3u);
    for (const auto& folder : folders) {
        // stat reads only the metadata and so does not disturb the time it checks.
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec) << folder;
    }
}

// "Last opened" and "32-bit" are read from the application's own program only: an entry that
// starts an interpreter, or a snap's shared launcher, says nothing of the application by that
// program's access time or word size.
TEST(AppInventoryTest, LastUseAndWordSizeComeOnlyFromTheApplicationsOwnProgram) {
    Fixture f;
    // Resolved first, so that the paths in Exec and in the package lists still name the real files
    // if the temporary folder lies behind a symbolic link.
    const auto root = std::filesystem::canonical(f.dir.path());
    // All three programs are 32-bit and share one old access time. If the inventory reads a
    // program that is not the application's own, both columns give it away.
    auto own = f.dir.write("opt/notes/notes", test::elfBytes(1, false));
    auto loose = f.dir.write("opt/handmade/handmade", test::elfBytes(1, false));
    auto interpreter = f.dir.write("usr/lib/runtime/interp", test::elfBytes(1, false));
    for (const auto& program : {own, loose, interpreter}) {
        // The programs need the execute permission, or the entries that start them would count as
        // having no program and not be listed.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        // Read in 2020, written before: reading it again leaves the access time alone.
        timespec times[2]{{1577836800, 0}, {1546300800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, program.c_str(), times, 0), 0);
    }
    auto ownPath = (root / "opt/notes/notes").string();
    auto loosePath = (root / "opt/handmade/handmade").string();
    auto interpreterPath = (root / "usr/lib/runtime/interp").string();
    auto notes = writeEntry(f.dir, "share/applications/notes.desktop", named("Notes", ownPath));
    auto viewer = writeEntry(f.dir, "share/applications/viewer.desktop",
                             named("Viewer", interpreterPath + " /opt/v.py"));
    // No package owns this entry or its program, so the program counts as the application's own.
    // The script entry next to it has no package either, but its program belongs to the package
    // runtime and therefore says nothing.
    writeEntry(f.dir, "share/applications/handmade.desktop", named("Handmade", loosePath));
    writeEntry(f.dir, "share/applications/script.desktop", named("Script", interpreterPath + " main.py"));
    // Starts the same program as the handmade entry. Only the snap key differs, so it alone must
    // be what keeps the date and word size out of this row.
    writeEntry(f.dir, "share/applications/hello_hello.desktop",
               {{"Name", "Hello"}, {"Exec", loosePath}, {"X-SnapInstanceName", "hello"}});
    // Ownership decides the packaged cases. The package notes holds both its entry and its
    // program, so the program is its own; viewer's entry and the program it starts belong to two
    // different packages.
    f.dpkg = test::writeDpkgDatabase(f.dir, {{.name = "notes", .files = {notes.string(), ownPath}},
                                             {.name = "viewer", .files = {viewer.string()}},
                                             {.name = "runtime", .files = {interpreterPath}}});
    f.inventory().refresh({});

    const std::optional<std::string> longAgo = "2020-01-01T00:00:00Z";
    struct Expected {
        const char* id;
        std::optional<std::string> lastOpened;
        bool is32bit;
    };
    const Expected expected[] = {
        {"notes", longAgo, true},        {"viewer", std::nullopt, false},      {"handmade", longAgo, true},
        {"script", std::nullopt, false}, {"hello_hello", std::nullopt, false},
    };
    for (const auto& e : expected) {
        auto row = f.row(e.id);
        ASSERT_TRUE(row) << e.id;
        EXPECT_EQ(row->lastOpenedAt, e.lastOpened) << e.id;
        EXPECT_EQ(row->is32bit, e.is32bit) << e.id;
    }
}

// An interpreter or a launch wrapper never names the application's folders: the script it runs may,
// or nothing does.
TEST(AppInventoryTest, InterpretersLendNoNameToTheApplication) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* name;
    };
    // Options and assignments are passed over until something names the application. In "env
    // LANG=C python3 /home/al/app.py" the assignment goes, python3 is itself an interpreter, and
    // the script gives "app". Some options take a value: after -cp the jar is skipped and the main
    // class is kept whole, while -m and -jar name the program directly. Code given inline with -c
    // or -e, a bare field code such as %f, and launchers such as flatpak and steam leave the name
    // empty.
    const std::vector<Case> cases{
        {"/opt/Notes/notes", {"%U"}, "notes"},
        {"bash", {"/home/al/bin/backup-docs.sh"}, "backup-docs"},
        {"/usr/bin/python3.11", {"-u", "/home/al/tools/sync.py", "%F"}, "sync"},
        {"python3", {"-m", "photoshelf"}, "photoshelf"},
        {"env", {"GDK_BACKEND=x11", "/opt/Pad/pad"}, "pad"},
        {"env", {"LANG=C", "python3", "/home/al/app.py"}, "app"},
        {"java", {"-cp", "/opt/lib/all.jar", "org.example.Main"}, "org.example.Main"},
        {"java", {"-jar", "/opt/Draw/draw.jar"}, "draw"},
        {"sh", {"-c", "cd ~/src && make"}, ""},
        {"perl", {"-e", "print 1"}, ""},
        {"bash", {}, ""},
        {"bash", {"%f"}, ""},
        {"flatpak", {"run", "org.example.Pad"}, ""},
        {"steam", {"steam://rungameid/570"}, ""},
        {"electron25", {"/usr/lib/app/app.asar"}, "app"},
        {"env", {"flatpak", "run", "org.example.Pad"}, ""},
    };
    for (const auto& c : cases) {
        // Filled in by hand and not read from a file, so none of these programs or scripts has to
        // exist on the machine.
        DesktopEntry::Entry entry;
        entry.programName = c.program;
        entry.arguments = c.arguments;
        EXPECT_EQ(AppInventory::programNameOf(entry), c.name) << c.program;
    }
}
