#include "AppFixtures.h"
#include "support/ChangedSinceScan.h"
#include "support/FileFacts.h"
#include "support/SaveOverRace.h"
#include "support/FakePackageKit.h"
#include "support/StopAtSecondFolder.h"
#include "models/IgnoreRule.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "platform/Trash.h"
#include "files/DirectoryWalker.h"
#include "removal/FindingClaims.h"
#include "removal/RemovalTarget.h"
#include "apps/UninstallService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

using Kind = AppResource::Kind;

// The order of the members matters: the groups take the session's id, and the Trash and the
// engines take paths below `dir`. Members are destroyed in reverse, so the folder goes last, after
// everything that points into it.
struct Fixture {
    test::TempDir dir{"uninstall"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::applications, std::nullopt, true};
    FindingGroup apps{session.id, FindingCategory::app, "All Applications", "/usr/share/applications", 0};
    FindingGroup leftovers{session.id, FindingCategory::leftover, "com.example.old", std::nullopt, 0};
    std::shared_ptr<Trash> trash = std::make_shared<Trash>((dir / "Trash").string(), ::getuid(),
                                                           [](const std::string&) { return std::string(); });
    std::vector<CleanProgressEvent> events;

    // The session goes in first because both groups refer to its id, and the findings added later
    // refer to the groups.
    Fixture() {
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(apps);
            c.insert(leftovers);
        });
    }

    // By default these lead to names inside the empty test folder and to a socket path that does
    // not exist, so a test does not reach the package managers of the machine. A test that needs
    // one replaces the member before it calls run().
    UninstallService::Engines engines{Flatpak(dir / "no-flatpak"),
                                      PackageKit(std::string("unix:path=/nonexistent")),
                                      Packages(dir / "no-dpkg"), dir / "no-snap"};

    // Builds a new service from the current `engines` on each call, which is why a test may change
    // them after the fixture is made.
    UninstallService service() { return UninstallService(db, trash, 300ms, engines); }
    // Each event is stored before `also` sees it, so a callback that requests a stop still leaves
    // its own event in `events`.
    CleanupRun run(std::stop_token stop = {}, std::function<void(const CleanProgressEvent&)> also = {}) {
        return service().uninstall(stop, session, [&](const CleanProgressEvent& event) {
            events.push_back(event);
            if (also)
                also(event);
        });
    }

    // A ticked finding of the item at `path` with the inode it has now (when it exists).
    Finding finding(const FindingGroup& group, const std::filesystem::path& path, int64_t storedBytes,
                    std::optional<std::string> bundleId = std::nullopt, const std::string& store = "appimage",
                    std::optional<int64_t> bundleBytes = std::nullopt) {
        // The inode is read at this moment. A test that wants an item to differ from its scan must
        // therefore change the file after this call.
        auto attributes = DirectoryWalker::attributes(path.string());
        Finding f(session.id, group.id, group.category, path.string(), path.filename().string(), "app",
                  storedBytes, attributes.inode, std::nullopt, std::nullopt, std::nullopt, true,
                  Finding::SelectionReason::manual, false);
        // With bundle bytes the metadata reads like
        // {"bundle_bytes":90000,"bundle_id":"notes","store":"package"}; without them it starts at
        // bundle_id. The text is joined without escaping, so identifiers and store names must hold
        // no quotes or backslashes. Without a bundle id the finding keeps no metadata at all.
        if (bundleId)
            f.metadata = (bundleBytes ? R"({"bundle_bytes":)" + std::to_string(*bundleBytes) + "," : "{") +
                         R"("bundle_id":")" + *bundleId + R"(","store":")" + store + R"("})";
        db->write({}, [&](Connection& c) { c.insert(f); });
        return f;
    }
    // An AppImage that can run: a copy of a small system program.
    std::filesystem::path bundle(const std::string& name, const std::string& bundleId) {
        // Adds the program and its application row but no finding: a test must also call finding()
        // before a run will handle it.
        auto path = test::installProgram(dir / "Applications" / (name + ".AppImage"));
        auto row = test::appRow(bundleId, name, path.string());
        db->write({}, [&](Connection& c) { c.insert(row); });
        return path;
    }
    AppResource resource(const std::string& bundleId, const std::filesystem::path& path,
                         bool isLeftover = false) {
        // The row is written whether or not anything exists at the path, which lets tests list
        // missing and protected files.
        auto row = test::resourceRow(bundleId, path.string(), Kind::support, 3, isLeftover);
        db->write({}, [&](Connection& c) { c.insert(row); });
        return row;
    }

    // Sorting by rowid gives the rows in the order they were inserted, and the tests rely on that
    // to check the order of the work.
    std::vector<CleanupLog> logs(const std::string& runId) {
        return db->read(
            [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", runId); });
    }
    // Reads the run back from the database, so a test can check that the stored row agrees with
    // the one uninstall() returned.
    std::optional<CleanupRun> storedRun(const std::string& id) {
        return db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
    }
    bool hasFinding(const Finding& f) {
        return db->read([&](Connection& c) { return c.fetchOne<Finding>(f.id).has_value(); });
    }
    bool hasResource(const std::filesystem::path& path) {
        return db->read([&](Connection& c) {
            return c.scalar<int64_t>("SELECT COUNT(*) FROM app_resource WHERE path = ?", path.string())
                       .value_or(0) > 0;
        });
    }
    bool hasApp(const std::string& bundleId) {
        return db->read([&](Connection& c) { return c.fetchOne<InstalledApp>(bundleId).has_value(); });
    }
    // The result is dereferenced unchecked, so the group must have been inserted.
    FindingGroup group(const std::string& id) {
        return db->read([&](Connection& c) { return *c.fetchOne<FindingGroup>(id); });
    }
    // exists() follows symbolic links, so a trashed link whose target is gone would read as
    // absent. The test about links asks is_symlink() instead.
    bool inTrash(const std::string& name) { return std::filesystem::exists(dir / "Trash/files" / name); }
};

// Gives the size found on disk now, not the stored size of a finding. The two differ on purpose:
// stored sizes decide the order of the run, measured ones the bytes it reports as freed.
int64_t measured(const std::filesystem::path& path) {
    return DirectoryWalker::size(path.string()).bytes;
}

// One expected log row. A file of an application carries the application's finding id when it was
// trashed, but none when it was skipped.
struct Expected {
    std::string path;
    std::string action;
    std::optional<std::string> findingId;
    std::optional<std::string> error;
};

void expectLogs(const std::vector<CleanupLog>& logs, const std::vector<Expected>& expected) {
    // A failed size check leaves only this helper, which protects the indexing below; the calling
    // test goes on.
    ASSERT_EQ(logs.size(), expected.size());
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i].path, expected[i].path) << i;
        EXPECT_EQ(logs[i].action, expected[i].action) << i;
        EXPECT_EQ(logs[i].findingId, expected[i].findingId) << i;
        EXPECT_EQ(logs[i].error, expected[i].error) << i;
        // `ok` is derived from the action, so this helper suits neither rows that say "deleted"
        // nor a trashed row that was stopped halfway. The tests for those check their rows
        // themselves.
        EXPECT_EQ(logs[i].ok,
                  expected[i].action == CleanupLog::trashed || expected[i].action == CleanupLog::uninstalled)
            << i;
    }
}

} // namespace

