/*
 * Runs the application scan on a temporary home with an in-memory database and checks what it
 * stores. Fixture writes desktop entries into the folders the scanner reads, stores a session,
 * builds a new scanner for a scan and reads the tables back. A scan has two stages that share the
 * database: an inventory commits the installed applications, then a pass turns them into findings,
 * groups and resource rows. Tests therefore plant files, rows and ignore rules first and inspect
 * the tables afterwards. Some go on to UninstallService, which works on the selected findings of
 * the same database and session.
 */
#include "AppFixtures.h"
#include "Error.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "apps/ApplicationsScanner.h"
#include "apps/UninstallService.h"
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using test::writeEntry;

namespace {

const Date scanTime = *Clock::date("2026-06-01T12:00:00Z");

// The scanner's clock captures this, so a Fixture has to stay in place and outlive the scanners it
// makes. dir is declared first and so is destroyed last.
struct Fixture {
    test::TempDir dir{"appscan"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::applications, std::nullopt, true};
    // Read through the clock when the scanner asks for the time, so a test can move it between two
    // scans.
    Date now = scanTime;

    // The session row goes in before a scan because findings are stored under its id.
    Fixture() {
        dir.mkdir("share/applications");
        dir.mkdir("user/applications");
        db->write({}, [&](Connection& c) { c.insert(session); });
    }
    // Packages gets a path nothing creates, so the result does not depend on what is installed on
    // the machine running the tests.
    ApplicationsScanner scanner() {
        return ApplicationsScanner(
            db, test::fixtureRoots(dir), std::nullopt, dir.path(), [this] { return now; },
            Packages(dir / "no-dpkg"));
    }
    // A system entry of the application.
    std::filesystem::path app(const std::string& id, const std::string& name,
                              const std::string& folder = {}) {
        // folder is a bare prefix and has to end in a slash: "utils/" with id "archive" gives
        // share/applications/utils/archive.desktop.
        return writeEntry(dir, "share/applications/" + folder + id + ".desktop",
                          {{"Name", name}, {"Exec", "true"}});
    }
    // Returns the names reported by both stages, in call order. If the scan throws, the list is
    // lost, so the cancellation test passes a callback of its own.
    std::vector<std::string> scan(const std::set<FindingCategory>& excluded = {}, std::stop_token stop = {}) {
        std::vector<std::string> progress;
        scanner().scan(stop, session, excluded, [&](const std::string& name) { progress.push_back(name); });
        return progress;
    }
    void insert(const InstalledApp& app) {
        db->write({}, [&](Connection& c) { c.insert(app); });
    }
    void ignore(const std::string& kind, const std::string& value) {
        IgnoreRule rule("uninstaller", kind, value, "test");
        db->write({}, [&](Connection& c) { c.insert(rule); });
    }
    // Sorted by name so that tests can index the result. It does not filter by session: after
    // scans under two sessions it returns the findings of both.
    std::vector<Finding> findings(FindingCategory category) {
        return db->read([&](Connection& c) {
            return c.fetchAll<Finding>("WHERE category = ? ORDER BY display_name",
                                       std::string(rawValue(category)));
        });
    }
    // Ordering by category puts the application group first, which is why tests read it as element
    // 0.
    std::vector<FindingGroup> groups() {
        return db->read([](Connection& c) { return c.fetchAll<FindingGroup>("ORDER BY category"); });
    }
    std::vector<AppResource> resources() {
        return db->read([](Connection& c) { return c.fetchAll<AppResource>("ORDER BY path"); });
    }
    std::optional<InstalledApp> row(const std::string& bundleId) {
        return db->read([&](Connection& c) { return c.fetchOne<InstalledApp>(bundleId); });
    }
};

} // namespace

