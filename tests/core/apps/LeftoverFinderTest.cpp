/*
 * Checks how LeftoverFinder ties files in a home to an application by id and name, finds the data
 * of programs already gone, and turns recorded leftovers into findings. The collecting tests
 * create files and compare the returned resources. The scanning tests insert app_resource rows
 * first, run scanLeftovers, then read groups, findings and the surviving rows from the in-memory
 * database that the fixture and the finder share. The final test looks only at the metadata text
 * stored with a finding.
 */
#include "AppFixtures.h"
#include "Error.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "apps/LeftoverFinder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

using Kind = AppResource::Kind;

struct Fixture {
    test::TempDir dir{"leftovers"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::applications, std::nullopt, true};
    // Members are initialised in the order they are declared, so db and dir have to stay above the
    // finder that is built from them.
    LeftoverFinder finder{db, dir.path()};

    Fixture() {
        db->write({}, [&](Connection& c) { c.insert(session); });
    }

    // Only puts the path together. A test that wants something to exist there has to write it, and
    // several leave it missing on purpose.
    std::string library(const std::string& relative) const { return (dir / "Library" / relative).string(); }
    // Records a path as a leftover without touching the disk. The size of 7 is just what the row
    // says, not a measurement.
    void leftover(const std::string& bundleId, const std::string& path, Kind kind = Kind::support,
                  int64_t bytes = 7) {
        auto row = test::resourceRow(bundleId, path, kind, bytes, true);
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    void ignore(const std::string& kind, const std::string& value) {
        IgnoreRule rule("uninstaller", kind, value, "test");
        db->write({}, [&](Connection& c) { c.insert(rule); });
    }
    // Sorted by position, because the tests address the groups by index.
    std::vector<FindingGroup> groups() {
        return db->read([](Connection& c) { return c.fetchAll<FindingGroup>("ORDER BY sort_order"); });
    }
    std::vector<Finding> findings() {
        return db->read([](Connection& c) { return c.fetchAll<Finding>("ORDER BY path"); });
    }
    // Lists the rows of every application, flagged as leftovers or not, so it shows what a scan
    // deleted and what it spared.
    std::vector<std::string> resourcePaths() {
        return db->read([](Connection& c) {
            return c.column<std::string>("SELECT path FROM app_resource ORDER BY path");
        });
    }
};

} // namespace

TEST(LeftoverFinderTest, CollectsWhatMatchesTheIdOrTheNames) {
    Fixture f;
    struct Entry {
        const char* relative;
        std::optional<Kind> expected; // nothing: must not be collected
    };
    // The id is matched more loosely than the names: it may be followed by a dot and more, as in
    // org.example.editor.Updater, whereas a name has to match the whole entry, so editor.conf is
    // out. org.example.editorx fails too, because the id is not followed by a dot there.
    const std::vector<Entry> entries{
        {".config/org.example.Editor/settings.json", Kind::support},
        {".config/Code/User/settings.json", Kind::support}, // the program's name, any case
        {".config/editor/x", Kind::support},                // the application's name
        {".config/editor.conf", std::nullopt},              // the name plus an extension
        {".config/org.example.editorx/x", std::nullopt},
        {".config/.org.example.editor/x", std::nullopt},
        {".config/dconf/user", std::nullopt}, // the desktop's own, whatever the names
        {".config/autostart/x.desktop", std::nullopt},
        {".config/gtk-3.0/bookmarks", std::nullopt},
        {".config/mimeapps.list", std::nullopt},
        {".local/share/org.example.editor.db", Kind::support}, // the id plus an extension
        {".local/share/Editor/state", Kind::support},
        {".local/share/applications/org.example.editor.desktop", std::nullopt},
        {".local/share/icons/code.png", std::nullopt},
        {".cache/org.example.editor.Updater/blob", Kind::cache},
        {".cache/CODE/blob", Kind::cache},
        {".cache/fontconfig/x", std::nullopt},
        {".local/state/editor/today.log", Kind::log},
        {".var/app/org.example.Editor/config/x", Kind::container},
        {".var/app/Editor/x", std::nullopt}, // containers are named by the id alone
        {"elsewhere/org.example.editor/x", std::nullopt},
    };
    std::map<std::string, Kind> expected;
    for (const auto& entry : entries) {
        // Entries that must not be collected are written as well, so their absence from the result
        // comes from the rules and not from a missing file.
        f.dir.write(entry.relative, "12345");
        if (!entry.expected)
            continue;
        // The collected item is the entry directly inside the location folder.
        std::filesystem::path relative(entry.relative);
        std::filesystem::path top;
        // .config and .cache are one component deep, so the item is the second component;
        // .local/share, .local/state and .var/app are two deep, so it is the third. For example,
        // .local/share/Editor/state gives .local/share/Editor.
        int depth =
            relative.string().starts_with(".config") || relative.string().starts_with(".cache") ? 2 : 3;
        for (auto it = relative.begin(); depth-- > 0 && it != relative.end(); ++it)
            top /= *it;
        expected[(f.dir / top).string()] = *entry.expected;
    }
    // The autostart folder belongs to the desktop and is not taken, but a single entry in it named
    // after the id is, as a login item.
    f.dir.write(".config/autostart/org.example.Editor.desktop", "[Desktop Entry]\n");
    expected[(f.dir / ".config/autostart/org.example.Editor.desktop").string()] = Kind::loginItem;
    // The link carries the right name but leads nowhere. It is not added to the expected map, so
    // collecting it would fail the test.
    std::filesystem::create_symlink(f.dir / "nowhere", f.dir / ".local/state/org.example.editor");

    // The name comes with blanks around it, and .config/editor is still expected, so they have to
    // be trimmed. "code" is the program's name and accounts for the Code and CODE folders.
    auto found =
        f.finder.collectResources({}, "org.example.Editor", " Editor\t",
                                  LeftoverFinder::Hints{"code", std::nullopt, std::nullopt, std::nullopt});

    std::map<std::string, Kind> got;
    for (const auto& resource : found) {
        got[resource.path] = resource.kind;
        EXPECT_EQ(resource.appBundleId, "org.example.Editor");
        // The application is taken to be installed here, so its files are collected without the
        // leftover flag.
        EXPECT_FALSE(resource.isLeftover);
        EXPECT_EQ(resource.createdAt, resource.seenAt);
        EXPECT_GT(resource.bytes, 0) << resource.path;
    }
    // The map folds equal paths together, so a path returned twice would make it smaller than the
    // list.
    EXPECT_EQ(got.size(), found.size()) << "a path was returned twice";
    EXPECT_EQ(got, expected);
}