// Covers nearly every outcome in one run. Applications come before leftovers and each set goes by
// falling stored size, so the leftover with 900 is handled after the application with 100.
TEST(UninstallServiceTest, MixedSessionInOrderWithQuitsSkipsAndResources) {
    Fixture f;
    // Applications, handled largest stored size first.
    auto stubborn = f.bundle("Stubborn", "com.example.stubborn");
    auto big = f.bundle("Big", "com.example.big");
    auto quitter = f.bundle("Quitter", "com.example.quitter");
    auto small = f.bundle("Small", "com.example.small");
    auto changed = f.bundle("Changed", "com.example.changed");
    // The two children run the copied programs themselves. The first ignores the request to quit,
    // so its application must be kept; the second obeys, so its application can go.
    test::ChildProcess ignoresTerm(stubborn, true);
    test::ChildProcess quitsOnTerm(quitter, false);

    auto fStubborn = f.finding(f.apps, stubborn, 800, "com.example.stubborn");
    auto fBig = f.finding(f.apps, big, 500, "com.example.big");
    auto fQuitter = f.finding(f.apps, quitter, 400, "com.example.quitter");
    auto fSmall = f.finding(f.apps, small, 300); // metadata without a bundle identifier
    auto fChanged = f.finding(f.apps, changed, 200, "com.example.changed");
    auto fProtected = f.finding(f.apps, "/etc/Protected.AppImage", 100, "com.example.protected");
    // The item at the changed finding's path is no longer the one the scan saw.
    std::filesystem::rename(changed, f.dir / "moved-away.AppImage");
    f.dir.write("Applications/Changed.AppImage", "another");

    // The big application's files: kept, missing, protected, and one below a folder that is a
    // symbolic link (never moved through the link).
    auto kept = f.dir.write("Library/Application Support/com.example.big/it's ?.db", std::string(8000, 'k'));
    auto missing = f.dir / "Library/Caches/com.example.big";
    f.dir.write("real-prefs/com.example.big.plist", "p");
    std::filesystem::create_directory_symlink(f.dir / "real-prefs", f.dir / "Library/Prefs");
    auto linked = f.dir / "Library/Prefs/com.example.big.plist";
    f.resource("com.example.big", kept);
    f.resource("com.example.big", missing);
    f.resource("com.example.big", "/etc/com.example.big.conf");
    f.resource("com.example.big", linked);
    auto stubbornFile = f.dir.write("Library/Caches/com.example.stubborn/x", "s");
    f.resource("com.example.stubborn", stubbornFile);

    // Leftovers.
    auto old = f.dir.write("Library/Caches/com.example.old/blob", std::string(20000, 'o')).parent_path();
    f.resource("com.example.old", old, true);
    auto fOld = f.finding(f.leftovers, old, 900);
    auto fGone = f.finding(f.leftovers, f.dir / "Library/Logs/com.example.old", 50);
    // Not handled: held by another run, unticked, locked.
    auto held = f.finding(f.leftovers, f.dir.write("held/x", "h").parent_path(), 999);
    auto unticked =
        f.finding(f.apps, f.dir.write("Applications/Unticked.AppImage", "u"), 1000, "com.example.unticked");
    auto locked = f.finding(f.leftovers, f.dir.mkdir("Library/Caches/Google"), 10);
    f.db->write({}, [&](Connection& c) {
        c.execute("UPDATE finding SET selected = 0 WHERE id = ?", unticked.id);
        c.execute("UPDATE finding SET locked = 1 WHERE id = ?", locked.id);
    });
    // A group of another module in the same session is recomputed too.
    FindingGroup junk(f.session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    Finding junkItem(f.session.id, junk.id, FindingCategory::systemJunk, "/x/cache", "cache", "folder", 77,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                     Finding::SelectionReason::none, false);
    f.db->write({}, [&](Connection& c) {
        c.insert(junk);
        c.insert(junkItem);
    });
    const Finding heldList[] = {held};
    // Claims the finding as another run would. Claims live in one registry for the process, so
    // this has to be released by hand after the run.
    ASSERT_EQ(FindingClaims::shared().claim(heldList).size(), 1u);

    // Taken before the run, because these paths are gone once it has finished.
    const int64_t bigBytes = measured(big), keptBytes = measured(kept), quitterBytes = measured(quitter),
                  smallBytes = measured(small), oldBytes = measured(old);

    auto run = f.run();
    FindingClaims::shared().release(heldList);

    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.action, CleanupRun::Action::uninstall);
    EXPECT_EQ(run.policy, CleanupRun::Policy::trash);
    EXPECT_EQ(run.categories, R"(["app","leftover"])");
    // The big application's files count too: one trashed, two skipped (protected, behind a link).
    EXPECT_EQ(run.itemsRemoved, 5);
    // The five removed are Big, its database file, Quitter, Small and the old leftover. Stubborn
    // and the leftover that no longer exists failed. The cache path of Big that was never there
    // counts nowhere.
    EXPECT_EQ(run.itemsFailed, 2);
    // Two findings, Changed and Protected, and two files of Big.
    EXPECT_EQ(run.itemsSkipped, 4);
    const int64_t afterBig = bigBytes + keptBytes;
    const int64_t total = afterBig + quitterBytes + smallBytes + oldBytes;
    EXPECT_EQ(run.bytesFreed, total);
    EXPECT_TRUE(run.finishedAt);
    EXPECT_EQ(run.updatedAt, *run.finishedAt);
    auto stored = f.storedRun(run.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, CleanupRun::Status::partial);
    EXPECT_EQ(stored->bytesFreed, total);

    // The expected text comes from the system, so the comparison does not depend on how this
    // platform words the error.
    const std::string noEntry = std::strerror(ENOENT);
    // A missing file of an application leaves no row, while a missing finding is logged as failed.
    // Nothing is logged for Stubborn's cache file either: when an application is kept, its files
    // are not looked at.
    expectLogs(f.logs(run.id), {
                                   {stubborn.string(), "failed", fStubborn.id, "app is running"},
                                   {big.string(), "trashed", fBig.id, std::nullopt},
                                   // The files in the order the database gives them: by path.
                                   {"/etc/com.example.big.conf", "skipped", std::nullopt, "protected path"},
                                   {kept.string(), "trashed", fBig.id, std::nullopt},
                                   // A folder on the way swapped for a link: not the application's.
                                   {linked.string(), "skipped", std::nullopt, "changed since scan"},
                                   {quitter.string(), "trashed", fQuitter.id, std::nullopt},
                                   {small.string(), "trashed", fSmall.id, std::nullopt},
                                   {changed.string(), "skipped", fChanged.id, "changed since scan"},
                                   {"/etc/Protected.AppImage", "skipped", fProtected.id, "protected path"},
                                   {old.string(), "trashed", fOld.id, std::nullopt},
                                   {fGone.path, "failed", fGone.id, noEntry},
                               });

    // Progress: one event per handled finding, none for the refused ones; done counts them all.
    std::vector<std::pair<int64_t, int64_t>> doneAndBytes;
    for (const auto& event : f.events) {
        // Six applications and two leftovers. The files of an application are not part of the
        // total, and neither are the held, unticked and locked findings.
        EXPECT_EQ(event.total, 8);
        doneAndBytes.emplace_back(event.done, event.bytesFreed);
    }
    // Items 5 and 6 are Changed and Protected, which were refused without an event, so `done`
    // jumps from 4 to 7. The bytes of Big's files arrive together with Big's own event.
    const int64_t afterSmall = afterBig + quitterBytes + smallBytes;
    EXPECT_EQ(
        doneAndBytes,
        (std::vector<std::pair<int64_t, int64_t>>{
            {1, 0}, {2, afterBig}, {3, afterBig + quitterBytes}, {4, afterSmall}, {7, total}, {8, total}}));
    EXPECT_EQ(f.events[1].path, big.string());

    // The file system: what moved, what stayed, and the link's target untouched.
    EXPECT_TRUE(f.inTrash("Big.AppImage"));
    EXPECT_TRUE(f.inTrash("Quitter.AppImage"));
    EXPECT_TRUE(f.inTrash("Small.AppImage"));
    EXPECT_TRUE(f.inTrash("com.example.old"));
    EXPECT_TRUE(f.inTrash("it's ?.db"));
    EXPECT_TRUE(std::filesystem::exists(stubborn));
    // Its application would not quit, so the file has to stay with it.
    EXPECT_TRUE(std::filesystem::exists(stubbornFile));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "real-prefs/com.example.big.plist"));
    EXPECT_TRUE(quitsOnTerm.exited());
    EXPECT_FALSE(ignoresTerm.exited());

    // The database.
    for (const auto* gone : {&fBig, &fQuitter, &fSmall, &fOld})
        EXPECT_FALSE(f.hasFinding(*gone)) << gone->path;
    for (const auto* stays : {&fStubborn, &fChanged, &fProtected, &fGone, &held, &unticked, &locked})
        EXPECT_TRUE(f.hasFinding(*stays)) << stays->path;
    EXPECT_FALSE(f.hasResource(kept));
    // A file that was already missing loses its row just like a trashed one. The rows of skipped
    // files stay, as those files are still there.
    EXPECT_FALSE(f.hasResource(missing));
    EXPECT_FALSE(f.hasResource(old));
    EXPECT_TRUE(f.hasResource("/etc/com.example.big.conf"));
    EXPECT_TRUE(f.hasResource(linked));
    EXPECT_TRUE(f.hasResource(stubbornFile));
    EXPECT_FALSE(f.hasApp("com.example.big"));
    EXPECT_FALSE(f.hasApp("com.example.quitter"));
    EXPECT_TRUE(f.hasApp("com.example.stubborn"));
    // The AppImage is in the Trash, but its finding named no bundle id, so nothing tied it to this
    // row.
    EXPECT_TRUE(f.hasApp("com.example.small"));
    EXPECT_TRUE(f.hasApp("com.example.changed"));

    auto appGroup = f.group(f.apps.id);
    EXPECT_EQ(appGroup.itemCount, 4);
    // Sums the stored sizes of the findings still present, ticked or not: Stubborn, Changed,
    // Protected and Unticked make 2100.
    EXPECT_EQ(appGroup.totalBytes, 800 + 200 + 100 + 1000);
    auto leftoverGroup = f.group(f.leftovers.id);
    EXPECT_EQ(leftoverGroup.itemCount, 3);
    // The vanished leftover, the held one and the locked one: 50 + 999 + 10 = 1059.
    EXPECT_EQ(leftoverGroup.totalBytes, 50 + 999 + 10);
    auto junkGroup = f.group(junk.id);
    EXPECT_EQ(junkGroup.itemCount, 1);
    // The group was inserted with no items counted, so 1 and 77 can only come from the recount at
    // the end of the run.
    EXPECT_EQ(junkGroup.totalBytes, 77);
    // The log rows keep the ids of findings deleted in the same write.
    EXPECT_EQ(f.logs(run.id)[1].findingId, fBig.id);
}