TEST(ApplicationsScannerTest, MetadataIsCompactSortedAndEscapesSlashes) {
    auto app = test::appRow("com.example.app", "App", "/usr/share/applications/app.desktop");
    app.bundleBytes = 1000;
    app.version = "1.0/beta";
    app.vendor = "Zoë Soft";
    app.lastOpenedAt = std::nullopt;
    // The whole text is compared, which fixes the key order, the absence of spaces, null for a
    // missing value and the unescaped "ë". The arguments 25 and true come out as resources_bytes
    // and unused.
    EXPECT_EQ(ApplicationsScanner::metadata(app, 25, true),
              R"({"bundle_bytes":1000,"bundle_id":"com.example.app","is_32bit":false,"is_system":false,)"
              R"("last_opened_at":null,"resources_bytes":25,"store":"direct","team_id":null,"unused":true,)"
              R"("vendor":"Zoë Soft","version":"1.0\/beta"})");

    // The four optional values swap sides here: what was null above is now set and the reverse, so
    // each is seen in both forms.
    app.store = InstalledApp::Store::system;
    app.isSystem = true;
    app.is32bit = true;
    app.teamId = "ABCDE12345";
    app.lastOpenedAt = "2026-01-02T03:04:05Z";
    app.vendor = std::nullopt;
    app.version = std::nullopt;
    EXPECT_EQ(ApplicationsScanner::metadata(app, 0, false),
              R"({"bundle_bytes":1000,"bundle_id":"com.example.app","is_32bit":true,"is_system":true,)"
              R"("last_opened_at":"2026-01-02T03:04:05Z","resources_bytes":0,"store":"system",)"
              R"("team_id":"ABCDE12345","unused":false,"vendor":null,"version":null})");

    // The byte 0xff occurs in no valid UTF-8, so this row has no JSON form. The result is an empty
    // object and not an exception, and the other fields are lost with the vendor.
    app.name = "x";
    app.vendor = std::string("bad \xff utf-8");
    EXPECT_EQ(ApplicationsScanner::metadata(app, 0, false), "{}");
}

TEST(ApplicationsScannerTest, BundleIdReadsOnlyAStringMember) {
    struct Case {
        const char* metadata;
        std::optional<std::string> expected;
    };
    // The array holds the key's text as an element, which must not pass for a member. The last
    // case reads back the escaped slash that metadata() writes.
    const std::vector<Case> cases{
        {"{}", std::nullopt},
        {"not json", std::nullopt},
        {"[\"bundle_id\"]", std::nullopt},
        {R"({"bundle_id":42})", std::nullopt},
        {R"({"bundle_id":null})", std::nullopt},
        {"{\"bundle_id\":\"\xff\"}", std::nullopt},
        {R"({"resource_kind":"cache","bundle_id":"com.example.x"})", "com.example.x"},
        {R"({"bundle_id":"a\/b"})", "a/b"},
    };
    for (const auto& c : cases) {
        Finding finding;
        finding.metadata = c.metadata;
        EXPECT_EQ(ApplicationsScanner::bundleId(finding), c.expected) << c.metadata;
    }
}