TEST(LeftoverFinderTest, ShortOrEmptyNamesNeverMatch) {
    Fixture f;
    EXPECT_TRUE(f.finder.collectResources({}, "org.example.none", "Editor").empty()); // no folders at all
    // A folder of blanks against a name of blanks: once trimmed the name is empty and must not
    // match, or it would claim folders at random.
    f.dir.write(".config/   /x", "1");
    f.dir.write(".config/go/x", "1");
    f.dir.write(".cache/Editor/x", "1");
    EXPECT_TRUE(f.finder.collectResources({}, "org.example.none", "   ").empty());
    EXPECT_TRUE(f.finder
                    .collectResources({}, "org.example.none", "Go",
                                      LeftoverFinder::Hints{"go", std::nullopt, std::nullopt, std::nullopt})
                    .empty());
    // The same home yields a match for a usable name, so the empty results above come from the
    // names and not from the files.
    EXPECT_EQ(f.finder.collectResources({}, "org.example.none", "editor").size(), 1u);
    for (const char* own : {"autostart", "systemd", "dconf", "pulse", "gtk-4.0", "fontconfig",
                            "mimeapps.list", "applications", "icons", "trash", "kestrova", "wox quorvanel"})
        EXPECT_TRUE(LeftoverFinder::isDesktopOwn(own)) << own;
    // Ordinary names must pass, including gnome-mines and org.gnome.gedit, which only look as if
    // they were part of the desktop.
    for (const char* app : {"code", "kdenlive", "gnome-mines", "org.gnome.gedit"})
        EXPECT_FALSE(LeftoverFinder::isDesktopOwn(app)) << app;
}