// An application moved to the Trash whose files were all left alone was not uninstalled whole:
// the run counts them and is partial.
TEST(UninstallServiceTest, ResourcesLeftAloneMakeTheRunPartial) {
    Fixture f;
    auto app = f.bundle("Tool", "com.example.tool");
    f.resource("com.example.tool", "/etc/com.example.tool.conf");
    f.dir.write("real/com.example.tool.plist", "p");
    // A symbolic link can only be created in a folder that exists, and nothing else has made this
    // one yet.
    f.dir.mkdir("Library");
    std::filesystem::create_directory_symlink(f.dir / "real", f.dir / "Library/Prefs");
    f.resource("com.example.tool", f.dir / "Library/Prefs/com.example.tool.plist");
    f.finding(f.apps, app, 100, "com.example.tool");

    auto run = f.run();
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.itemsRemoved, 1);
    // One path is protected and the other lies behind a link. The only finding succeeded, so these
    // two alone turn the run from done into partial.
    EXPECT_EQ(run.itemsSkipped, 2);
    EXPECT_EQ(f.storedRun(run.id)->itemsSkipped, 2);
}

// Told to delete (the Trash had no room), an uninstall deletes the AppImage, its files and the
// leftovers for good: nothing reaches the Trash, the rows say "deleted", the run records the delete
// policy, and what the ignore list keeps stays all the same.
TEST(UninstallServiceTest, AnUninstallToldToDeleteDeletesForGoodWhatWouldGoToTheTrash) {
    Fixture f;
    auto app = f.bundle("Tool", "com.example.tool");
    auto settings = f.dir.write("Library/Application Support/com.example.tool/settings", std::string(3000, 's'));
    f.resource("com.example.tool", settings.parent_path());
    f.finding(f.apps, app, 100, "com.example.tool");
    auto old = f.dir.write("Library/Caches/com.example.old/blob", std::string(20000, 'o')).parent_path();
    f.finding(f.leftovers, old, 900);

    // The last argument asks for deletion. The empty progress callback shows that a caller may
    // leave it out.
    const auto run = f.service().uninstall({}, f.session, {}, true);
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(run.policy, CleanupRun::Policy::delete_);
    // The AppImage, its settings folder and the leftover: an application's folder of files counts
    // as one item.
    EXPECT_EQ(run.itemsRemoved, 3);
    for (const auto& gone : {app, settings.parent_path(), old})
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    // Not even the folder for trashed files was created, which is stronger than finding it empty.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "Trash/files")) << "something went to the Trash";
    const auto logs = f.logs(run.id);
    ASSERT_EQ(logs.size(), 3u);
    for (const auto& log : logs)
        EXPECT_EQ(log.action, "deleted") << log.path;
}