// Five entries go in and two findings come out: three are ignored, each through a different kind
// of rule (id, path of the parent folder, glob). Ignoring affects the pass alone, as the inventory
// still reports all five names.
TEST(ApplicationsScannerTest, ScanOffersApplicationsWithTheirFiles) {
    Fixture f;
    // The lower-case name tells sort orders apart: the pass puts it between Archive and Globbed,
    // so it ignores case.
    f.app("org.example.Editor", "editor");
    f.app("archive", "Archive", "utils/");
    f.app("org.gnome.Terminal", "Terminal");
    f.app("hidden", "Hidden");
    f.app("globbed", "Globbed", "skipped/");
    f.ignore("bundle_id", "hidden");
    f.ignore("path", (f.dir / "share/applications/utils").string());
    f.ignore("glob", (f.dir / "share/applications/skipped/*").string());
    f.dir.write(".config/org.example.Editor/db", std::string(10000, 'd'));
    f.dir.write(".config/autostart/org.example.Editor.desktop", "[Desktop Entry]\n");
    f.dir.write(".cache/hidden/x", "hidden's");

    // In the first half Globbed and Archive follow Terminal because the subfolder is part of the
    // id: "skipped" and "utils" both sort after "org".
    auto progress = f.scan();

    // The inventory's names in id order, then the pass's in name order.
    EXPECT_EQ(progress, (std::vector<std::string>{"Hidden", "editor", "Terminal", "Globbed", "Archive",
                                                  "Archive", "editor", "Globbed", "Hidden", "Terminal"}));
    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "All Applications");
    EXPECT_EQ(groups[0].representativePath, "/usr/share/applications");
    EXPECT_EQ(groups[0].sortOrder, 0);

    auto apps = f.findings(FindingCategory::app);
    ASSERT_EQ(apps.size(), 2u);
    // The query compares names by byte, so the "T" of Terminal comes before the "e" of editor,
    // unlike in the pass's own order.
    const Finding& clock = apps[0];
    const Finding& editor = apps[1];
    EXPECT_EQ(groups[0].itemCount, 2);
    EXPECT_EQ(groups[0].totalBytes, clock.bytes + editor.bytes);

    // Terminal differs from the editor only in id and name, so it is the id or name that makes it
    // a system application. Such a finding is still listed, but locked.
    EXPECT_EQ(clock.displayName, "Terminal");
    EXPECT_TRUE(clock.locked);
    auto clockMeta = nlohmann::json::parse(clock.metadata);
    EXPECT_EQ(clockMeta["is_system"], true);
    EXPECT_EQ(clockMeta["unused"], false);
    EXPECT_EQ(clockMeta["store"], "system");

    auto editorRow = f.row("org.example.Editor");
    ASSERT_TRUE(editorRow);
    auto resources = f.resources();
    // The same total has to turn up in three places: the sum of the resource rows, resourcesBytes
    // on the application's row, and the finding's bytes once bundleBytes is added.
    int64_t editorResources = 0;
    for (const auto& resource : resources)
        if (resource.appBundleId == "org.example.Editor")
            editorResources += resource.bytes;
    // The two rows are the editor's .config folder and its autostart entry.
    EXPECT_EQ(resources.size(), 2u); // the ignored application's files are not recorded
    // Only a lower bound is fixed: the 10000 bytes written to db have to be counted, and the
    // autostart entry adds to them.
    EXPECT_GE(editorResources, 10000);
    EXPECT_EQ(editorRow->resourcesBytes, editorResources);
    EXPECT_EQ(editorRow->updatedAt, Clock::string(scanTime));
    EXPECT_EQ(editor.bytes, editorRow->bundleBytes + editorResources);
    EXPECT_EQ(editor.path, editorRow->path);
    EXPECT_EQ(editor.kind, "app");
    // A scan selects nothing by itself, so the tests that uninstall set the selected column first.
    EXPECT_FALSE(editor.selected);
    EXPECT_EQ(editor.selectionReason, Finding::SelectionReason::none);
    EXPECT_FALSE(editor.locked);
    // access() returns 0 when the folder is writable, so a user who can write there needs no
    // helper. Computing the expected value keeps the test independent of who runs it.
    EXPECT_EQ(editor.needsHelper, ::access(f.dir.path().c_str(), W_OK) != 0);
    EXPECT_TRUE(editor.inode);
    // Its entry starts the system's "true": removing it takes the launcher only.
    EXPECT_EQ(editor.metadata,
              ApplicationsScanner::metadata(*editorRow, editorResources,
                                            nlohmann::json::parse(editor.metadata)["unused"], true));
    EXPECT_EQ(ApplicationsScanner::bundleId(editor), "org.example.Editor");
    // On a first scan both stamps are the scan time; they part only when a later scan meets the
    // same file again.
    for (const auto& resource : resources) {
        EXPECT_EQ(resource.seenAt, Clock::string(scanTime));
        EXPECT_EQ(resource.createdAt, Clock::string(scanTime));
        EXPECT_FALSE(resource.isLeftover);
    }
}

// Resource rows are matched to files by path. A file found again keeps its row's id and createdAt
// and gets new bytes, a new seenAt and a cleared leftover flag; a file that is gone loses its row.
TEST(ApplicationsScannerTest, RescanRefreshesKeptFilesAndDropsLostOnes) {
    Fixture f;
    f.app("org.example.editor", "Editor");
    auto support = f.dir.write(".config/org.example.editor/db", "small");
    f.dir.write(".cache/org.example.editor/blob", "cache");
    f.scan();
    auto first = f.resources();
    ASSERT_EQ(first.size(), 2u);

    // The support folder grows, the cache goes, and a stale leftover flag is on the support row.
    f.dir.write(".config/org.example.editor/more", std::string(20000, 'm'));
    std::filesystem::remove_all(f.dir / ".cache/org.example.editor");
    f.db->write({}, [](Connection& c) { c.execute("UPDATE app_resource SET is_leftover = 1"); });
    // Rows of an application without a finding in this scan are left alone.
    auto other = test::resourceRow("com.example.removed", "/x/removed", AppResource::Kind::cache, 1, true);
    f.db->write({}, [&](Connection& c) { c.insert(other); });
    // Without this step seenAt and createdAt would be equal and a refreshed row could not be told
    // from an untouched one.
    f.now = scanTime + 60s;
    // With leftovers excluded, the changes checked below are the work of the application pass
    // alone.
    f.scan({FindingCategory::leftover});

    auto second = f.resources();
    // Two rows again, but not the same two: the cache row was dropped and the planted one came in.
    ASSERT_EQ(second.size(), 2u);
    const auto& kept = second[0]; // ".../.config/..." sorts before "/x/..."
    EXPECT_EQ(kept.path, support.parent_path().string());
    auto before =
        std::find_if(first.begin(), first.end(), [&](const auto& r) { return r.path == kept.path; });
    ASSERT_NE(before, first.end());
    EXPECT_EQ(kept.id, before->id);
    EXPECT_EQ(kept.createdAt, Clock::string(scanTime));
    EXPECT_EQ(kept.seenAt, Clock::string(scanTime + 60s));
    EXPECT_GT(kept.bytes, before->bytes);
    EXPECT_FALSE(kept.isLeftover);
    EXPECT_EQ(second[1], other);
}

