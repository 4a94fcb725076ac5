/*
 * Runs the removal of ticked startup items on a temporary tree and compares the disk, the log
 * rows, the findings, the run's totals and the progress events. The user's items are disabled
 * through the fixture's hook and then moved to the Trash; system items are handed to the helper,
 * or skipped when there is none. A test adds its findings first, which notes the inode of the
 * file, and then changes the tree if the case needs it, so the service meets something other than
 * what was scanned. A finding is deleted only with its item; after a failure or a skip it stays
 * ticked. The claims and the home Trash lie outside the fixture and aren't reset by it.
 */
#include "ServiceFixture.h"

#include "support/ChangedSinceScan.h"
#include "support/FileFacts.h"
#include "support/SaveOverRace.h"

#include "files/SafetyRules.h"
#include "removal/FindingClaims.h"
#include "models/FindingGroup.h"

#include <fstream>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Both kinds are passed to every run here, so whether an item is handled depends on its finding
// and its file, not on the choice of category.
const FindingCategory startupCategories[] = {FindingCategory::loginItem, FindingCategory::backgroundItem};

class StartupItemRemovalTest : public ServiceFixture {
protected:
    // Builds a new service for each call and records its progress in events. The default stop
    // token has no source and can never ask for a stop.
    CleanupRun remove(bool withHelper, std::stop_token stop = {}) {
        return service(withHelper).remove(stop, session, startupCategories, recorder());
    }
};

} // namespace

// An unticked finding isn't part of the run at all: it is neither counted as skipped nor given a
// row, while the run itself is still stored.
TEST_F(StartupItemRemovalTest, NothingTickedStillRecordsADoneRun) {
    auto unticked =
        addItem(dir.write("user/autostart/a.desktop", "x"), FindingCategory::loginItem, false, false);
    auto run = remove(true);
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(run.itemsRemoved + run.itemsFailed + run.itemsSkipped, 0);
    EXPECT_EQ(run.action, CleanupRun::Action::remove);
    EXPECT_EQ(run.policy, CleanupRun::Policy::trash);
    EXPECT_TRUE(logs(run.id).empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(storedRun(run.id)->status, CleanupRun::Status::done);
    EXPECT_TRUE(finding(unticked.id).has_value());
}

TEST_F(StartupItemRemovalTest, UserItemsAreUnloadedThenTrashed) {
    auto a = dir.write("user/autostart/a.desktop", "a");
    auto b = dir.write("user/autostart/b.desktop", "b");
    auto fa = addItem(a, FindingCategory::loginItem, false);
    auto fb = addItem(b, FindingCategory::loginItem, false);
    // Runs without a helper, as the user's own items don't need one.
    auto run = remove(false);

    // Disabling gets the full path of the file, in the order in which the findings were added.
    EXPECT_EQ(disabledUnits, (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(run.itemsRemoved, 2);
    EXPECT_EQ(run.bytesFreed, 0);
    auto rows = logs(run.id);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.action, "trashed");
        EXPECT_TRUE(row.ok);
        EXPECT_FALSE(row.viaHelper);
        EXPECT_EQ(row.bytes, 0);
    }
    EXPECT_EQ(rows[0].findingId, fa.id); // kept: the findings are deleted after the rows are stored
    // The last two numbers are the item's position and the total, so a.desktop is 1 of 2 and
    // b.desktop 2 of 2.
    EXPECT_EQ(events, (std::vector<CleanProgressEvent>{{a.string(), 0, 1, 2}, {b.string(), 0, 2, 2}}));
    EXPECT_FALSE(finding(fa.id));
    EXPECT_FALSE(finding(fb.id));
    auto stored = storedRun(run.id);
    EXPECT_EQ(stored->itemsRemoved, 2);
    EXPECT_TRUE(stored->finishedAt.has_value());
}

// A unit in the user's data folder goes as one in the configuration folder does: systemd disables
// it (dropping its link, wherever that is), then it is trashed.
TEST_F(StartupItemRemovalTest, AUnitInTheUsersDataFolderIsDisabledThenTrashed) {
    auto unit = dir.write("data/systemd/user/data-agent.service", "[Service]\nExecStart=/dev/shm/agent\n");
    auto env = environment();
    // Takes the scanner's own folder list in place of the fixture's two. The unit lies in
    // data/systemd/user, so it can be removed only if that list covers the data folder; an item
    // outside every launch folder is skipped.
    env.launchFolders = PerformanceScanner::launchFolders((dir / "conf").string(), (dir / "data").string());
    auto item = addItem(unit, FindingCategory::loginItem, false);
    auto run = PerformanceService(db, nullptr, env).remove({}, session, startupCategories, recorder());
    EXPECT_EQ(disabledUnits, std::vector<std::string>{unit.string()});
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_FALSE(finding(item.id));
}

// Property lists saved over the user's items while the run moves them to the Trash stay where
// they were saved.
TEST_F(StartupItemRemovalTest, ItemsSavedOverDuringTheRunStay) {
    // The moment of a save can't be forced to fall between the check of a file and its move, so
    // many items give the race many chances.
    constexpr int count = 400;
    std::vector<std::filesystem::path> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(dir.write("user/autostart/item-" + std::to_string(i) + ".desktop", "scanned"));
        addItem(items.back(), FindingCategory::loginItem, false);
    }
    // Built after the findings, so the inodes they hold are those of the scanned files and not of
    // files saved later.
    SaveOverRace race(items);
    // Takes the place of the recorder: the race is told how many items are done while the run goes
    // on.
    auto run = service(false).remove({}, session, startupCategories,
                                     [&](const CleanProgressEvent& event) { race.handled(event.done); });

    EXPECT_EQ(race.savedFilesLost(), 0);
    int64_t inTrash = 0;
    // Other tests put files in the same Trash, so only names with this test's prefix are counted.
    for (const auto& entry : std::filesystem::directory_iterator(Trash::homeTrashLocation() + "/files")) {
        if (!entry.path().filename().string().starts_with("item-"))
            continue;
        ++inTrash;
        // Any other text would mean that a file saved after the scan had been moved in place of
        // the scanned one.
        EXPECT_EQ(readText(entry.path()), "scanned") << entry.path();
        // Removed so that a later run of this test doesn't count them again.
        std::filesystem::remove(entry.path());
    }
    // How many items are saved over in time differs from run to run, so there is no fixed number:
    // the Trash only has to hold as many files as the run says it removed.
    EXPECT_EQ(inTrash, run.itemsRemoved);
}