TEST(UninstallServiceTest, NothingTickedStillRecordsARunAndRecomputesGroups) {
    Fixture f;
    auto item = f.finding(f.leftovers, f.dir.mkdir("x"), 5);
    f.db->write({},
                [&](Connection& c) { c.execute("UPDATE finding SET selected = 0 WHERE id = ?", item.id); });
    auto run = f.run();
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    // None of these values can be negative, so a sum of zero means that each is zero.
    EXPECT_EQ(run.itemsRemoved + run.itemsFailed + run.itemsSkipped + run.bytesFreed, 0);
    EXPECT_TRUE(f.logs(run.id).empty());
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.storedRun(run.id)->status, CleanupRun::Status::done);
    // The recount includes unticked findings, so the one item and its 5 bytes are still shown
    // after a run that did nothing.
    EXPECT_EQ(f.group(f.leftovers.id).itemCount, 1);
    EXPECT_EQ(f.group(f.leftovers.id).totalBytes, 5);
}

TEST(UninstallServiceTest, LinksAreMovedThemselvesNeverFollowed) {
    Fixture f;
    auto target = f.dir.write("precious/data", "keep me").parent_path();
    auto link = f.dir / "Library/Caches/com.example.old";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(target, link);
    // Below a linked folder: moving it would act on the link's target folder.
    std::filesystem::create_directory_symlink(target, f.dir / "Library/Through");
    // The stored sizes 10 and 5 fix the order, so the link itself is the first log row and the
    // file behind a link is the second.
    auto fLink = f.finding(f.leftovers, link, 10);
    auto fThrough = f.finding(f.leftovers, f.dir / "Library/Through/data", 5);

    auto run = f.run();

    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_EQ(run.itemsSkipped, 1);
    // The entry in the Trash must still be a link. A plain exists() would also accept a copy of
    // the folder it leads to.
    EXPECT_TRUE(std::filesystem::is_symlink(f.dir / "Trash/files/com.example.old"));
    // The text "keep me" is 7 bytes long, so the file behind both links is still whole.
    EXPECT_EQ(std::filesystem::file_size(target / "data"), 7u);
    auto logs = f.logs(run.id);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].findingId, fLink.id);
    EXPECT_EQ(logs[0].action, "trashed");
    EXPECT_EQ(logs[1].findingId, fThrough.id);
    EXPECT_EQ(logs[1].action, "skipped");
    EXPECT_EQ(logs[1].error, "changed since scan");
}