// An application is unused when it was last opened before the cutoff, and one opened exactly at
// the cutoff is still in use. A missing or unreadable time counts as never opened. A system
// application is not called unused even past the cutoff.
TEST(ApplicationsScannerTest, UnusedRuleAndSkippedRows) {
    Fixture f;
    // Creates the folder as well as naming it, because a row whose bundle path does not exist gets
    // no finding.
    auto folder = [&](const char* name) { return f.dir.mkdir(std::string("elsewhere/") + name).string(); };
    struct Case {
        const char* id;
        std::optional<std::string> lastOpened;
        bool isSystem;
        bool unused;
    };
    const std::string atCutoff = Clock::string(scanTime - ApplicationsScanner::unusedAfter);
    const std::string pastCutoff = Clock::string(scanTime - ApplicationsScanner::unusedAfter - 1s);
    // The ids double as names and begin with a to e, so the findings sorted by name line up with
    // this table by index.
    const std::vector<Case> cases{
        {"a.at-cutoff", atCutoff, false, false}, {"b.past-cutoff", pastCutoff, false, true},
        {"c.never", std::nullopt, false, true},  {"d.garbage", "yesterday", false, true},
        {"e.system", pastCutoff, true, false},
    };
    for (const auto& c : cases) {
        auto row = test::appRow(c.id, c.id, folder(c.id));
        row.lastOpenedAt = c.lastOpened;
        row.isSystem = c.isSystem;
        f.insert(row);
    }
    // Outside every searched folder, so the inventory leaves these rows alone: one whose bundle is
    // gone and two sharing a path.
    f.insert(test::appRow("f.gone", "f.gone", (f.dir / "elsewhere/gone").string()));
    f.insert(test::appRow("g.twin", "g.twin", folder("twin")));
    f.insert(test::appRow("h.twin", "h.twin", folder("twin")));
    auto goneResource = test::resourceRow("f.gone", "/x/f", AppResource::Kind::cache, 5, false);
    f.db->write({}, [&](Connection& c) { c.insert(goneResource); });

    f.scan();

    auto apps = f.findings(FindingCategory::app);
    // The five cases plus one: f.gone yields nothing, and the twins yield a single finding for
    // their shared path.
    ASSERT_EQ(apps.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        auto meta = nlohmann::json::parse(apps[i].metadata);
        EXPECT_EQ(meta["unused"], cases[i].unused) << cases[i].id;
    }
    // The access time is stored only when it can be read as a date. "yesterday" leaves it empty,
    // while the metadata keeps the text unchanged.
    EXPECT_EQ(apps[0].lastAccessedAt, atCutoff);
    EXPECT_FALSE(apps[2].lastAccessedAt);
    EXPECT_FALSE(apps[3].lastAccessedAt);
    EXPECT_EQ(nlohmann::json::parse(apps[3].metadata)["last_opened_at"], "yesterday");
    // Of two rows with one path the first is kept, so h.twin is the one dropped.
    EXPECT_EQ(apps[5].displayName, "g.twin");
    EXPECT_EQ(f.resources(), std::vector<AppResource>{goneResource});
    // The total stays 0 although a resource row exists: without a finding, neither the row nor its
    // resources are updated.
    EXPECT_EQ(f.row("f.gone")->resourcesBytes, 0);
}