// Applications name their folders as they please: "Pocket Notes" writes ~/.config/pocket-notes
// or ~/.cache/PocketNotes. The desktop's own folders stay out whatever an application is called.
TEST(LeftoverFinderTest, NamesMatchFoldersWhateverTheirCaseAndSeparators) {
    struct Case {
        const char* appName;
        const char* relative;
        bool taken;
    };
    // Case, blanks, hyphens and underscores do not count, but a dot does, so pocket.notes is
    // another name. The length is judged after the separators are dropped: "Z u" leaves two
    // characters and is too short, "Z u x" leaves three and matches zux. Font_Config becomes
    // fontconfig, which is the desktop's own and stays out.
    const std::vector<Case> cases{
        {"Pocket Notes", ".config/pocket-notes/x", true},
        {"Pocket Notes", ".cache/PocketNotes/x", true},
        {"Pocket Notes", ".local/share/Pocket_Notes/x", true},
        {"Pocket Notes", ".local/state/POCKET NOTES/x", true},
        {"pocket-notes", ".config/Pocket Notes/x", true},
        {"Pocket Notes", ".config/pocket-notes.conf", false},
        {"Pocket Notes", ".config/pocket.notes/x", false},
        {"Pocket Notes", ".config/pocket-notes-sync/x", false},
        {"Pocket Notes", ".var/app/pocket-notes/x", false},
        {"Auto-Start", ".config/autostart/x.desktop", false},
        {"Font_Config", ".config/fontconfig/fonts.conf", false},
        {"GNOME Shell", ".local/share/gnome-shell/x", false},
        {"Dbus Session", ".config/dbus-session/x", false},
        // Three characters of the name itself, separators not counted.
        {"G-o", ".config/go/x", false},
        {"Z u", ".cache/zu/x", false},
        {"Z u x", ".cache/zux/x", true},
    };
    for (const auto& c : cases) {
        // A new home for each case, since several of the folders would match the name used in
        // another case.
        Fixture f;
        auto file = f.dir.write(c.relative, "1");
        std::filesystem::path relative(c.relative);
        // The collected item is the entry directly inside the location folder.
        auto top =
            relative.string().starts_with(".config") || relative.string().starts_with(".cache")
                ? f.dir / *relative.begin() / *std::next(relative.begin())
                : f.dir / *relative.begin() / *std::next(relative.begin()) / *std::next(relative.begin(), 2);
        // None of the folders carries this id, so the name alone decides.
        auto found = f.finder.collectResources({}, "org.example.none", c.appName);
        std::vector<std::string> paths;
        for (const auto& resource : found)
            paths.push_back(resource.path);
        // Comparing whole lists also catches a folder returned twice or an additional one.
        EXPECT_EQ(paths, c.taken ? std::vector<std::string>{top.string()} : std::vector<std::string>{})
            << c.appName << " / " << c.relative;
    }
}

TEST(LeftoverFinderTest, AnAppImagesIntegratedEntryAndIcons) {
    Fixture f;
    auto entry = f.dir.write(".local/share/applications/appimagekit_viewer.desktop", "[Desktop Entry]\n");
    auto small = f.dir.write(".local/share/icons/hicolor/48x48/apps/viewer.png", "png");
    auto scalable = f.dir.write(".local/share/icons/hicolor/scalable/apps/viewer.svg", "svg");
    // The icon's name has to match the whole file name before the extension, so viewer-old.png is
    // not the application's.
    f.dir.write(".local/share/icons/hicolor/48x48/apps/viewer-old.png", "other");
    // The applications folder is not searched by name, so the entry is expected because the hint
    // gives its path. The icon hint has to find both the 48x48 PNG and the scalable SVG.
    auto found = f.finder.collectResources({}, "appimagekit_viewer", "Viewer",
                                           {.programName = "Viewer.AppImage",
                                            .icon = "viewer",
                                            .integratedEntry = entry.string(),
                                            .program = std::nullopt});
    std::set<std::string> paths;
    for (const auto& resource : found)
        paths.insert(resource.path);
    EXPECT_EQ(paths, (std::set<std::string>{entry.string(), small.string(), scalable.string()}));
}

// Applications removed before any scan saw them: Flatpak data of Flatpaks installed nowhere and
// the user's files of packages dpkg keeps only the configuration of.
TEST(LeftoverFinderTest, OrphansOfFlatpaksAndConfigFilesPackages) {
    Fixture f;
    auto orphan = f.dir.write(".var/app/org.example.Gone/data/x", std::string(100, 'g'));
    f.dir.write(".var/app/org.example.Here/data/x", "h");
    // This folder marks the Flatpak as installed for the user, so its data below .var/app is no
    // orphan.
    f.dir.mkdir(".local/share/flatpak/app/org.example.Here/current");
    // Nothing on disk says that this one is installed; only the set of known ids passed below
    // protects it.
    f.dir.write(".var/app/org.example.Listed/data/x", "l");
    auto oldConfig = f.dir.write(".config/oldeditor/settings", "s");
    auto oldCache = f.dir.write(".cache/oldeditor/blob", "b");
    f.dir.write(".config/newtool/x", "n");
    // Two characters are too few for a name match, so this folder stays although dpkg lists a
    // removed package called ab.
    f.dir.write(".config/ab/x", "short");

    std::map<std::string, Packages::Package> packages;
    // In dpkg, config-files means that the package was removed but its configuration was kept,
    // which is what makes the user's files orphans. Here newtool has that status too, but it is in
    // the set of known ids and so is left alone.
    for (auto [name, status] : {std::pair{"oldeditor", "config-files"},
                                {"newtool", "config-files"},
                                {"ab", "config-files"},
                                {"installed-one", "installed"}})
        packages[name] = Packages::Package{name, "1", 0, false, "optional", status};

    auto found = f.finder.collectOrphans({}, {"org.example.Listed", "newtool"}, packages);
    std::map<std::string, std::string> got;
    for (const auto& resource : found) {
        EXPECT_TRUE(resource.isLeftover) << resource.path;
        got[resource.path] = resource.appBundleId;
    }
    // What is returned is the folder named after the application, not the file in it:
    // .var/app/org.example.Gone for the file data/x two levels below.
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {orphan.parent_path().parent_path().string(), "org.example.Gone"},
                       {oldConfig.parent_path().string(), "oldeditor"},
                       {oldCache.parent_path().string(), "oldeditor"}}));
}