TEST(UninstallServiceTest, UnreadableResourcesAreLoggedAndTheRunIsStillRecorded) {
    Fixture f;
    auto app = f.bundle("Editor", "com.example.editor");
    auto fApp = f.finding(f.apps, app, 100, "com.example.editor");
    auto later = f.bundle("Later", "com.example.later");
    auto fLater = f.finding(f.apps, later, 50, "com.example.later");
    // A row the strict decoder refuses makes the read of the editor's files fail.
    f.db->write({}, [](Connection& c) {
        c.execute("INSERT INTO app_resource (id, app_bundle_id, path, kind, bytes, is_leftover, seen_at, "
                  "created_at) "
                  "VALUES ('r1', 'com.example.editor', '/x/editor', 'no-such-kind', 1, 0, 'x', 'x')");
    });

    // The application is moved before its files are read, so the failure cannot undo the move. It
    // adds a failed row under the same finding, and the run goes on to the next application.
    auto run = f.run();

    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    // Both applications count as removed although the run is partial: the failed row concerns the
    // editor's files, not the editor.
    EXPECT_EQ(run.itemsRemoved, 2);
    auto logs = f.logs(run.id);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].action, "trashed");
    EXPECT_EQ(logs[1].action, "failed");
    EXPECT_EQ(logs[1].findingId, fApp.id);
    // Only the start is compared, as the text goes on with the reason for the failure.
    EXPECT_TRUE(logs[1].error && logs[1].error->starts_with(UninstallService::resourcesUnreadableText));
    EXPECT_EQ(logs[2].findingId, fLater.id);
    EXPECT_FALSE(f.hasFinding(fApp));
    EXPECT_FALSE(f.hasFinding(fLater));
    // Kept, so the next inventory pass finds the application gone and offers its files.
    EXPECT_TRUE(f.hasApp("com.example.editor"));
    // Its files could be read, so its row goes as usual: the failure stays with the one
    // application.
    EXPECT_FALSE(f.hasApp("com.example.later"));
    EXPECT_EQ(f.storedRun(run.id)->status, CleanupRun::Status::partial);
}

TEST(UninstallServiceTest, StopEndsBeforeTheNextItemAndTheRunIsStillWritten) {
    Fixture f;
    std::vector<Finding> items;
    // The sizes 100 down to 96 make the run handle the items in the order of this loop.
    for (int i = 0; i < 5; ++i)
        items.push_back(f.finding(
            f.leftovers, f.dir.write("item" + std::to_string(i) + "/x", "x").parent_path(), 100 - i));
    std::stop_source source;
    auto run = f.run(source.get_token(), [&](const CleanProgressEvent& event) {
        // The stop is requested from inside the run, right after the second item was reported. The
        // third must therefore be left alone whatever the timing.
        if (event.done == 2)
            source.request_stop();
    });

    EXPECT_EQ(run.status, CleanupRun::Status::cancelled);
    EXPECT_EQ(run.itemsRemoved, 2);
    EXPECT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.storedRun(run.id)->status, CleanupRun::Status::cancelled);
    EXPECT_EQ(f.logs(run.id).size(), 2u);
    // Items 0 and 1 were moved and their findings deleted; 2, 3 and 4 keep theirs.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(f.hasFinding(items[i]), i >= 2) << i;
    auto third = f.db->read([&](Connection& c) { return *c.fetchOne<Finding>(items[2].id); });
    // An item that was not reached stays ticked and unclaimed, so a later run can take it up
    // without any repair.
    EXPECT_TRUE(third.selected);
    EXPECT_FALSE(FindingClaims::shared().holds(items[2].id));
}

// A leftover folder holding what the ignore list keeps is emptied into the Trash entry by entry:
// a stop ends that between two entries, the row says what went and that the run stopped, and the
// finding stays with what is left.
TEST(UninstallServiceTest, AStopWhileAFolderIsEmptiedAroundWhatStaysEndsItBetweenTwoEntries) {
    Fixture f;
    test::StopAtSecondFolder item(f.dir / "Library/Caches/old", 300);
    // Each subfolder gets one file to keep, so neither can move as a whole and both have to be
    // emptied entry by entry.
    for (const char* folder : {"one", "two"}) {
        const auto kept = f.dir.write("Library/Caches/old/" + std::string(folder) + "/keep", "k");
        f.db->write({}, [&](Connection& c) {
            c.insert(IgnoreRule("uninstaller", "path", kept.string(), "settings"));
        });
    }
    // Measured with the kept files in place, so that the finding starts with the true size and the
    // new size after the run can be compared with the disk.
    const int64_t scanned = measured(item.folder());
    auto finding = f.finding(f.leftovers, item.folder(), scanned);
    std::stop_source stop;
    // The stop is tied to the moment the run reaches the second folder, not to a delay. That needs
    // a system facility which may be refused, in which case the test is skipped.
    item.arm([&] { stop.request_stop(); });
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();

    auto run = f.run(stop.get_token());

    const int64_t left = measured(item.folder());
    // The 300 files and the kept one make 301 entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(item.folder() / "two"),
                            std::filesystem::directory_iterator()),
              301)
        << "nothing of the second folder went";
    EXPECT_EQ(run.status, CleanupRun::Status::cancelled);
    EXPECT_EQ(f.storedRun(run.id)->status, CleanupRun::Status::cancelled);
    const auto logs = f.logs(run.id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].action, CleanupLog::trashed);
    // The row says trashed because part of the folder went, but it is not ok because the rest
    // stayed. Its error text tells this apart from a complete move.
    EXPECT_FALSE(logs[0].ok);
    EXPECT_EQ(logs[0].error, RemovalTarget::stoppedText);
    // At least one block of 4096 bytes for each of the 300 files, 1228800 bytes in all.
    EXPECT_GE(logs[0].bytes, 300 * 4096) << "the first folder's files went";
    EXPECT_EQ(run.bytesFreed, logs[0].bytes);
    auto kept = f.db->read([&](Connection& c) { return c.fetchOne<Finding>(finding.id); });
    ASSERT_TRUE(kept) << "what is left is offered again";
    // The stored size is brought down to what is still on disk. The group holds only this finding,
    // so its total must be the same number.
    EXPECT_EQ(kept->bytes, left);
    EXPECT_EQ(f.group(f.leftovers.id).totalBytes, left);
}