// A missing file counts as failed, whereas one that was replaced is skipped.
TEST_F(StartupItemRemovalTest, AUserItemGoneSinceTheScanFailsAndStays) {
    auto a = dir.write("user/autostart/a.desktop", "a");
    auto fa = addItem(a, FindingCategory::loginItem, false);
    std::filesystem::remove(a);
    auto run = remove(false);
    // Disabling comes before the move, so it has already been done once when the move fails.
    EXPECT_EQ(disabledUnits.size(), 1u);
    auto rows = logs(run.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "failed");
    EXPECT_FALSE(rows[0].error.value_or("").empty());
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.itemsFailed, 1);
    EXPECT_TRUE(finding(fa.id)->selected);
}

// Four items, one for each outcome: removed, refused, no answer, and link gone but file kept. A
// first run without the helper leaves all four ticked, so the second run finds the same items
// again.
TEST_F(StartupItemRemovalTest, SystemItemsGoThroughTheHelperOrAreSkipped) {
    auto ok = dir.write("etc/systemd/system/ok.service", "1");
    auto refused = dir.write("etc/systemd/system/refused.service", "2");
    auto silent = dir.write("etc/systemd/system/silent.service", "3");
    auto halfway = dir.write("etc/systemd/system/halfway.service", "4");
    auto fOk = addItem(ok, FindingCategory::backgroundItem, true);
    auto fRefused = addItem(refused, FindingCategory::backgroundItem, true);
    auto fSilent = addItem(silent, FindingCategory::backgroundItem, true);
    auto fHalfway = addItem(halfway, FindingCategory::backgroundItem, true);
    // The group is filled in by hand. The UPDATE has no WHERE because the four findings above are
    // the only ones in the database.
    FindingGroup group(session.id, FindingCategory::backgroundItem, "Background Items", std::nullopt, 0);
    group.itemCount = 4;
    db->writeEvenIfCancelled([&](Connection& c) {
        c.insert(group);
        c.execute("UPDATE finding SET group_id = ?", group.id);
    });
    // ok.service gets no entry here, so the fake answers it with success.
    helper->launchReplies[refused.string()] =
        HelperClient::LaunchItemReply{false, "not an autostart entry or service unit"};
    helper->launchReplies[silent.string()] = HelperError::Kind::timeout;
    // systemctl removed its link, then failed: the unit stays, disabled.
    const std::string kept = "Couldn't stop the unit, so it was kept, though its link is gone: Failed to "
                             "connect to bus: Host is down";
    // The third value says that the unit was disabled although the call failed. It turns the
    // action from "failed", as for refused.service, into "disabled", and the helper's text is kept
    // as the error.
    helper->launchReplies[halfway.string()] = HelperClient::LaunchItemReply{false, kept, true};

    // Without the helper every system item is skipped and nothing is reported per item.
    auto without = remove(false);
    EXPECT_EQ(without.itemsSkipped, 4);
    EXPECT_EQ(without.status, CleanupRun::Status::partial);
    for (const auto& row : logs(without.id)) {
        EXPECT_EQ(row.action, "skipped");
        EXPECT_EQ(row.error, "needs the helper");
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(helper->removedItems.empty());

    auto with = remove(true);
    // Every item is asked for once, in the order of the findings; a refusal or a timeout doesn't
    // end the run.
    EXPECT_EQ(helper->removedItems,
              (std::vector<std::string>{ok.string(), refused.string(), silent.string(), halfway.string()}));
    EXPECT_EQ(with.itemsRemoved, 1);
    EXPECT_EQ(with.itemsFailed, 3);
    EXPECT_EQ(with.status, CleanupRun::Status::partial);
    auto rows = logs(with.id);
    ASSERT_EQ(rows.size(), 4u);
    // The fake deletes no file, so this row and the removed finding rest on the helper's reply
    // alone. The action is "deleted" here and "trashed" for the user's items.
    EXPECT_EQ(rows[0].action, "deleted");
    EXPECT_TRUE(rows[0].ok);
    EXPECT_EQ(rows[1].action, "failed");
    EXPECT_EQ(rows[1].error, "not an autostart entry or service unit");
    // Asked and never answered, its file still there: the helper may have disabled it.
    EXPECT_EQ(rows[2].action, "disabled");
    EXPECT_FALSE(rows[2].ok);
    EXPECT_EQ(rows[2].error, "The helper didn't answer in time; the item may have been disabled");
    EXPECT_EQ(rows[3].action, "disabled");
    EXPECT_FALSE(rows[3].ok);
    EXPECT_EQ(rows[3].error, kept);
    for (const auto& row : rows)
        EXPECT_TRUE(row.viaHelper) << row.path;
    EXPECT_FALSE(finding(fOk.id));
    EXPECT_TRUE(finding(fRefused.id)->selected);
    EXPECT_TRUE(finding(fSilent.id));
    EXPECT_TRUE(finding(fHalfway.id)->selected);
    EXPECT_TRUE(disabledUnits.empty()); // the helper unloads system items itself
    // The group counts what is left, as its category does.
    auto regrouped = db->read([&](Connection& c) { return c.fetchOne<FindingGroup>(group.id); });
    ASSERT_TRUE(regrouped);
    // Four items less the one that was removed.
    EXPECT_EQ(regrouped->itemCount, 3);
}

// The system item comes first and is skipped without an event, but it keeps its place: the first
// event is 2 of 3 and the next 3 of 3.
TEST_F(StartupItemRemovalTest, PositionsCountSkippedItems) {
    addItem(dir.write("etc/systemd/system/s.service", "s"), FindingCategory::backgroundItem, true);
    auto u1 = dir.write("user/autostart/u1.desktop", "1");
    auto u2 = dir.write("user/autostart/u2.desktop", "2");
    addItem(u1, FindingCategory::loginItem, false);
    addItem(u2, FindingCategory::loginItem, false);
    remove(false);
    EXPECT_EQ(events, (std::vector<CleanProgressEvent>{{u1.string(), 0, 2, 3}, {u2.string(), 0, 3, 3}}));
}

TEST_F(StartupItemRemovalTest, ItemsThatAreNoLongerWhatTheScanListedAreSkipped) {
    // make builds the file and its finding when its turn comes, so only one finding is ticked
    // during each run. The reason is "changed since scan" when the path no longer holds a plain
    // file as scanned, and "protected path" when the place or the ending rules it out.
    struct Case {
        const char* name;
        std::function<Finding()> make;
        const char* reason;
    };
    // Lies outside both launch folders. It is the target of the link in the first case and an item
    // of its own in a later one.
    auto other = dir.write("elsewhere/real.plist", "target");
    // This folder is outside the temporary tree, so the file put there is removed at the end of
    // the test.
    const std::filesystem::path mail = SafetyRules::home() + "/Library/Mail";
    std::filesystem::create_directories(mail);
    std::ofstream(mail / "m.plist") << "m";
    const Case cases[] = {
        {"linkInTheAdministratorsFolder",
         [&] {
             // The link is there before the finding is added, so nothing changes after the scan:
             // in the system folder a link is refused as such, unlike one in the user's folder.
             auto link = dir / "etc/systemd/system/link.service";
             std::filesystem::create_directories(link.parent_path());
             std::filesystem::create_symlink(other, link);
             return addItem(link.string(), FindingCategory::backgroundItem, true);
         },
         "changed since scan"},
        {"replacedFile",
         [&] {
             // The finding is added while the old file is in place. The rename then puts a new
             // file with another inode at the same path.
             auto path = dir.write("user/autostart/swap.desktop", "old");
             auto f = addItem(path, FindingCategory::loginItem, false);
             // Made while the old file exists, so it cannot reuse its inode.
             std::filesystem::rename(dir.write("user/autostart/swap.new", "new"), path);
             return f;
         },
         "changed since scan"},
        {"folderInPlaceOfFile",
         [&] {
             auto path = dir.write("user/autostart/dir.desktop", "x");
             auto f = addItem(path, FindingCategory::loginItem, false);
             // The new folder may be given the inode number the file has just freed, so the number
             // alone doesn't tell the two apart.
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
             return f;
         },
         "changed since scan"},
        {"notAStartupItem",
         [&] { return addItem(dir.write("user/autostart/run.sh", "x"), FindingCategory::loginItem, false); },
         "protected path"},
        {"unitInTheAutostartFolder",
         [&] {
             // Each launch folder takes only its own ending: a .service file is no startup item in
             // the folder for .desktop files.
             return addItem(dir.write("user/autostart/x.service", "x"), FindingCategory::loginItem, false);
         },
         "protected path"},
        {"belowTheFolder",
         [&] {
             // Only files directly in a launch folder count, not those in a folder below it.
             return addItem(dir.write("user/autostart/sub/a.desktop", "x"), FindingCategory::loginItem,
                            false);
         },
         "protected path"},
        {"outsideEveryFolder", [&] { return addItem(other.string(), FindingCategory::loginItem, false); },
         "protected path"},
        {"userKindInSystemFolder",
         [&] {
             // Folder and ending fit, but the finding says it is the user's own and needs no
             // helper, which can't be true of an item in the system folder.
             return addItem(dir.write("etc/systemd/system/d.service", "x"), FindingCategory::loginItem,
                            false);
         },
         "protected path"},
        {"protectedPath",
         [&] { return addItem((mail / "m.plist").string(), FindingCategory::loginItem, false); },
         "protected path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = c.make();
        // Read after make has finished its changes, so the comparison below shows what the run did
        // and not what the case did.
        auto before = FileInfo::read(f.path);
        auto run = remove(true);
        auto rows = logs(run.id);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action, "skipped");
        EXPECT_EQ(rows[0].error, c.reason);
        EXPECT_EQ(run.itemsSkipped, 1);
        EXPECT_EQ(run.status, CleanupRun::Status::partial);
        // The check comes before the disabling, so a skipped item isn't switched off either.
        EXPECT_TRUE(disabledUnits.empty());
        // Untouched on disk, still ticked in the session.
        auto after = FileInfo::read(f.path);
        // Stops here if only one of the two exists, so the pointers below are used only when both
        // are set.
        ASSERT_EQ(before.has_value(), after.has_value());
        if (before) {
            EXPECT_EQ(before->inode, after->inode);
        }
        EXPECT_TRUE(finding(f.id)->selected);
        // The finding is still ticked and would turn up as a second row in the next case.
        db->writeEvenIfCancelled([&](Connection& conn) { conn.deleteOne<Finding>(f.id); });
    }
    EXPECT_TRUE(std::filesystem::exists(other));
    // Every run above had a helper, so this shows that the system link was held back before the
    // helper was asked.
    EXPECT_TRUE(helper->removedItems.empty());
    std::filesystem::remove(mail / "m.plist");
}

// Some programs put a link to their own entry in the autostart folder: the link goes to the Trash,
// the entry it names stays.
TEST_F(StartupItemRemovalTest, TheUsersLinkedEntryGoesItselfAndItsTargetStays) {
    // The target lies outside the launch folders, and its text is compared afterwards to show that
    // the link wasn't followed.
    auto target = dir.write("share/applications/tool.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    auto link = dir / "user/autostart/tool.desktop";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
    auto f = addItem(link.string(), FindingCategory::loginItem, false);
    auto run = remove(false);
    // If the count is wrong, the message gives the error of the first row, if there is one.
    EXPECT_EQ(run.itemsRemoved, 1) << (logs(run.id).empty() ? "" : logs(run.id)[0].error.value_or(""));
    // symlink_status looks at the link itself. A plain exists would follow it and couldn't tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(readText(target), "[Desktop Entry]\nExec=/bin/true\n");
    EXPECT_FALSE(finding(f.id));
}

TEST_F(StartupItemRemovalTest, ItemsHeldByAnotherRunAreLeftOut) {
    auto a = dir.write("user/autostart/a.desktop", "a");
    auto b = dir.write("user/autostart/b.desktop", "b");
    auto fa = addItem(a, FindingCategory::loginItem, false);
    addItem(b, FindingCategory::loginItem, false);
    const Finding held[] = {fa};
    // Stands for another run that holds a.desktop; the guard lives until the end of the test, so
    // the claim covers the whole run below.
    ClaimGuard other(FindingClaims::shared(), FindingClaims::shared().claim(held));
    auto run = remove(false);
    EXPECT_EQ(logs(run.id).size(), 1u);
    // The held item doesn't count in the total, not even as skipped: b.desktop is 1 of 1.
    EXPECT_EQ(events, (std::vector<CleanProgressEvent>{{b.string(), 0, 1, 1}}));
    EXPECT_TRUE(std::filesystem::exists(a));
    // The run has given back its own claim on b.desktop by the time it returns. The row still has
    // the id, although the finding is deleted.
    EXPECT_FALSE(FindingClaims::shared().holds(logs(run.id)[0].findingId.value_or("")));
}

TEST_F(StartupItemRemovalTest, AStopBeforeTheStartRecordsNothingAndALaterStopIsIgnored) {
    auto a = dir.write("user/autostart/a.desktop", "a");
    auto b = dir.write("user/autostart/b.desktop", "b");
    auto fa = addItem(a, FindingCategory::loginItem, false);
    addItem(b, FindingCategory::loginItem, false);

    // The stop is asked for before the run starts, so it ends in Cancelled: no run is stored, no
    // claim is left behind and both findings are still there for the second half.
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(remove(false, early.get_token()), Cancelled);
    EXPECT_EQ(runCount(), 0);
    EXPECT_FALSE(FindingClaims::shared().holds(fa.id));

    // A stop pressed during the run: every claimed item is still handled.
    std::stop_source late;
    // The stop comes with the first progress event, when b.desktop is still to be reported. Both
    // items are removed all the same, and the run ends as done.
    auto run = service(false).remove(late.get_token(), session, startupCategories,
                                     [&](const CleanProgressEvent&) { late.request_stop(); });
    EXPECT_EQ(run.itemsRemoved, 2);
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(storedRun(run.id)->status, CleanupRun::Status::done);
}

// The user's item whose path no longer leads to the scanned file, its launch folder (or the one
// above) swapped for a link to where the file went included: skipped, the file left alone.
TEST_F(StartupItemRemovalTest, ItemsChangedSinceTheScanAreSkippedAndLeftAlone) {
    for (auto change : allScanChanges) {
        SCOPED_TRACE(describe(change));
        // Every change gets its own tree, since some of them move or replace the launch folder
        // itself.
        TempDir root("perf-changed");
        auto environmentHere = environment();
        environmentHere.launchFolders = {{(root / "user/autostart").string(), true, ".desktop"}};
        // Writes the file and changes it in one step, then returns the inode and birth time from
        // before the change and the place where the scanned file is now.
        auto item = changeAfterScan(root.path(), "user/autostart/com.example.agent.desktop", change);
        // Built by hand because addItem would read the inode now, after the change, and the
        // finding would then match what is on disk. The birth time goes with it, as an inode
        // number can be used again for a new file.
        Finding f(session.id, std::nullopt, FindingCategory::loginItem, item.path.string(),
                  "com.example.agent.desktop", "plist", 0, item.inode, std::nullopt, std::nullopt,
                  Clock::date(item.born), true, Finding::SelectionReason::manual, false);
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(f); });

        auto run =
            PerformanceService(db, nullptr, environmentHere).remove({}, session, startupCategories, {});

        auto rows = logs(run.id);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action, "skipped");
        EXPECT_EQ(rows[0].error, "changed since scan");
        // The scanned file must still have its text wherever the change put it, which shows that
        // no link led the run to it.
        EXPECT_EQ(readText(item.survivor), item.content);
        EXPECT_TRUE(disabledUnits.empty());
        // Still ticked after the skip, so it has to go before the next change is tried.
        db->writeEvenIfCancelled([&](Connection& c) { c.deleteOne<Finding>(f.id); });
    }
}