TEST(LeftoverFinderTest, CollectingStopsWhenCancelled) {
    Fixture f;
    f.dir.write(".cache/org.example.app/x", "1");
    std::stop_source source;
    // The stop is requested before the call, so the outcome does not depend on timing.
    source.request_stop();
    EXPECT_THROW(f.finder.collectResources(source.get_token(), "org.example.app", "App"), Cancelled);
}

TEST(LeftoverFinderTest, ScanTurnsFlaggedRowsIntoGroupedFindings) {
    Fixture f;
    // The row is to name the folder, so the parent of the written file is taken.
    auto present = f.dir.write("Library/Application Support/a.one/state", "abc").parent_path().string();
    // b.two: every file gone, so no group; its position still counts.
    f.leftover("b.two", f.library("Caches/b.two"));
    // c.three: an ignored application; its vanished row stays.
    f.leftover("c.three", f.library("Caches/c.three"));
    f.ignore("bundle_id", "c.three");
    // d.four: folder, file with capital extension, file without extension, a denied path, an
    // ignored folder whose item is gone, and a locked cache name.
    auto folder = f.dir.mkdir("Library/Application Support/Data.bundle").string();
    auto capital = f.dir.write("Library/Preferences/d.four.PLIST", "p").string();
    auto plain = f.dir.write("Library/Logs/README", "r").string();
    // A cache folder with a locked name is still shown as a finding, but it must be locked and not
    // selected.
    auto locked = f.dir.mkdir("Library/Caches/Google").string();
    f.ignore("path", f.library("Ignored"));
    for (const auto& path :
         {folder, capital, plain, locked, std::string("/etc/d.four"), f.library("Ignored/gone")})
        f.leftover("d.four", path, Kind::cache);
    f.leftover("a.one", present, Kind::support);
    // e.five claims a.one's path again: the earlier identifier keeps it.
    f.leftover("e.five", present);
    // An identifier with a quote and a backslash.
    auto odd = f.dir.write("Library/Caches/odd/x", "o").parent_path().string();
    f.leftover("f\"six\\", odd, Kind::cache);
    // Rows that are no leftovers play no part.
    f.db->write({}, [&](Connection& c) {
        // a.zero sorts before a.one, so a.one would lose position 0 if rows without the leftover
        // flag were counted.
        c.insert(test::resourceRow("a.zero", present + "-live", Kind::cache, 1, false));
    });

    f.finder.scanLeftovers({}, f.session);

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "a.one");
    EXPECT_EQ(groups[0].sortOrder, 0);
    EXPECT_EQ(groups[1].name, "d.four");
    // Positions run over all identifiers with leftover rows in sorted order: a.one 0, b.two 1,
    // c.three 2, d.four 3, e.five 4 and the quoted one 5. Those that produce no group leave a gap.
    EXPECT_EQ(groups[1].sortOrder, 3);
    // Of the six rows, the folder, the two files and the locked cache remain; /etc/d.four is
    // denied and Ignored/gone falls under the ignored folder.
    EXPECT_EQ(groups[1].itemCount, 4);
    EXPECT_EQ(groups[2].name, "f\"six\\");
    EXPECT_EQ(groups[2].sortOrder, 5);
    for (const auto& group : groups) {
        EXPECT_EQ(group.category, FindingCategory::leftover);
        EXPECT_FALSE(group.representativePath);
        EXPECT_EQ(group.sessionId, f.session.id);
    }

    auto findings = f.findings();
    // One for a.one, four for d.four and one for the quoted identifier. The second claim on
    // a.one's folder adds none.
    ASSERT_EQ(findings.size(), 6u);
    std::map<std::string, Finding> byPath;
    int64_t dFourBytes = 0;
    for (const auto& finding : findings) {
        byPath[finding.path] = finding;
        if (finding.groupId == groups[1].id)
            dFourBytes += finding.bytes;
    }
    // The total is compared with the sum over the group's own findings, so the two figures cannot
    // drift apart.
    EXPECT_EQ(groups[1].totalBytes, dFourBytes);
    EXPECT_EQ(byPath[present].metadata, R"({"bundle_id":"a.one","resource_kind":"support"})");
    EXPECT_EQ(byPath[present].kind, "folder");
    EXPECT_EQ(byPath[present].displayName, "a.one");
    EXPECT_TRUE(byPath[present].selected);
    EXPECT_EQ(byPath[present].selectionReason, Finding::SelectionReason::smart);
    EXPECT_TRUE(byPath[present].inode);
    EXPECT_TRUE(byPath[present].mtime);
    EXPECT_EQ(byPath[folder].kind, "folder");
    // The kind is the extension as spelled, without a change of case. Data.bundle above is a
    // folder in spite of its dot, and README below has no extension and is a plain file.
    EXPECT_EQ(byPath[capital].kind, "PLIST");
    EXPECT_EQ(byPath[plain].kind, "file");
    EXPECT_TRUE(byPath[locked].locked);
    EXPECT_FALSE(byPath[locked].selected);
    EXPECT_EQ(byPath[locked].selectionReason, Finding::SelectionReason::smart);
    auto oddMeta = nlohmann::json::parse(byPath[odd].metadata);
    EXPECT_EQ(oddMeta["bundle_id"], "f\"six\\");
    EXPECT_EQ(oddMeta["resource_kind"], "cache");

    // Only the vanished row that passed every test is gone.
    auto remaining = f.resourcePaths();
    // b.two's row goes because its file is missing and nothing exempts it. The three rows below
    // are kept: an ignored or denied row is left alone even when there is nothing at its path.
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Caches/b.two")), 0);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Caches/c.three")), 1);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Ignored/gone")), 1);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), "/etc/d.four"), 1);
}