// Files saved over leftovers while the run moves them to the Trash stay where they were saved.
TEST(UninstallServiceTest, FilesSavedOverLeftoversDuringTheRunStay) {
    constexpr int count = 400;
    Fixture f;
    std::vector<std::filesystem::path> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(f.dir.write("Library/Caches/left-" + std::to_string(i), "scanned"));
        f.finding(f.leftovers, items.back(), count - i); // handled in this order
    }
    // Saves new files over the items while they are being moved. It is told how many are done
    // after every event, which works because the stored sizes make the run follow the order of
    // `items`.
    test::SaveOverRace race(items);
    auto run = f.run({}, [&](const CleanProgressEvent& event) { race.handled(event.done); });

    EXPECT_EQ(race.savedFilesLost(), 0);
    int64_t inTrash = 0;
    // Each trashed file must hold the scanned text: a newly saved one in here would mean the run
    // took something it had never seen.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir / "Trash/files")) {
        ++inTrash;
        EXPECT_EQ(test::readText(entry.path()), "scanned") << entry.path();
    }
    // Not compared with 400, because an item that was saved over in time may rightly be skipped.
    // What counts is that each removal reported has its entry in the Trash.
    EXPECT_EQ(inTrash, run.itemsRemoved);
}

TEST(UninstallServiceTest, FailedFinalWriteReachesTheCallerAndLeavesTheRunRunning) {
    Fixture f;
    auto item = f.finding(f.leftovers, f.dir.write("item/x", "x").parent_path(), 1);
    // Without this table the write at the end of the run fails, after the item has already been
    // moved.
    f.db->write({}, [](Connection& c) { c.execute("DROP TABLE cleanup_log"); });
    std::string runId;
    EXPECT_ANY_THROW(f.run());
    auto runs = f.db->read([](Connection& c) { return c.fetchAll<CleanupRun>(); });
    ASSERT_EQ(runs.size(), 1u);
    // The row was written when the run began. The final write failed as a whole, so the counts are
    // still zero and the finding is still there.
    EXPECT_EQ(runs[0].status, CleanupRun::Status::running);
    EXPECT_EQ(runs[0].itemsRemoved, 0);
    EXPECT_TRUE(f.hasFinding(item));
    // A move in the file system is not undone with the database, so item and finding disagree here
    // on purpose.
    EXPECT_TRUE(f.inTrash("item"));
    // The claim must be given up on the way out of an exception too, or the finding could not be
    // handled again while the process lives.
    EXPECT_FALSE(FindingClaims::shared().holds(item.id));
}

// A leftover whose path no longer leads to the scanned item, and an application's file reached
// through a folder swapped for a link (the Library replaced by a link to a folder holding the same
// names): refused, and the file the path now leads to stays where it is.
TEST(UninstallServiceTest, ItemsChangedSinceTheScanAreSkippedAndLeftAlone) {
    // Each change gets a fixture of its own, so no folder, row or claim carries over from one to
    // the next.
    for (auto change : test::allScanChanges) {
        SCOPED_TRACE(test::describe(change));
        Fixture f;
        auto item = test::changeAfterScan(f.dir.path(), "Library/Caches/com.example.old", change);
        // Built by hand because f.finding() would read the inode the path has now, after the
        // change. This one carries the inode and birth time from before it, as a scan would have
        // stored them.
        Finding leftover(f.session.id, f.leftovers.id, FindingCategory::leftover, item.path.string(),
                         "com.example.old", "file", 4096, item.inode, std::nullopt, std::nullopt,
                         Clock::date(item.born), true, Finding::SelectionReason::manual, false);
        f.db->write({}, [&](Connection& c) { c.insert(leftover); });

        auto run = f.run();

        EXPECT_EQ(run.itemsSkipped, 1);
        EXPECT_EQ(run.itemsRemoved, 0);
        expectLogs(f.logs(run.id), {{item.path.string(), "skipped", leftover.id, "changed since scan"}});
        // The file the path leads to now must still have its content: a skipped row alone would
        // not prove that nothing was touched.
        EXPECT_EQ(test::readText(item.survivor), item.content);
        EXPECT_TRUE(f.hasFinding(leftover));
    }
    // The row made for an application's file is given a path but no inode, so only the changes
    // that put a link on the way to it are tried here.
    for (auto change : {test::ScanChange::parentSwappedForLink, test::ScanChange::linkHigherUp}) {
        SCOPED_TRACE(std::string("resource, ") + test::describe(change));
        Fixture f;
        auto app = f.bundle("Big", "com.example.big");
        auto fApp = f.finding(f.apps, app, 500, "com.example.big");
        auto item = test::changeAfterScan(f.dir.path(), "Library/Preferences/com.example.big.plist", change);
        f.resource("com.example.big", item.path);

        auto run = f.run();

        expectLogs(f.logs(run.id), {{app.string(), "trashed", fApp.id, std::nullopt},
                                    {item.path.string(), "skipped", std::nullopt, "changed since scan"}});
        EXPECT_EQ(test::readText(item.survivor), item.content);
        // The application went but this file did not, so its row has to remain.
        EXPECT_TRUE(f.hasResource(item.path));
    }
}