TEST(ApplicationsScannerTest, ExcludedCategories) {
    struct Case {
        std::set<FindingCategory> excluded;
        size_t apps;
        size_t leftovers;
    };
    const std::vector<Case> cases{
        {{}, 1, 1},
        {{FindingCategory::app}, 0, 1},
        {{FindingCategory::leftover}, 1, 0},
        {{FindingCategory::app, FindingCategory::leftover}, 0, 0},
    };
    for (const auto& c : cases) {
        // A new home and database for each case, so no findings carry over from the one before.
        Fixture f;
        f.app("org.example.editor", "Editor");
        f.dir.write(".cache/org.example.editor/x", "x");
        auto leftover = f.dir.write(".cache/org.example.old/x", "old").parent_path().string();
        // Ties the folder to an application that no entry here provides, which makes it the one
        // leftover on offer.
        auto row = test::resourceRow("com.example.old", leftover, AppResource::Kind::cache, 3, true);
        f.db->write({}, [&](Connection& connection) { connection.insert(row); });

        auto progress = f.scan(c.excluded);

        EXPECT_FALSE(progress.empty()); // the inventory always runs
        EXPECT_EQ(f.findings(FindingCategory::app).size(), c.apps);
        EXPECT_EQ(f.findings(FindingCategory::leftover).size(), c.leftovers);
        auto groups = f.groups();
        ASSERT_FALSE(groups.empty());
        EXPECT_EQ(groups[0].name, "All Applications");
        // Excluding applications still stores their group, with zero totals. The one resource row
        // left is the planted leftover's.
        if (c.apps == 0) {
            EXPECT_EQ(groups[0].itemCount, 0);
            EXPECT_EQ(groups[0].totalBytes, 0);
            EXPECT_EQ(f.resources().size(), 1u); // nothing recorded for the editor
        }
    }
}

// The pass stores its results as a whole or not at all, while the inventory has already committed
// by the time the pass starts.
TEST(ApplicationsScannerTest, CancelledPassWritesNothingOfItsOwn) {
    Fixture f;
    f.app("org.example.alpha", "Alpha");
    f.app("org.example.beta", "Beta");
    f.dir.write(".cache/org.example.alpha/x", "x");
    std::stop_source source;
    int calls = 0;
    // The inventory sends two names, then the pass: stop while the pass handles its first one.
    auto stopInPass = [&](const std::string&) {
        // Calls 1 and 2 are the inventory's and call 3 is the pass's first name. The pass must
        // notice the stop before it reports the second, so the count ends at 3.
        if (++calls == 3)
            source.request_stop();
    };
    EXPECT_THROW(f.scanner().scan(source.get_token(), f.session, {}, stopInPass), Cancelled);
    EXPECT_EQ(calls, 3);
    // Even the group is missing, which a completed scan stores with no applications to show.
    EXPECT_TRUE(f.groups().empty());
    EXPECT_TRUE(f.findings(FindingCategory::app).empty());
    EXPECT_TRUE(f.resources().empty());
    EXPECT_TRUE(f.row("org.example.alpha")); // what the inventory committed stays
}

// Applications removed before any scan saw them still leave leftovers behind: a Flatpak's data
// in ~/.var/app and the user's files of a package dpkg keeps only the configuration of. An
// installed application's own folders are never among them.
TEST(ApplicationsScannerTest, LeftoversOfAppsRemovedBeforeTheFirstScan) {
    Fixture f;
    f.app("org.example.editor", "Editor");
    // The file is .var/app/org.example.Gone/data/x, so two steps up lead to the application's own
    // folder, which is the path the finding carries.
    auto flatpakData = f.dir.write(".var/app/org.example.Gone/data/x", "g").parent_path().parent_path();
    auto oldConfig = f.dir.write(".config/oldtool/settings", "o").parent_path();
    // One live folder matches the installed application by its id and the next by its name, so
    // both ways of owning a folder are covered.
    f.dir.write(".config/org.example.editor/settings", "live");
    f.dir.write(".cache/Editor/blob", "live too");
    // The package "editor" is the trap: it is removed as well, but its name also fits the
    // installed Editor, whose cache folder must not be offered.
    auto dpkg = test::writeDpkgDatabase(
        f.dir, {{.name = "oldtool", .status = "deinstall ok config-files", .files = {}},
                {.name = "editor", .status = "deinstall ok config-files", .files = {}}});
    // Built by hand because the fixture's scanner() has no dpkg database to read.
    ApplicationsScanner(
        f.db, test::fixtureRoots(f.dir), std::nullopt, f.dir.path(), [&] { return f.now; }, Packages(dpkg))
        .scan({}, f.session, {});

    std::map<std::string, std::string> leftovers;
    for (const auto& finding : f.findings(FindingCategory::leftover))
        leftovers[finding.path] = ApplicationsScanner::bundleId(finding).value_or("");
    EXPECT_EQ(leftovers, (std::map<std::string, std::string>{{flatpakData.string(), "org.example.Gone"},
                                                             {oldConfig.string(), "oldtool"}}));
}