TEST(LeftoverFinderTest, AReinstalledApplicationsFilesAreNoLeftovers) {
    Fixture f;
    auto live = f.dir.write("Library/Caches/com.example.back/x", "live").parent_path().string();
    f.leftover("com.example.back", live, Kind::cache);
    // This file does not exist, yet its row has to survive, unlike b.two's in the test above,
    // because the application is installed again.
    f.leftover("com.example.back", f.library("Caches/com.example.back-gone"), Kind::cache);
    auto app = test::appRow("com.example.back", "Back", "/Applications/Back.app");
    f.db->write({}, [&](Connection& c) { c.insert(app); });

    f.finder.scanLeftovers({}, f.session);

    EXPECT_TRUE(f.groups().empty());
    EXPECT_TRUE(f.findings().empty());
    // Both rows are still there, so the scan neither offers nor clears records of an installed
    // application.
    EXPECT_EQ(f.resourcePaths().size(), 2u);
}

TEST(LeftoverFinderTest, CancelledScanWritesAndDeletesNothing) {
    Fixture f;
    f.leftover("a.gone", f.library("Caches/a.gone"));
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(f.finder.scanLeftovers(source.get_token(), f.session), Cancelled);
    // An uncancelled scan would delete this row, as its file is missing, so its survival shows
    // that the stop came before any change.
    EXPECT_EQ(f.resourcePaths().size(), 1u);
    EXPECT_TRUE(f.groups().empty());

    // With no leftover rows at all the scan stores nothing.
    Fixture empty;
    empty.finder.scanLeftovers({}, empty.session);
    EXPECT_TRUE(empty.groups().empty());
}

TEST(LeftoverFinderTest, MetadataIsValidJsonForAnyIdentifier) {
    struct Case {
        std::string bundleId;
        std::string text;
    };
    const std::vector<Case> cases{
        {"com.example.app", R"({"bundle_id":"com.example.app","resource_kind":"saved_state"})"},
        {"a\"b\\c", R"({"bundle_id":"a\"b\\c","resource_kind":"saved_state"})"},
        {"caf\u00e9/x", "{\"bundle_id\":\"caf\u00e9/x\",\"resource_kind\":\"saved_state\"}"},
        {"line\nbreak", R"({"bundle_id":"line\u000abreak","resource_kind":"saved_state"})"},
    };
    for (const auto& c : cases) {
        auto text = LeftoverFinder::metadata(c.bundleId, Kind::savedState);
        EXPECT_EQ(text, c.text);
        // With exceptions turned off, a syntax error gives a discarded value, so the assertion
        // below can print the offending text.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        EXPECT_EQ(parsed["bundle_id"], c.bundleId);
    }
}