namespace {

// A stand-in for a system tool (flatpak, snap): records its arguments, prints `output` and ends
// with `status` when its last argument is `failFor`.
std::filesystem::path fakeTool(const test::TempDir& dir, const std::string& name, const std::string& failFor,
                               const std::string& output) {
    // The empty loop leaves the last argument in `last`, which is the name of the application to
    // remove. A call such as "remove stuck" is recorded first, then prints `output` and ends with
    // 1 if `failFor` is "stuck". Other calls print nothing and end with 0. The texts go into the
    // script unescaped, so they must be free of quotes.
    auto path = dir.write("tools/" + name,
                          "#!/bin/sh\necho \"$*\" >> \"" + (dir / "tools" / (name + ".calls")).string() +
                              "\"\nfor last in \"$@\"; do :; done\nif [ \"$last\" = \"" + failFor +
                              "\" ]; then echo \"" + output + "\"; exit 1; fi\nexit 0\n");
    // A written file is not necessarily executable, and the tool is started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Returns one line for each call, with its arguments joined by spaces. A tool that was never
// called has no file and gives an empty list.
std::vector<std::string> calls(const test::TempDir& dir, const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(dir / "tools" / (name + ".calls"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Flatpaks and snaps go through their own tools (here stand-ins behind the same process runner),
// packages through PackageKit (a stand-in service on a private bus): each logged "uninstalled",
// nothing of them in the Trash, their files in the user's folders trashed after them, and a
// refusal logged in plain words with the application kept.
TEST(UninstallServiceTest, PackageManagersUninstallAndTheirRefusalsAreSaid) {
    Fixture f;
    f.engines.flatpak =
        Flatpak(fakeTool(f.dir, "flatpak", "org.example.Broken", "error: org.example.Broken is busy"));
    f.engines.snapProgram = fakeTool(f.dir, "snap", "stuck", "error: snap stuck has running apps");
    auto notes = test::writeEntry(f.dir, "usr/share/applications/notes.desktop",
                                  {{"Name", "Notes"}, {"Exec", "true"}});
    auto library = test::writeEntry(f.dir, "usr/share/applications/libtool.desktop",
                                    {{"Name", "Lib"}, {"Exec", "true"}});
    auto orphanEntry = test::writeEntry(f.dir, "usr/share/applications/orphan.desktop",
                                        {{"Name", "Orphan"}, {"Exec", "true"}});
    // The orphan's entry is deliberately listed under no package, so there is nothing PackageKit
    // could be asked to remove.
    f.engines.packages =
        Packages(test::writeDpkgDatabase(f.dir, {{.name = "notes", .files = {notes.string()}},
                                                 {.name = "libtool", .files = {library.string()}}}));
    // The flag marks a package that other software needs. It must make the removal of libtool fail
    // with a reason, while notes goes through.
    test::FakePackageKit packageKit(f.dir.path(), {{"notes", false}, {"libtool", true}});
    f.engines.packageKit = PackageKit(packageKit.address(), std::chrono::seconds(20));

    auto paint = test::writeEntry(f.dir, "flatpak/exports/share/applications/org.example.Paint.desktop",
                                  {{"Name", "Paint"}, {"Exec", "true"}});
    auto broken = test::writeEntry(f.dir, "flatpak/exports/share/applications/org.example.Broken.desktop",
                                   {{"Name", "Broken"}, {"Exec", "true"}});
    // The snap is removed by the instance name in this key, "hello", not by the "hello_hello" of
    // the file name and the bundle id.
    auto hello = test::writeEntry(f.dir, "snap/hello_hello.desktop",
                                  {{"Name", "Hello"}, {"Exec", "true"}, {"X-SnapInstanceName", "hello"}});
    auto stuck = test::writeEntry(f.dir, "snap/stuck_stuck.desktop",
                                  {{"Name", "Stuck"}, {"Exec", "true"}, {"X-SnapInstanceName", "stuck"}});
    // From the file x the first step up gives `data` and the second the application's whole
    // folder, which is what the resource covers.
    auto paintData = f.dir.write(".var/app/org.example.Paint/data/x", "p").parent_path().parent_path();
    f.resource("org.example.Paint", paintData);
    auto notesConfig = f.dir.write(".config/notes/settings", "n").parent_path();
    f.resource("notes", notesConfig);
    auto libConfig = f.dir.write(".config/libtool/settings", "l").parent_path();
    f.resource("libtool", libConfig);

    // As the scan offers them: the application's own bytes and its files' together.
    auto offered = [&](const std::filesystem::path& entry, int64_t bundleBytes, const std::string& id,
                       const std::string& store, const std::vector<std::filesystem::path>& files) {
        // The finding's size includes the files, while bundle_bytes in its metadata keeps the
        // application's share apart. Paint is offered with 90000 plus its measured data, and its
        // own log row must say 90000.
        int64_t bytes = bundleBytes;
        for (const auto& file : files)
            bytes += measured(file);
        return f.finding(f.apps, entry, bytes, id, store, bundleBytes);
    };
    auto fPaint = offered(paint, 90000, "org.example.Paint", "flatpak", {paintData});
    auto fBroken = offered(broken, 80000, "org.example.Broken", "flatpak", {});
    auto fNotes = offered(notes, 70000, "notes", "package", {notesConfig});
    auto fLib = offered(library, 60000, "libtool", "package", {libConfig});
    auto fOrphan = offered(orphanEntry, 50000, "orphan", "package", {});
    auto fHello = offered(hello, 40000, "hello_hello", "snap", {});
    auto fStuck = offered(stuck, 30000, "stuck_stuck", "snap", {});
    for (const auto& [id, path] : std::vector<std::pair<std::string, std::filesystem::path>>{
             {"org.example.Paint", paint}, {"notes", notes}, {"libtool", library}, {"hello_hello", hello}}) {
        auto row = test::appRow(id, id, path.string());
        f.db->write({}, [&](Connection& c) { c.insert(row); });
    }

    // For each application its manager is asked first, and its files follow only after a success.
    // This is why libtool's settings folder appears in no log row.
    auto run = f.run();

    expectLogs(
        f.logs(run.id),
        {
            {paint.string(), "uninstalled", fPaint.id, std::nullopt},
            {paintData.string(), "trashed", fPaint.id, std::nullopt},
            {broken.string(), "failed", fBroken.id, "error: org.example.Broken is busy"},
            {notes.string(), "uninstalled", fNotes.id, std::nullopt},
            {notesConfig.string(), "trashed", fNotes.id, std::nullopt},
            {library.string(), "failed", fLib.id, "not removed: other installed software needs libtool"},
            {orphanEntry.string(), "failed", fOrphan.id,
             UninstallService::noPackageText + orphanEntry.string()},
            {hello.string(), "uninstalled", fHello.id, std::nullopt},
            {stuck.string(), "failed", fStuck.id, "error: snap stuck has running apps"},
        });
    // Paint, Notes and Hello, plus the data folder of Paint and the settings folder of Notes. The
    // failures are Broken, libtool, the orphan and Stuck.
    EXPECT_EQ(run.itemsRemoved, 5);
    EXPECT_EQ(run.itemsFailed, 4);
    // Every byte once: the managers free the applications, the Trash their files.
    EXPECT_EQ(run.bytesFreed, 90000 + 70000 + 40000 + measured(f.dir / "Trash/files/org.example.Paint") +
                                  measured(f.dir / "Trash/files/notes"));
    EXPECT_EQ(f.logs(run.id)[0].bytes, 90000);
    // The user's installation is asked for the user's Flatpak, and only the running check and the
    // removal were asked of the tools.
    EXPECT_EQ(calls(f.dir, "flatpak"),
              (std::vector<std::string>{"ps --columns=child-pid,application",
                                        "uninstall --user --noninteractive org.example.Paint",
                                        "ps --columns=child-pid,application",
                                        "uninstall --user --noninteractive org.example.Broken"}));
    EXPECT_EQ(calls(f.dir, "snap"), (std::vector<std::string>{"remove hello", "remove stuck"}));
    // PackageKit names a package by name, version, architecture and data, joined by semicolons.
    // libtool was refused, so notes is the only one removed.
    EXPECT_EQ(packageKit.removed(), std::vector<std::string>{"notes;1.0;amd64;installed"});
    // Nothing of the applications themselves is in the Trash; their entries are the managers' to remove.
    EXPECT_TRUE(std::filesystem::exists(paint));
    EXPECT_FALSE(f.inTrash("notes.desktop"));
    for (const auto* gone : {&fPaint, &fNotes, &fHello})
        EXPECT_FALSE(f.hasFinding(*gone));
    for (const auto* stays : {&fBroken, &fLib, &fOrphan, &fStuck})
        EXPECT_TRUE(f.hasFinding(*stays));
    EXPECT_FALSE(f.hasApp("notes"));
    EXPECT_TRUE(f.hasApp("libtool"));
    // The refused package keeps its application row and the row of its files, so both can be
    // offered again.
    EXPECT_TRUE(f.hasResource(libConfig));
}

// The system installation is asked for a Flatpak whose entry it exported.
TEST(UninstallServiceTest, ASystemFlatpakIsUninstalledFromTheSystemInstallation) {
    Fixture f;
    // No call ends with "none", so this tool succeeds each time.
    f.engines.flatpak = Flatpak(fakeTool(f.dir, "flatpak", "none", ""));
    // The entry does not have to exist on the machine: its path below /var/lib/flatpak is enough
    // to choose --system, where the test before got --user.
    Finding finding =
        f.finding(f.apps, "/var/lib/flatpak/exports/share/applications/org.example.Paint.desktop", 10,
                  "org.example.Paint", "flatpak");
    auto run = f.run();
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_EQ(calls(f.dir, "flatpak").back(), "uninstall --system --noninteractive org.example.Paint");
    (void)finding;
}

// Before an application goes, the processes of the program its entry starts are asked to quit,
// but only when that program is the application's own: an entry that starts an interpreter or a
// shared runtime would otherwise reach every process the user runs of it.
TEST(UninstallServiceTest, OnlyTheApplicationsOwnProgramIsAskedToQuit) {
    // One way an entry can start a program. `arguments` is appended directly to the path, so it
    // brings its own leading space. `entryPackaged` decides whether the notes package lists the
    // entry, and `quit` says whether the running program should have ended.
    struct Case {
        const char* name;
        const char* store;
        // The program the entry's Exec names, relative to the fixture, with what follows it.
        std::string exec;
        std::string arguments;
        bool entryPackaged;
        bool quit;
    };
    // A packaged entry reaches a program only if the same package installed it. For a link the
    // target counts: notes owns the link, but electron owns the file behind it. A direct entry
    // reaches a program that no package owns, and a snap's entry reaches none.
    const Case cases[] = {
        {"a package's own program", "package", "opt/notes/notes", "", true, true},
        {"a package started through an interpreter", "package", "usr/lib/runtime/interp",
         " /opt/notes/main.py", true, false},
        {"a package's link to a shared runtime", "package", "opt/notes/link", "", true, false},
        {"a package's program no package installed", "package", "opt/loose/loose", "", true, false},
        {"a direct entry's own program", "direct", "opt/loose/loose", "", false, true},
        {"a direct entry started through an interpreter", "direct", "usr/lib/runtime/interp", " main.py",
         false, false},
        {"a snap's entry", "snap", "opt/loose/loose", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Resolved once at the start, so that the paths in the entry, the package lists and the
        // running process agree even if the temporary folder is reached through a link.
        const auto root = std::filesystem::canonical(f.dir.path());
        auto own = test::installProgram(root / "opt/notes/notes");
        auto interpreter = test::installProgram(root / "usr/lib/runtime/interp");
        auto shared = test::installProgram(root / "usr/lib/electron/electron");
        auto loose = test::installProgram(root / "opt/loose/loose");
        std::filesystem::create_symlink(shared, root / "opt/notes/link");
        auto entry = test::writeEntry(f.dir, "usr/share/applications/notes.desktop",
                                      {{"Name", "Notes"}, {"Exec", (root / c.exec).string() + c.arguments}});
        // The package lists the link itself, not the program behind it, which is listed under
        // electron below.
        std::vector<std::string> notesFiles{own.string(), (root / "opt/notes/link").string()};
        if (c.entryPackaged)
            notesFiles.push_back(std::filesystem::canonical(entry).string());
        f.engines.packages =
            Packages(test::writeDpkgDatabase(f.dir, {{.name = "notes", .files = notesFiles},
                                                     {.name = "runtime", .files = {interpreter.string()}},
                                                     {.name = "electron", .files = {shared.string()}}}));
        // For the link this gives the shared runtime, so the child runs the very file that other
        // applications would be using.
        auto running = std::filesystem::canonical(root / c.exec);
        test::ChildProcess child(running, false);
        f.finding(f.apps, std::filesystem::canonical(entry), 100, "notes", c.store);

        auto run = f.run();

        // The child would quit if asked, so its being alive after the run shows that it was not
        // asked.
        EXPECT_EQ(child.exited(), c.quit);
        // A program that is not the application's own must not hold up the uninstall either: left
        // running, it may not be given as the reason for a failure.
        for (const auto& log : f.logs(run.id))
            EXPECT_NE(log.error, std::optional<std::string>(UninstallService::appIsRunningText));
    }
}