// An AppImage named as publishers name them is its name and version, and owns the folders its
// name gives: the uninstall takes them, and when the image goes by other means they are left over.
TEST(ApplicationsScannerTest, AVersionedAppImageKeepsItsFolders) {
    // Both runs start from the same scan; then the image goes either through the uninstall or by
    // plain deletion.
    for (bool uninstalled : {true, false}) {
        Fixture f;
        // The name splits into "Lumenpad" and version "1.0", and the architecture is in neither.
        // The folders below differ in case, so both spellings have to be matched.
        auto image = f.dir.write("Applications/Lumenpad-1.0-x86_64.AppImage", test::elfBytes(2, true));
        auto config = f.dir.write(".config/Lumenpad/settings.ini", "s").parent_path();
        auto cache = f.dir.write(".cache/lumenpad/blob", std::string(100, 'c')).parent_path();
        f.scan();
        auto apps = f.findings(FindingCategory::app);
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].displayName, "Lumenpad");
        EXPECT_EQ(apps[0].metaValue("version"), "1.0");
        std::set<std::string> paths;
        for (const auto& resource : f.resources())
            paths.insert(resource.path);
        EXPECT_EQ(paths, (std::set<std::string>{cache.string(), config.string()}));

        if (uninstalled) {
            f.db->write(
                {}, [](Connection& connection) { connection.execute("UPDATE finding SET selected = 1"); });
            auto trash = std::make_shared<Trash>((f.dir / "Trash").string(), ::getuid(),
                                                 [](const std::string&) { return std::string(); });
            // Each engine points at a path or bus address that does not exist, so no package tool
            // of the host takes part.
            UninstallService::Engines engines{Flatpak(f.dir / "no-flatpak"),
                                              PackageKit(std::string("unix:path=/nonexistent")),
                                              Packages(f.dir / "no-dpkg"), f.dir / "no-snap"};
            auto run = UninstallService(f.db, trash, 300ms, engines).uninstall({}, f.session);
            EXPECT_EQ(run.status, CleanupRun::Status::done);
            for (const auto& gone : {image, config, cache})
                EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
            // The folder was moved to the trash with its contents, not deleted.
            EXPECT_TRUE(std::filesystem::exists(f.dir / "Trash/files/lumenpad/blob"));
            continue;
        }
        std::filesystem::remove(image);
        // The stamps have whole seconds: the first pass is made older than the next one.
        f.db->write({}, [](Connection& connection) {
            connection.execute("UPDATE installed_app SET seen_at = '2026-01-01T00:00:00Z'");
        });
        // The second scan gets its own session, and the query below filters by its id to keep the
        // first scan's findings out.
        f.session = ScanSession(Module::applications, std::nullopt, true);
        f.db->write({}, [&](Connection& c) { c.insert(f.session); });
        f.scan();
        std::set<std::string> leftovers;
        for (const auto& finding : f.db->read([&](Connection& c) {
                 return c.fetchAll<Finding>("WHERE session_id = ? AND category = 'leftover'", f.session.id);
             }))
            leftovers.insert(finding.path);
        EXPECT_EQ(leftovers, (std::set<std::string>{cache.string(), config.string()}));
    }
}

// Removing an entry no package owns takes the program it starts only when that program is the
// entry's own: an AppImage, or a file in the user's home started by the user's own entry. Any
// other removal takes the launcher alone, and the finding says so.
TEST(ApplicationsScannerTest, WhatGoesWithAnEntryNoPackageOwns) {
    struct Case {
        const char* label;
        const char* entryFolder; // "user" or "share"
        const char* program;     // below the fixture's home unless absolute
        bool appImage;
        // The expected outcome, checked three ways: the finding is not launcher-only, the program
        // is recorded as a binary resource, and the uninstall removes it.
        bool goes;
    };
    // opt/Notes/notes appears twice and only the entry's folder differs: the user's own entry
    // takes it, a system entry does not. An AppImage goes with either. An interpreter stays even
    // in the home, since it is not the entry's own program.
    const std::vector<Case> cases{
        {"the user's entry of a program in the home", "user", "opt/Notes/notes", false, true},
        {"the user's entry of an AppImage elsewhere", "user", "Downloads/Tool-2.0-x86_64.AppImage", true,
         true},
        {"a system entry of an AppImage", "share", "Downloads/Tool.AppImage", true, true},
        {"a system entry of a program in the home", "share", "opt/Notes/notes", false, false},
        {"the user's entry of a system program", "user", "/bin/true", false, false},
        {"the user's entry of an interpreter in the home", "user", "venv/bin/python3.11", false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        AppInventory::overrideHomeFolder(f.dir.path().string());
        // The override is shared by the whole process. The destructor clears it even when an
        // ASSERT leaves the test early, so later tests do not inherit this home.
        struct Reset {
            ~Reset() { AppInventory::overrideHomeFolder(std::nullopt); }
        } reset;
        std::filesystem::path program = c.program;
        if (program.is_relative()) {
            program = f.dir / program;
            if (c.appImage) {
                f.dir.write(std::filesystem::relative(program, f.dir.path()), test::elfBytes(2, true));
                ::chmod(program.c_str(), 0755);
            } else {
                test::installProgram(program);
            }
        }
        // %F is the desktop entry placeholder for a list of files and must not become part of the
        // recorded program path.
        writeEntry(f.dir, std::string(c.entryFolder) + "/applications/org.example.Notes.desktop",
                   {{"Name", "Notes"}, {"Exec", program.string() + " %F"}});
        f.scan();
        auto apps = f.findings(FindingCategory::app);
        ASSERT_EQ(apps.size(), 1u) << c.label;
        EXPECT_EQ(ApplicationsScanner::isLauncherOnly(apps[0]), !c.goes) << c.label;
        bool recorded = false;
        for (const auto& resource : f.resources())
            recorded =
                recorded || (resource.path == program.string() && resource.kind == AppResource::Kind::binary);
        EXPECT_EQ(recorded, c.goes) << c.label;

        f.db->write({},
                    [](Connection& connection) { connection.execute("UPDATE finding SET selected = 1"); });
        auto trash = std::make_shared<Trash>((f.dir / "Trash").string(), ::getuid(),
                                             [](const std::string&) { return std::string(); });
        UninstallService::Engines engines{Flatpak(f.dir / "no-flatpak"),
                                          PackageKit(std::string("unix:path=/nonexistent")),
                                          Packages(f.dir / "no-dpkg"), f.dir / "no-snap"};
        UninstallService(f.db, trash, 300ms, engines).uninstall({}, f.session);
        // The entry itself goes in every case. apps was read before the uninstall, so its path is
        // still at hand.
        EXPECT_FALSE(std::filesystem::exists(apps[0].path)) << c.label;
        EXPECT_EQ(std::filesystem::exists(program), !c.goes) << c.label;
    }
}

// Two launchers of one program (a profile each) share it: neither takes it along.
TEST(ApplicationsScannerTest, AProgramTwoEntriesStartStays) {
    Fixture f;
    AppInventory::overrideHomeFolder(f.dir.path().string());
    struct Reset {
        ~Reset() { AppInventory::overrideHomeFolder(std::nullopt); }
    } reset;
    // Alone, either entry would take this program along, as a user's entry of a program in the
    // home does. The second entry is what keeps it.
    auto program = test::installProgram(f.dir / "opt/Mail/mail");
    // The two Exec lines differ only in their arguments, so sharing is judged by the program and
    // not by the whole command.
    writeEntry(f.dir, "user/applications/mail-work.desktop",
               {{"Name", "Mail (work)"}, {"Exec", program.string() + " --profile work"}});
    writeEntry(f.dir, "user/applications/mail-home.desktop",
               {{"Name", "Mail (home)"}, {"Exec", program.string() + " --profile home"}});
    f.scan();
    auto apps = f.findings(FindingCategory::app);
    ASSERT_EQ(apps.size(), 2u);
    for (const auto& app : apps)
        EXPECT_TRUE(ApplicationsScanner::isLauncherOnly(app)) << app.displayName;
    // With no binary resource recorded, neither finding leads an uninstall to the program.
    EXPECT_TRUE(f.resources().empty());
}
