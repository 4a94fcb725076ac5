#include "cleanup/CleanupService.h"

#include "support/SessionFixture.h"
#include "support/FakeHelper.h"
#include "support/AsNobody.h"
#include "support/ChangedSinceScan.h"
#include "support/SaveOverRace.h"
#include "support/FileFacts.h"
#include "support/FullDisk.h"
#include "models/CleanupLog.h"
#include "platform/CopyOnWrite.h"
#include "platform/FileIdentity.h"
#include "platform/FileInfo.h"
#include "platform/SystemFolders.h"
#include "files/DirectoryWalker.h"
#include "files/SafetyRules.h"
#include "removal/FindingClaims.h"
#include "removal/RemovalTarget.h"
#include "removal/RunJournal.h"
#include "cleanup/Format.h"
#include "junk/CleanupScanner.h"
#include "cleanup/RunRecovery.h"
#include "helperclient/HelperClient.h"
#include "support/BindMount.h"
#include "support/DeepTree.h"
#include "support/HeldOpen.h"
#include "support/StopAtSecondFolder.h"
#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include "support/MountedTmpfs.h"
#include "support/OverlayMount.h"
#include "models/IgnoreRule.h"
#include "support/TempDir.h"
#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "models/FindingGroup.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <fstream>
#include <csignal>
#include <cstring>
#include <linux/fs.h>
#include <map>
#include <set>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::FindingSpec;

struct Row {
    std::string path, action;
    int64_t bytes;
    bool ok;
    std::optional<std::string> error;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.path << " " << row.action << " " << row.bytes << " " << row.ok << " "
               << row.error.value_or("(none)");
}

class CleanupServiceTest : public ::testing::Test {
protected:
    std::vector<Row> rows(const std::string& runId) {
        auto logs = fixture.db->read(
            [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", runId); });
        std::vector<Row> out;
        for (const auto& log : logs) {
            EXPECT_FALSE(log.viaHelper);
            out.push_back(Row{log.path, log.action, log.bytes, log.ok, log.error});
        }
        return out;
    }
    CleanupRun stored(const std::string& runId) {
        return *fixture.db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(runId); });
    }
    CleanupRun clean(std::shared_ptr<HelperClient> helper, std::vector<FindingCategory> categories,
                     CleanupRun::Policy policy, std::stop_token stop = {}) {
        CleanupService service(fixture.db, std::move(helper));
        return service.clean(stop, fixture.session, categories, policy, [&](const CleanProgressEvent& event) {
            events.push_back(event);
            if (onProgress)
                onProgress(event);
        });
    }

    test::TempDir dir;
    test::SessionFixture fixture;
    std::vector<CleanProgressEvent> events;
    std::function<void(const CleanProgressEvent&)> onProgress;
};

// The helper's stand-in: records the manifest and answers with prepared results or an error,
// having done first what `work` does (what a helper did before it stopped).
class FakeHelper : public HelperClient {
public:
    std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& manifest) override {
        ++calls;
        received = manifest;
        if (work)
            work();
        if (failure)
            throw HelperError(*failure);
        return answer;
    }
    std::vector<RemoveResult> answer;
    std::optional<HelperError::Kind> failure;
    std::function<void()> work;
    std::vector<ManifestEntry> received;
    int calls = 0;
};

TEST_F(CleanupServiceTest, MixedRunRemovesChecksLogsAndRecomputesGroups) {
    const std::string home = SafetyRules::home();
    auto plain = dir.write("cache.bin", std::string(9000, 'c'));
    auto changed = dir.write("changed.txt", "old");
    auto keep = dir.mkdir("Keep");
    auto keepA = dir.write("Keep/a", std::string(5000, 'a'));
    auto keepB = dir.write("Keep/.b", std::string(7000, 'b'));
    std::string trashFiles = SafetyRules::JunkRoot(SafetyRules::JunkRoot::trash).path();
    fs::create_directories(trashFiles);
    fs::create_directories(trashFiles + "/../info");
    std::ofstream(trashFiles + "/old.zip") << "zip";
    std::ofstream(trashFiles + "/../info/old.zip.trashinfo") << "[Trash Info]\n";

    auto f1 = fixture.add({.path = plain.string(), .bytes = 900});
    auto locked = fixture.add({.path = dir.write("locked").string(), .bytes = 850, .locked = true});
    auto helperOnly = fixture.add({.path = "/Library/Caches/x", .bytes = 800, .needsHelper = true});
    auto denied = fixture.add({.path = home + "/Library/Mail/x", .bytes = 700});
    auto f5 = fixture.add({.path = changed.string(), .bytes = 600});
    auto gone = fixture.add({.path = (dir / "gone.txt").string(), .bytes = 500});
    auto kept = fixture.add({.path = keep.string(), .bytes = 400, .metadata = R"({"keep_folder":true})"});
    auto trashGroup = fixture.addGroup(FindingCategory::trash, "Trash");
    auto trashed = fixture.add({.path = trashFiles + "/old.zip",
                                .bytes = 300,
                                .category = FindingCategory::trash,
                                .groupId = trashGroup});
    auto unticked = fixture.add({.path = dir.write("unticked").string(), .bytes = 50, .selected = false});
    // Replace the scanned file: same path, new inode (the new file exists before the old goes).
    dir.write("changed.new", "new");
    fs::rename(dir / "changed.new", changed);

    int64_t keptBytes = test::allocatedBytesOf(keepA) + test::allocatedBytesOf(keepB);
    auto run =
        clean(nullptr, {FindingCategory::systemJunk, FindingCategory::trash}, CleanupRun::Policy::trash);

    EXPECT_EQ(rows(run.id), (std::vector<Row>{
                                {helperOnly.path, "skipped", 0, false, "needs the helper"},
                                {f1.path, "trashed", 900, true, std::nullopt},
                                {denied.path, "skipped", 0, false, "protected path"},
                                {f5.path, "skipped", 0, false, "changed since scan"},
                                {gone.path, "failed", 0, false, "No such file or directory"},
                                {kept.path, "trashed", keptBytes, true, std::nullopt},
                                {trashed.path, "deleted", 300, true, std::nullopt},
                            }));
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.itemsRemoved, 3);
    EXPECT_EQ(run.itemsSkipped, 3);
    EXPECT_EQ(run.itemsFailed, 1);
    EXPECT_EQ(run.bytesFreed, 900 + keptBytes + 300);
    EXPECT_TRUE(run.finishedAt);
    auto back = stored(run.id);
    EXPECT_EQ(back.status, run.status);
    EXPECT_EQ(back.bytesFreed, run.bytesFreed);
    EXPECT_EQ(back.finishedAt, run.finishedAt);

    // Files: trashed ones in the home Trash, the kept folder emptied, the Trash entry gone for good.
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_TRUE(fs::exists(trashFiles + "/cache.bin"));
    EXPECT_TRUE(fs::exists(keep));
    EXPECT_TRUE(fs::is_empty(keep));
    EXPECT_FALSE(fs::exists(trashFiles + "/old.zip"));
    EXPECT_FALSE(fs::exists(trashFiles + "/../info/old.zip.trashinfo"));
    EXPECT_TRUE(fs::exists(changed));

    // Findings: removed ones deleted, the rest as they were, still selected.
    for (const auto& f : {f1, kept, trashed})
        EXPECT_FALSE(fixture.fetch(f.id)) << f.path;
    for (const auto& f : {locked, helperOnly, denied, f5, gone, unticked})
        EXPECT_EQ(fixture.fetch(f.id), f) << f.path;
    auto group = fixture.fetchGroup(fixture.group);
    EXPECT_EQ(group.totalBytes, 850 + 800 + 700 + 600 + 500 + 50);
    EXPECT_EQ(group.itemCount, 6);
    auto emptied = fixture.fetchGroup(trashGroup);
    EXPECT_EQ(emptied.totalBytes, 0);
    EXPECT_EQ(emptied.itemCount, 0);

    // Progress after each item tried locally; the helper's skipped batch counts first.
    std::vector<std::pair<int64_t, std::string>> progress;
    for (const auto& event : events) {
        EXPECT_EQ(event.total, 7);
        progress.emplace_back(event.done, event.path);
    }
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, std::string>>{
                            {2, f1.path}, {5, gone.path}, {6, kept.path}, {7, trashed.path}}));
    EXPECT_EQ(events.back().bytesFreed, run.bytesFreed);
    EXPECT_FALSE(FindingClaims::shared().holds(f1.id));
}

// The helper's answer may take minutes: before it is asked, the run reports what it gives it, so
// the view can say what the helper does meanwhile.
TEST_F(CleanupServiceTest, BeforeTheHelperIsAskedTheRunReportsWhatItGivesIt) {
    using Step = CleanProgressEvent::HelperStep;
    struct Case {
        const char* what;
        std::vector<const char*> metadata;
        Step step;
        int64_t bytes;
    } cases[] = {
        {"a kept cache folder", {R"({"keep_folder":true})"}, Step::emptying, 4000},
        {"two system items", {"{}", "{}"}, Step::removing, 4000 + 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionFixture session;
        std::vector<Finding> sent;
        for (std::size_t i = 0; i < c.metadata.size(); ++i)
            sent.push_back(session.add({.path = "/Library/Logs/" + std::to_string(i),
                                        .bytes = 4000 - 1000 * static_cast<int64_t>(i),
                                        .needsHelper = true,
                                        .metadata = c.metadata[i],
                                        .kind = c.step == Step::emptying ? "folder" : "file"}));
        std::vector<CleanProgressEvent> reported;
        std::vector<CleanProgressEvent> beforeTheAnswer;
        auto helper = std::make_shared<FakeHelper>();
        helper->work = [&] { beforeTheAnswer = reported; };
        for (const auto& finding : sent)
            helper->answer.push_back({finding.path, true, finding.bytes, std::nullopt});
        CleanupService(session.db, helper)
            .clean({}, session.session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                   [&](const CleanProgressEvent& event) { reported.push_back(event); });
        ASSERT_EQ(beforeTheAnswer.size(), 1u);
        CleanProgressEvent working{sent.front().path, 0, 0, static_cast<int64_t>(sent.size())};
        working.helper = c.step;
        working.helperItems = static_cast<int64_t>(sent.size());
        working.helperBytes = c.bytes;
        EXPECT_EQ(beforeTheAnswer[0], working);
        // Once it answered, the run says what was handled.
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[1].helper, Step::none);
        EXPECT_EQ(reported[1].done, static_cast<int64_t>(sent.size()));
    }
}

TEST_F(CleanupServiceTest, DeletePolicyRemovesForGoodAndCountsTheRecordedSize) {
    auto file = dir.write("grown.log", std::string(20000, 'g'));
    auto folder = dir.write("Folder/inside", "i").parent_path();
    auto f1 = fixture.add({.path = file.string(), .bytes = 10});
    auto f2 = fixture.add({.path = folder.string(), .bytes = 5});
    auto gone = fixture.add({.path = (dir / "vanished").string(), .bytes = 1});
    auto run = clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_);
    EXPECT_EQ(rows(run.id), (std::vector<Row>{{f1.path, "deleted", 10, true, std::nullopt},
                                              {f2.path, "deleted", 5, true, std::nullopt},
                                              {gone.path, "failed", 0, false, "No such file or directory"}}));
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_TRUE(fixture.fetch(gone.id));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(SafetyRules::JunkRoot(SafetyRules::JunkRoot::trash).path() + "/grown.log"));
}

// A delete run whose items lie in several folders, going back to one it left and through the
// Trash too: every item goes, and no private folder the run moved them through is left in any of
// those folders nor in the Trash.
TEST_F(CleanupServiceTest, ADeleteRunOverSeveralFoldersLeavesNoPrivateFolderBehind) {
    const std::string trashFiles = SafetyRules::JunkRoot(SafetyRules::JunkRoot::trash).path();
    fs::create_directories(trashFiles);
    fs::create_directories(trashFiles + "/../info");
    auto trashGroup = fixture.addGroup(FindingCategory::trash, "Trash");
    // Taken by size, largest first: A, A, B, the Trash, A again, C, the Trash again.
    struct Item {
        std::string folder;
        std::string name;
    };
    const std::vector<Item> order{{"A", "a1"}, {"A", "a2"}, {"B", "b1"},    {"Trash", "t1"},
                                  {"A", "a3"}, {"C", "c1"}, {"Trash", "t2"}};
    std::set<fs::path> folders;
    std::vector<fs::path> paths;
    int64_t bytes = 1000;
    for (const auto& item : order) {
        const bool trash = item.folder == "Trash";
        const fs::path path =
            trash ? fs::path(trashFiles) / item.name : dir.write(item.folder + "/" + item.name, "x");
        if (trash) {
            std::ofstream(path) << "x";
            std::ofstream(trashFiles + "/../info/" + item.name + ".trashinfo") << "[Trash Info]\n";
        }
        folders.insert(path.parent_path());
        paths.push_back(path);
        fixture.add({.path = path.string(),
                     .bytes = bytes--,
                     .category = trash ? FindingCategory::trash : FindingCategory::systemJunk,
                     .groupId = trash ? std::optional(trashGroup) : std::nullopt});
    }
    auto run =
        clean(nullptr, {FindingCategory::systemJunk, FindingCategory::trash}, CleanupRun::Policy::delete_);
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(run.itemsRemoved, static_cast<int64_t>(order.size()));
    for (const auto& path : paths)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& folder : folders)
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(RemovalTarget::stagingPrefix))
                << entry.path();
}

// The helper's batch: results paired with the findings by position and path; each row records
// what the helper freed (not what the scan measured), says "emptied" for the folder it kept (B)
// and "deleted" for a file the scan marked kept as it marks every item of its roots (C), and is
// marked as the helper's unless the client stood in for an answer it never got.
TEST_F(CleanupServiceTest, HelperResultsArePairedByPositionAndPath) {
    struct Expected {
        std::string action;
        std::optional<std::string> error;
        int64_t bytes = 0;
        bool viaHelper = true;
    };
    struct Case {
        std::string name;
        std::vector<RemoveResult> answer; // paths "A", "B", "C" stand for the three findings
        std::optional<HelperError::Kind> failure;
        std::vector<Expected> expected;
        CleanupRun::Status status;
        int64_t freed;
    };
    const Case cases[] = {
        {"all removed, counted by what the helper freed",
         {{"A", true, 4096, {}}, {"B", true, 1515753472, {}}, {"C", true, 0, {}}},
         {},
         {{"deleted", {}, 4096}, {"emptied", {}, 1515753472}, {"deleted", {}, 0}},
         CleanupRun::Status::done,
         4096 + 1515753472},
        {"a short reply leaves the last entry unanswered",
         {{"A", true, 512, {}}, {"B", false, 0, "changed since scan"}},
         {},
         {{"deleted", {}, 512}, {"skipped", "changed since scan"}, {"failed", "no reply", 0, false}},
         CleanupRun::Status::partial,
         512},
        {"a result for another path answers nothing",
         {{"A", false, 0, "protected path"}, {"elsewhere", true, 0, {}}, {"C", false, 0, "missing"}},
         {},
         {{"skipped", "protected path"}, {"failed", "no reply", 0, false}, {"failed", "missing"}},
         CleanupRun::Status::partial,
         0},
        {"partly removed entries: what went is freed and named, the findings stay",
         {{"A", false, 4096, "Permission denied", 51},
          {"B", false, 8192, "Permission denied", 3},
          {"C", false, 0, "Permission denied"}},
         {},
         {{"deleted", "Partly removed; 51 entries went (Permission denied)", 4096},
          {"emptied", "Partly removed; 3 entries went (Permission denied)", 8192},
          {"failed", "Permission denied"}},
         CleanupRun::Status::partial,
         4096 + 8192},
        {"refused for want of an administrator",
         {{"A", false, 0, "Only an administrator can remove system items"},
          {"B", false, 0, "Only an administrator can remove system items"},
          {"C", false, 0, "Only an administrator can remove system items"}},
         {},
         {{"skipped", "Only an administrator can remove system items"},
          {"skipped", "Only an administrator can remove system items"},
          {"skipped", "Only an administrator can remove system items"}},
         CleanupRun::Status::partial,
         0},
        {"a failure without text",
         {{"A", false, 0, {}}, {"B", true, 100, {}}, {"C", true, 50, {}}},
         {},
         {{"failed", {}}, {"emptied", {}, 100}, {"deleted", {}, 50}},
         CleanupRun::Status::partial,
         150},
        {"the helper is not running",
         {},
         HelperError::Kind::unreachable,
         {{"failed", "The helper isn't running.", 0, false},
          {"failed", "The helper isn't running.", 0, false},
          {"failed", "The helper isn't running.", 0, false}},
         CleanupRun::Status::partial,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionFixture session;
        std::map<std::string, Finding> byName;
        byName["A"] = session.add({.path = "/Library/Caches/A",
                                   .bytes = 300,
                                   .needsHelper = true,
                                   .mtime = "2025-03-14T09:26:53Z"});
        byName["B"] = session.add({.path = "/Library/Caches/B",
                                   .bytes = 200,
                                   .needsHelper = true,
                                   .metadata = R"({"keep_folder":true})",
                                   .kind = "folder"});
        byName["C"] = session.add({.path = "/Library/Caches/C.log",
                                   .bytes = 100,
                                   .needsHelper = true,
                                   .metadata = R"({"keep_folder":true})",
                                   .kind = "log"});
        byName["A"].inode = 42;
        session.db->write({}, [&](Connection& conn) { conn.update(byName["A"]); });
        auto helper = std::make_shared<FakeHelper>();
        for (auto result : c.answer) {
            if (byName.contains(result.path))
                result.path = byName[result.path].path;
            helper->answer.push_back(result);
        }
        helper->failure = c.failure;
        std::vector<CleanProgressEvent> seen;
        CleanupService service(session.db, helper);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::trash,
                                 [&](const CleanProgressEvent& event) { seen.push_back(event); });

        ASSERT_EQ(helper->received.size(), 3u);
        EXPECT_EQ(helper->received[0], (ManifestEntry{"/Library/Caches/A", 42, 300, 1741944413.0}));
        EXPECT_EQ(helper->received[1],
                  (ManifestEntry{"/Library/Caches/B", std::nullopt, 200, std::nullopt, true}));
        auto logs = session.db->read([&](Connection& conn) {
            return conn.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", run.id);
        });
        ASSERT_EQ(logs.size(), c.expected.size());
        for (size_t i = 0; i < logs.size(); ++i) {
            EXPECT_EQ(logs[i].action, c.expected[i].action) << i;
            EXPECT_EQ(logs[i].error, c.expected[i].error) << i;
            EXPECT_EQ(logs[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(logs[i].viaHelper, c.expected[i].viaHelper) << i;
            EXPECT_EQ(logs[i].path, helper->received[i].path);
        }
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.bytesFreed, c.freed);
        EXPECT_EQ(
            session.db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(run.id); })->bytesFreed,
            c.freed);
        EXPECT_EQ(run.itemsRemoved + run.itemsSkipped + run.itemsFailed, 3);
        // What the helper was given, while it works; then where the run stands once it answered.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].helper, CleanProgressEvent::HelperStep::removing);
        EXPECT_EQ(seen[1], (CleanProgressEvent{"/Library/Caches/C.log", c.freed, 3, 3}));
    }
}

// A helper sent the batch that never answered (it stopped, or ran out of time) may have removed
// any part of it, so each item is looked at again: an item gone whole is removed, one gone in
// part is freed by what went and its finding keeps the size of what is left, one untouched failed.
// A helper that never got the batch did nothing at all.
TEST_F(CleanupServiceTest, AnUnansweredHelperBatchRecordsWhatWentOfEachItem) {
    struct Case {
        HelperError::Kind kind;
        const char* why;
    };
    const Case cases[] = {
        {HelperError::Kind::stopped, "The helper stopped before it answered"},
        {HelperError::Kind::timeout, "The helper didn't answer in time"},
        {HelperError::Kind::unreachable, "The helper isn't running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir root("unanswered");
        for (auto name : {"a", "b", "c"})
            root.write(std::string("big/") + name, std::string(20000, 'b'));
        root.write("kept/x", std::string(6000, 'k'));
        root.write("kept/y", std::string(6000, 'k'));
        root.write("whole.log", std::string(9000, 'w'));
        root.write("untouched.log", std::string(3000, 'u'));
        auto measured = [&](const char* name) { return DirectoryWalker::size((root / name).string()).bytes; };
        test::SessionFixture session;
        const auto big = session.add({.path = (root / "big").string(),
                                      .bytes = measured("big"),
                                      .needsHelper = true,
                                      .kind = "folder"});
        const auto kept = session.add({.path = (root / "kept").string(),
                                       .bytes = measured("kept"),
                                       .needsHelper = true,
                                       .metadata = R"({"keep_folder":true})",
                                       .kind = "folder"});
        const auto whole = session.add({.path = (root / "whole.log").string(),
                                        .bytes = measured("whole.log"),
                                        .needsHelper = true,
                                        .metadata = R"({"keep_folder":true})",
                                        .kind = "log"});
        const auto untouched = session.add({.path = (root / "untouched.log").string(),
                                            .bytes = measured("untouched.log"),
                                            .needsHelper = true});
        const int64_t went = test::allocatedBytesOf(root / "big/a") + test::allocatedBytesOf(root / "big/b");

        auto helper = std::make_shared<FakeHelper>();
        helper->failure = c.kind;
        if (c.kind != HelperError::Kind::unreachable)
            helper->work = [&] {
                for (auto name : {"big/a", "big/b", "kept/x", "kept/y", "whole.log"})
                    fs::remove(root / name);
            };
        CleanupService service(session.db, helper);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::trash, {});

        std::map<std::string, Row> byPath;
        auto logs = session.db->read(
            [&](Connection& conn) { return conn.fetchAll<CleanupLog>("WHERE run_id = ?", run.id); });
        for (const auto& log : logs) {
            byPath[log.path] = Row{log.path, log.action, log.bytes, log.ok, log.error};
            // The helper removed what went, whatever it said of it.
            EXPECT_EQ(log.viaHelper, log.bytes > 0) << log.path;
        }
        ASSERT_EQ(byPath.size(), 4u);
        const std::string why = c.why;
        EXPECT_EQ(byPath[untouched.path], (Row{untouched.path, "failed", 0, false, why + "."}));
        EXPECT_EQ(run.status, CleanupRun::Status::partial);
        if (c.kind == HelperError::Kind::unreachable) {
            for (const auto& finding : {big, kept, whole})
                EXPECT_EQ(byPath[finding.path], (Row{finding.path, "failed", 0, false, why + "."}));
            EXPECT_EQ(run.bytesFreed, 0);
            EXPECT_EQ(run.itemsFailed, 4);
            for (const auto& finding : {big, kept, whole, untouched})
                EXPECT_EQ(session.fetch(finding.id), finding);
            continue;
        }
        auto note = [&](int64_t bytes) { return why + ": " + Format::bytes(bytes) + " went"; };
        // The kept folder stays with its own blocks: what went is what du no longer finds.
        const int64_t keptWent = kept.bytes - test::duBytes(root / "kept");
        ASSERT_LT(keptWent, kept.bytes);
        EXPECT_EQ(byPath[big.path], (Row{big.path, "deleted", went, false, note(went)}));
        EXPECT_EQ(byPath[kept.path], (Row{kept.path, "emptied", keptWent, true, note(keptWent)}));
        EXPECT_EQ(byPath[whole.path], (Row{whole.path, "deleted", whole.bytes, true, note(whole.bytes)}));
        EXPECT_EQ(run.itemsRemoved, 2);
        EXPECT_EQ(run.itemsFailed, 2);
        EXPECT_EQ(run.bytesFreed, went + keptWent + whole.bytes);
        // What is left of the big folder is what the results show; the others are gone from them.
        ASSERT_TRUE(session.fetch(big.id));
        EXPECT_EQ(session.fetch(big.id)->bytes, big.bytes - went);
        EXPECT_FALSE(session.fetch(kept.id));
        EXPECT_FALSE(session.fetch(whole.id));
        EXPECT_EQ(session.fetchGroup(session.group).totalBytes, big.bytes - went + untouched.bytes);
    }
}

// A helper still at work when the client gives up is stopped there, and the run records what it
// finds then. Nothing goes afterwards, so once the helper is done the record matches the disk: an
// item gone is never "failed", and an item left keeps the size of what is left.
TEST_F(CleanupServiceTest, AHelperThatOutlastsTheTimeOutLeavesARecordThatMatchesTheDisk) {
    test::TempDir root("latehelper");
    for (int i = 0; i < 60; ++i)
        root.write("A/" + std::to_string(i), std::string(5000, 'a'));
    root.write("B.log", std::string(5000, 'b'));
    auto measured = [&](const fs::path& path) { return DirectoryWalker::size(path.string()).bytes; };
    test::SessionFixture session;
    const auto a = session.add({.path = (root / "A").string(),
                                .bytes = measured(root / "A"),
                                .needsHelper = true,
                                .kind = "folder"});
    const auto b = session.add(
        {.path = (root / "B.log").string(), .bytes = measured(root / "B.log"), .needsHelper = true});

    std::atomic<bool> stopped = false;
    test::FakeHelper helper(test::FakeHelper::slowRemover(std::chrono::milliseconds(20), stopped));
    auto client = std::make_shared<HelperClient>(helper.socket(), HelperClient::Timeouts{5, 0.3, 5, 5, 5},
                                                 nullptr, ::geteuid());
    CleanupService service(session.db, client);
    auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::delete_, {});
    // The record is judged once the helper has put the request down, however long that took.
    for (int i = 0; i < 500 && !stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stopped);

    auto logs = session.db->read(
        [&](Connection& conn) { return conn.fetchAll<CleanupLog>("WHERE run_id = ?", run.id); });
    std::map<std::string, CleanupLog> byPath;
    for (const auto& log : logs)
        byPath.emplace(log.path, log);
    ASSERT_EQ(byPath.size(), 2u);
    int64_t left = 0;
    for (const auto& finding : {a, b}) {
        SCOPED_TRACE(finding.path);
        const auto& row = byPath.at(finding.path);
        if (!fs::exists(finding.path)) {
            EXPECT_NE(row.action, CleanupLog::failed);
            EXPECT_FALSE(session.fetch(finding.id));
            continue;
        }
        ASSERT_TRUE(session.fetch(finding.id));
        EXPECT_EQ(session.fetch(finding.id)->bytes, measured(finding.path));
        left += measured(finding.path);
    }
    EXPECT_EQ(run.bytesFreed, a.bytes + b.bytes - left);
    EXPECT_EQ(session.fetchGroup(session.group).totalBytes, left);
    // It stopped within the first item: the second is untouched and says why it stayed.
    EXPECT_TRUE(fs::exists(b.path));
    EXPECT_EQ(byPath.at(b.path).error, HelperError::timeoutText);
}

// Removing part of a folder moves its modification time (and its status-change time, which the
// program compares where the file system keeps no birth time). The finding left for the rest keeps
// the times measured with its new size, so the next run can finish it: the helper, which compares
// the modification time, would otherwise refuse it as changed since the scan until a rescan.
TEST_F(CleanupServiceTest, APartlyRemovedItemIsSentAgainWithItsTimesAfterTheRemoval) {
    struct Case {
        const char* name;
        std::optional<HelperError::Kind> failure;
    };
    const Case cases[] = {{"the helper answered what went", std::nullopt},
                          {"the helper did not answer in time", HelperError::Kind::timeout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root("partly");
        for (auto name : {"a", "b", "c"})
            root.write(std::string("big/") + name, std::string(20000, 'b'));
        const auto big = root / "big";
        const auto scanned = std::chrono::system_clock::now() - std::chrono::hours(24);
        fs::last_write_time(big, fs::file_time_type::clock::now() - std::chrono::hours(24));
        test::SessionFixture session;
        auto finding = session.add({.path = big.string(),
                                    .bytes = DirectoryWalker::size(big.string()).bytes,
                                    .needsHelper = true,
                                    .mtime = Clock::string(scanned),
                                    .kind = "folder"});
        // As a scan records it where there is no birth time.
        finding.bornNs = std::nullopt;
        finding.changedNs = FileIdentity::nanoseconds(*FileInfo::read(big.string())->statusChanged);
        session.db->write({}, [&](Connection& conn) { conn.update(finding); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

        auto helper = std::make_shared<FakeHelper>();
        helper->work = [&] {
            fs::remove(big / "a");
            fs::remove(big / "b");
        };
        helper->failure = c.failure;
        helper->answer = {{big.string(), false, 40960, "Permission denied", 2}};
        CleanupService(session.db, helper)
            .clean({}, session.session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                   {});

        const auto now = *FileInfo::read(big.string());
        const auto left = session.fetch(finding.id);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->bytes, DirectoryWalker::size(big.string()).bytes);
        EXPECT_EQ(left->mtime, Clock::string(*now.modified));
        EXPECT_EQ(left->changedNs, FileIdentity::nanoseconds(*now.statusChanged));
        EXPECT_EQ(left->inode, finding.inode);

        // Review Remaining sends what is left with the time the folder has now.
        auto again = std::make_shared<FakeHelper>();
        again->answer = {{big.string(), true, 0, std::nullopt}};
        CleanupService(session.db, again)
            .clean({}, session.session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                   {});
        ASSERT_EQ(again->received.size(), 1u);
        ASSERT_TRUE(again->received[0].mtime);
        const double onDisk = std::chrono::duration<double>(now.modified->time_since_epoch()).count();
        EXPECT_LE(std::abs(*again->received[0].mtime - onDisk), 1.0);
    }
}

// A cache written to while the helper empties it: what the helper freed is more than the scan
// found, and what is left is not the scan's size less that. The finding keeps what is measured
// there now, so Review Remaining lists it with its size and asks about the true total.
TEST_F(CleanupServiceTest, ACacheWrittenToWhileTheHelperEmptiesItKeepsWhatIsLeft) {
    test::TempDir root("growing");
    for (int i = 0; i < 30; ++i)
        root.write("cache/old" + std::to_string(i), std::string(20000, 'o'));
    const auto cache = root / "cache";
    test::SessionFixture session;
    const auto finding = session.add({.path = cache.string(),
                                      .bytes = DirectoryWalker::size(cache.string()).bytes,
                                      .needsHelper = true,
                                      .metadata = R"({"keep_folder":true})",
                                      .kind = "folder"});
    // The helper removes all it found and part of what came in meanwhile; the rest of that stays,
    // its folder no longer empty.
    int64_t freed = 0;
    auto helper = std::make_shared<FakeHelper>();
    helper->work = [&] {
        for (int i = 0; i < 20; ++i)
            root.write("cache/new" + std::to_string(i), std::string(20000, 'n'));
        auto remove = [&](const std::string& name) {
            freed += test::allocatedBytesOf(cache / name);
            fs::remove(cache / name);
        };
        for (int i = 0; i < 30; ++i)
            remove("old" + std::to_string(i));
        for (int i = 0; i < 15; ++i)
            remove("new" + std::to_string(i));
        helper->answer = {{cache.string(), false, freed, "Directory not empty", 45}};
    };
    auto run = CleanupService(session.db, helper)
                   .clean({}, session.session, std::vector{FindingCategory::systemJunk},
                          CleanupRun::Policy::delete_, {});
    ASSERT_GT(freed, finding.bytes);
    const int64_t left = DirectoryWalker::size(cache.string()).bytes;
    ASSERT_GT(left, test::allocatedBytesOf(cache));
    EXPECT_EQ(run.bytesFreed, freed);
    ASSERT_TRUE(session.fetch(finding.id));
    EXPECT_EQ(session.fetch(finding.id)->bytes, left);
    EXPECT_EQ(session.fetchGroup(session.group).totalBytes, left);
}

// The same with the program emptying the user's cache itself: a file no removal can take (one a
// tool run with sudo left behind root-owned, here made immutable) stays, and what was written into
// the cache after the scan goes with the rest, so more went than the scan found. The finding keeps
// what is left on disk, not the scan's size less what went (which is nothing).
TEST_F(CleanupServiceTest, AUsersCacheThatKeepsAFileItCannotRemoveKeepsWhatIsLeftOnDisk) {
    test::TempDir root("stuck");
    const auto cache = root.mkdir("cache");
    const auto stuck = root.write("cache/stuck.bin", std::string(8192, 's'));
    for (int i = 0; i < 5; ++i)
        root.write("cache/old" + std::to_string(i), std::string(4096, 'o'));
    test::SessionFixture session;
    const auto finding = session.add({.path = cache.string(),
                                      .bytes = DirectoryWalker::size(cache.string()).bytes,
                                      .metadata = R"({"keep_folder":true})",
                                      .kind = "folder"});
    for (int i = 0; i < 10; ++i)
        root.write("cache/new" + std::to_string(i), std::string(20000, 'n'));
    if (!test::setImmutable(stuck, true))
        GTEST_SKIP() << "this file system keeps no immutable files";
    struct Unfix {
        fs::path file;
        ~Unfix() { test::setImmutable(file, false); }
    } unfix{stuck};

    auto run = CleanupService(session.db, nullptr)
                   .clean({}, session.session, std::vector{FindingCategory::systemJunk},
                          CleanupRun::Policy::delete_, {});
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.itemsFailed, 1);
    ASSERT_GT(run.bytesFreed, finding.bytes);
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(fs::exists(cache / "new0"));
    const int64_t left = DirectoryWalker::size(cache.string()).bytes;
    ASSERT_GE(left, test::allocatedBytesOf(stuck));
    ASSERT_TRUE(session.fetch(finding.id));
    EXPECT_EQ(session.fetch(finding.id)->bytes, left);
    EXPECT_EQ(session.fetchGroup(session.group).totalBytes, left);
}

TEST_F(CleanupServiceTest, SkippedItemsSendNoProgressButCountInPosition) {
    const std::string home = SafetyRules::home();
    for (int i = 0; i < 3; ++i)
        fixture.add({.path = "/Library/Logs/" + std::to_string(i), .bytes = 1000 + i, .needsHelper = true});
    auto first = fixture.add({.path = dir.write("one").string(), .bytes = 30});
    fixture.add({.path = home + "/Library/Keychains/k", .bytes = 20});
    auto third = fixture.add({.path = dir.write("three").string(), .bytes = 10});
    auto run = clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_);
    EXPECT_EQ(run.itemsSkipped, 4);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (CleanProgressEvent{first.path, 30, 4, 6}));
    EXPECT_EQ(events[1], (CleanProgressEvent{third.path, 40, 6, 6}));
}

// An item the run removes itself is named as its removal begins, not only once it is gone (one
// folder of many files takes minutes): still in place then, counted with the items before it. The
// helper's skipped batch and a refused item are never under way.
TEST_F(CleanupServiceTest, AnItemIsReportedAsItsRemovalBegins) {
    const std::string home = SafetyRules::home();
    for (int i = 0; i < 3; ++i)
        fixture.add({.path = "/Library/Logs/" + std::to_string(i), .bytes = 1000 + i, .needsHelper = true});
    auto first = fixture.add({.path = dir.write("one").string(), .bytes = 30});
    fixture.add({.path = home + "/Library/Keychains/k", .bytes = 20});
    auto third = fixture.add({.path = dir.write("three").string(), .bytes = 10});
    std::vector<std::pair<CleanProgressEvent, bool>> begun;
    std::vector<CleanProgressEvent> handled;
    auto run =
        CleanupService(fixture.db, nullptr)
            .clean(
                {}, fixture.session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                [&](const CleanProgressEvent& event) { handled.push_back(event); },
                [&](const CleanProgressEvent& event) { begun.emplace_back(event, fs::exists(event.path)); });
    EXPECT_EQ(run.itemsRemoved, 2);
    auto underWay = [](std::string path, int64_t freed, int64_t done) {
        CleanProgressEvent event{std::move(path), freed, done, 6};
        event.underWay = true;
        return event;
    };
    EXPECT_EQ(begun, (std::vector<std::pair<CleanProgressEvent, bool>>{{underWay(first.path, 0, 3), true},
                                                                       {underWay(third.path, 30, 5), true}}));
    EXPECT_EQ(handled, (std::vector<CleanProgressEvent>{{first.path, 30, 4, 6}, {third.path, 40, 6, 6}}));
}

TEST_F(CleanupServiceTest, CancellingKeepsWhatWasDoneAndStoresTheRun) {
    std::vector<Finding> findings;
    for (int i = 0; i < 3; ++i)
        findings.push_back(
            fixture.add({.path = dir.write("f" + std::to_string(i)).string(), .bytes = 30 - i}));
    std::stop_source stop;
    onProgress = [&](const CleanProgressEvent&) { stop.request_stop(); };
    auto run = clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_, stop.get_token());
    EXPECT_EQ(run.status, CleanupRun::Status::cancelled);
    EXPECT_EQ(rows(run.id), (std::vector<Row>{{findings[0].path, "deleted", 30, true, std::nullopt}}));
    EXPECT_EQ(stored(run.id).status, CleanupRun::Status::cancelled);
    EXPECT_FALSE(fixture.fetch(findings[0].id));
    EXPECT_TRUE(fixture.fetch(findings[1].id));
    EXPECT_TRUE(fs::exists(findings[2].path));
    EXPECT_EQ(fixture.fetchGroup(fixture.group).itemCount, 2);
}

// Stop pressed while one folder of many files is removed ends the removal between two files,
// however the folder goes: deleted whole, emptied and kept, or as an entry of the Trash. The row
// says how much went (as du no longer finds it) and that the run stopped, the finding stays with
// what is left, and the run is cancelled.
TEST_F(CleanupServiceTest, AStopWhileAFolderIsRemovedEndsItBetweenTwoFiles) {
    struct Case {
        const char* name;
        FindingCategory category;
        const char* metadata;
        CleanupRun::Policy policy;
        const char* folder;
    };
    for (const auto& c : {
             Case{"deleted whole", FindingCategory::systemJunk, "{}", CleanupRun::Policy::delete_,
                  "cache/big"},
             Case{"emptied and kept", FindingCategory::systemJunk, R"({"keep_folder":true})",
                  CleanupRun::Policy::delete_, "cache/big"},
             Case{"an entry of the Trash", FindingCategory::trash, "{}", CleanupRun::Policy::trash,
                  "Trash/files/big"},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir here("stop-mid-item");
        test::StopAtSecondFolder item(here.path() / c.folder, 300);
        const int64_t scanned = DirectoryWalker::size(item.folder().string()).bytes;
        test::SessionFixture session;
        auto finding = session.add({.path = item.folder().string(),
                                    .bytes = scanned,
                                    .category = c.category,
                                    .metadata = c.metadata});
        std::stop_source stop;
        item.arm([&] { stop.request_stop(); });
        if (!item.holding())
            GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();

        CleanupService service(session.db, nullptr);
        auto run = service.clean(stop.get_token(), session.session, std::vector{c.category}, c.policy, {});

        ASSERT_TRUE(fs::exists(item.folder()));
        const int64_t left = DirectoryWalker::size(item.folder().string()).bytes;
        EXPECT_GE(left, 300 * 4096) << "the second folder stays whole";
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].action, "deleted");
        EXPECT_FALSE(logs[0].ok);
        EXPECT_EQ(logs[0].error, RemovalTarget::stoppedText);
        EXPECT_GE(logs[0].bytes, 300 * 4096) << "the first folder went whole";
        EXPECT_EQ(logs[0].bytes, scanned - left);
        EXPECT_EQ(run.status, CleanupRun::Status::cancelled);
        EXPECT_EQ(run.bytesFreed, logs[0].bytes);
        EXPECT_EQ(run.itemsFailed, 1);
        EXPECT_EQ(run.itemsRemoved, 0);
        const auto stored = session.db->read([&](Connection& db) { return db.fetchOne<CleanupRun>(run.id); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, CleanupRun::Status::cancelled);
        auto kept = session.fetch(finding.id);
        ASSERT_TRUE(kept) << "what is left is offered again";
        EXPECT_EQ(kept->bytes, left);
        EXPECT_TRUE(kept->selected);
        EXPECT_EQ(session.fetchGroup(session.group).totalBytes, left);
        // Nothing of it is left in a private folder beside it.
        for (const auto& entry : fs::directory_iterator(item.folder().parent_path()))
            EXPECT_EQ(entry.path(), item.folder());
    }
}

// A stop pressed before the run starts (a later part of one user action) must not let root
// remove the part's batch: nothing is sent, nothing is touched, the run is recorded cancelled.
TEST_F(CleanupServiceTest, AStopBeforeTheRunStartsSendsNothingToTheHelper) {
    auto helper = std::make_shared<FakeHelper>();
    auto local = dir.write("local.log", "x");
    auto rooted = fixture.add({.path = "/Library/Caches/A", .bytes = 300, .needsHelper = true});
    auto own = fixture.add({.path = local.string(), .bytes = 10});
    std::stop_source stop;
    stop.request_stop();

    auto run = clean(helper, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_, stop.get_token());

    EXPECT_EQ(helper->calls, 0);
    EXPECT_EQ(run.status, CleanupRun::Status::cancelled);
    EXPECT_EQ(stored(run.id).status, CleanupRun::Status::cancelled);
    EXPECT_TRUE(rows(run.id).empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fs::exists(local));
    EXPECT_TRUE(fixture.fetch(rooted.id));
    EXPECT_TRUE(fixture.fetch(own.id));
}

// Every way the item at a finding's path can stop being the scanned one while the path still
// leads to a file: skipped as changed, and that file left where it is, under either policy.
TEST_F(CleanupServiceTest, ItemsChangedSinceTheScanAreSkippedAndLeftAlone) {
    for (auto change : test::allScanChanges) {
        for (auto policy : {CleanupRun::Policy::trash, CleanupRun::Policy::delete_}) {
            SCOPED_TRACE(std::string(test::describe(change)) +
                         (policy == CleanupRun::Policy::trash ? ", trash" : ", delete"));
            test::TempDir root("changed");
            auto item = test::changeAfterScan(root.path(), "Library/Logs/app.log", change);
            test::SessionFixture session;
            auto finding = session.add(
                {.path = item.path.string(), .bytes = 4096, .recordInode = false, .createdAtFs = item.born});
            session.db->write({}, [&](Connection& c) {
                c.execute("UPDATE finding SET inode = ? WHERE id = ?", item.inode, finding.id);
            });

            CleanupService service(session.db, nullptr);
            auto run =
                service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, policy, {});

            EXPECT_EQ(run.itemsSkipped, 1);
            EXPECT_EQ(run.itemsRemoved, 0);
            auto logs = session.db->read(
                [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ?", run.id); });
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0].action, "skipped");
            EXPECT_EQ(logs[0].error, "changed since scan");
            EXPECT_EQ(test::readText(item.survivor), item.content);
            EXPECT_TRUE(session.fetch(finding.id));
        }
    }
}

// Files saved over the items while the run works (write a new file, rename it over the old one):
// each one either stays where it was saved or the run took the scanned item before it arrived,
// under either policy; nothing the user saved ends in the Trash or is deleted, and what the log
// calls removed is what went.
TEST_F(CleanupServiceTest, FilesSavedOverItemsDuringTheRunAreNeverTakenInTheirPlace) {
    constexpr int count = 750;
    for (auto policy : {CleanupRun::Policy::trash, CleanupRun::Policy::delete_}) {
        SCOPED_TRACE(policy == CleanupRun::Policy::trash ? "trash" : "delete");
        test::TempDir root("saved-over");
        test::SessionFixture session;
        std::vector<fs::path> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(root.write("Cache/item-" + std::to_string(i), "scanned"));
            session.add({.path = items.back().string(), .bytes = count - i}); // handled in this order
        }
        test::SaveOverRace race(items);
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, policy,
                                 [&](const CleanProgressEvent& event) { race.handled(event.done); });

        EXPECT_EQ(race.savedFilesLost(), 0);
        EXPECT_EQ(run.itemsRemoved + run.itemsSkipped + run.itemsFailed, count);
        // One reason, one outcome: an item saved over is skipped, whether the check before its
        // removal saw it or it was put back after it.
        EXPECT_EQ(run.itemsFailed, 0);
        for (const auto& row : session.db->read([&](Connection& c) { return c.fetchAll<CleanupLog>(); })) {
            if (row.error == CleanupLog::changedSinceScanReason) {
                EXPECT_EQ(row.action, "skipped") << row.path;
            }
        }
        int64_t inTrash = 0;
        const fs::path trashFiles = Trash::homeTrashLocation() + "/files";
        for (const auto& entry : fs::directory_iterator(trashFiles, fs::directory_options::none)) {
            if (!entry.path().filename().string().starts_with("item-"))
                continue;
            ++inTrash;
            EXPECT_EQ(test::readText(entry.path()), "scanned") << entry.path();
            fs::remove(entry.path());
        }
        EXPECT_EQ(inTrash, policy == CleanupRun::Policy::trash ? run.itemsRemoved : 0);
        for (const auto& entry : fs::directory_iterator(root / "Cache"))
            EXPECT_FALSE(entry.path().filename().string().starts_with(RemovalTarget::stagingPrefix));
    }
}

// A log rotated after the scan: deleted and made anew at once, so it mostly gets the freed inode
// number back within the same second. What the scan recorded tells the two apart.
TEST_F(CleanupServiceTest, ALogRecreatedUnderItsInodeWithinTheSecondIsLeftAlone) {
    int reused = 0;
    for (int attempt = 0; attempt < 20 && reused < 3; ++attempt) {
        test::TempDir root("rotated");
        auto log = root.write("Logs/app.log", "scanned");
        auto attributes = DirectoryWalker::attributes(log.string());
        test::SessionFixture session;
        Finding finding(session.session.id, session.group, FindingCategory::systemJunk, log.string(),
                        "app.log", "log", 4096, attributes.inode, attributes.mtime, attributes.atime,
                        attributes.ctime, true, Finding::SelectionReason::manual, false);
        finding.recordIdentity(attributes.identity);
        session.db->write({}, [&](Connection& c) { c.insert(finding); });
        fs::remove(log);
        root.write("Logs/app.log", "rotated");
        if (test::inodeOf(log) != attributes.inode)
            continue; // another inode: the plain inode check covers it
        ++reused;
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});
        EXPECT_EQ(run.itemsSkipped, 1);
        EXPECT_EQ(test::readText(log), "rotated");
    }
    if (reused == 0)
        GTEST_SKIP() << "this file system never handed the inode number out again";
}

// The same file seen again with a new size and modification time is still the scanned one.
TEST_F(CleanupServiceTest, AFileThatOnlyGrewIsStillRemoved) {
    auto file = dir.write("Logs/grows.log", "a");
    auto born = FileInfo::read(file.string())->born;
    ASSERT_TRUE(born);
    auto finding = fixture.add({.path = file.string(), .bytes = 4096, .createdAtFs = Clock::string(*born)});
    std::ofstream(file, std::ios::app) << std::string(10000, 'b');
    auto run = clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_);
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fixture.fetch(finding.id));
}

TEST_F(CleanupServiceTest, NothingToTakeStillRecordsADoneRunAndRecomputesGroups) {
    auto held = fixture.add({.path = dir.write("held").string(), .bytes = 10});
    fixture.db->write({}, [&](Connection& c) {
        c.execute("UPDATE finding_group SET total_bytes = 999, item_count = 9 WHERE id = ?", fixture.group);
    });
    auto claimed = FindingClaims::shared().claim(std::vector{held});
    for (auto categories : {std::vector<FindingCategory>{}, std::vector{FindingCategory::systemJunk}}) {
        auto run = clean(nullptr, categories, CleanupRun::Policy::trash);
        EXPECT_EQ(run.status, CleanupRun::Status::done);
        EXPECT_EQ(run.itemsRemoved + run.itemsSkipped + run.itemsFailed, 0);
        EXPECT_TRUE(rows(run.id).empty());
        EXPECT_EQ(stored(run.id).status, CleanupRun::Status::done);
    }
    FindingClaims::shared().release(claimed);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fs::exists(held.path));
    EXPECT_EQ(fixture.fetchGroup(fixture.group).totalBytes, 10);
    EXPECT_EQ(fixture.fetchGroup(fixture.group).itemCount, 1);
}

// SQL function for a trigger: true on its first call only, so exactly one final write fails.
void firstCallOnly(sqlite3_context* context, int, sqlite3_value**) {
    auto* calls = static_cast<int*>(sqlite3_user_data(context));
    sqlite3_result_int(context, (*calls)++ == 0);
}

TEST_F(CleanupServiceTest, AFinalWriteThatFailsOnceIsRetried) {
    auto finding = fixture.add({.path = dir.write("x").string(), .bytes = 10});
    int calls = 0;
    fixture.db->write({}, [&](Connection& c) {
        sqlite3_create_function(c.database().getHandle(), "first_call_only", 0, SQLITE_UTF8, &calls,
                                firstCallOnly, nullptr, nullptr);
        c.executeScript(
            "CREATE TRIGGER refuse_once BEFORE INSERT ON cleanup_log WHEN first_call_only() BEGIN "
            "SELECT RAISE(ABORT, 'busy'); END;");
    });
    auto run = clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stored(run.id).status, CleanupRun::Status::done);
    EXPECT_EQ(rows(run.id), (std::vector<Row>{{finding.path, "deleted", 10, true, std::nullopt}}));
    EXPECT_FALSE(fixture.fetch(finding.id));
}

// When the final transaction cannot land, the run is failed, not running, and what happened on
// disk is still recorded: its counts, the log rows, the removed finding's deletion; only the
// refused write is missing. The caller is told the run's id.
TEST_F(CleanupServiceTest, AFailedFinalWriteLeavesTheRunFailedWithWhatItRemoved) {
    struct Case {
        const char* refused;
        const char* trigger;
        std::size_t logRows;
    } cases[] = {
        {"log rows", "BEFORE INSERT ON cleanup_log", 0},
        {"group totals", "BEFORE UPDATE ON finding_group", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        auto finding = fixture.add({.path = dir.write(std::string("x-") + c.refused).string(), .bytes = 10});
        fixture.db->write({}, [&](Connection& connection) {
            connection.executeScript(std::string("CREATE TRIGGER refuse ") + c.trigger +
                                     " BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        });
        std::string reported;
        try {
            clean(nullptr, {FindingCategory::systemJunk}, CleanupRun::Policy::delete_);
            ADD_FAILURE() << "no error";
        } catch (const RunFailed& error) {
            reported = error.runId();
            EXPECT_STREQ(error.what(), "disk full");
        }
        auto run = fixture.db->read(
            [&](Connection& connection) { return connection.fetchOne<CleanupRun>(reported); });
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, CleanupRun::Status::failed);
        EXPECT_TRUE(run->finishedAt);
        EXPECT_EQ(run->itemsRemoved, 1);
        EXPECT_EQ(run->bytesFreed, 10);
        EXPECT_EQ(rows(run->id).size(), c.logRows);
        EXPECT_FALSE(fs::exists(finding.path));
        EXPECT_FALSE(fixture.fetch(finding.id));
        EXPECT_FALSE(FindingClaims::shared().holds(finding.id));
        fixture.db->write({}, [](Connection& connection) { connection.execute("DROP TRIGGER refuse"); });
    }
}

// An entry the user cannot remove stays, and only what went counts; the folder itself stays. A
// folder whose entries did not all go is reported as partly removed with the count left, one that
// could not be emptied at all as failed, and both findings stay.
TEST_F(CleanupServiceTest, KeptFolderEmptiesWhatItCanAsAnOrdinaryUser) {
    chmod(dir.path().c_str(), 0755);
    auto keep = dir.mkdir("Keep");
    chmod(keep.c_str(), 0777);
    auto loose = dir.write("Keep/loose", std::string(4096, 'l'));
    auto stuck = dir.write("Keep/stuck/file", std::string(4096, 's'));
    chmod((keep / "stuck").c_str(), 0755);
    auto looseBytes = test::allocatedBytesOf(loose);
    auto closed = dir.mkdir("Closed");
    chmod(closed.c_str(), 0700);
    auto answer = test::runAsNobody([&] {
        test::SessionFixture session;
        auto a = session.add({.path = keep.string(), .bytes = 999, .metadata = R"({"keep_folder":true})"});
        auto b = session.add({.path = closed.string(), .bytes = 5, .metadata = R"({"keep_folder":1})"});
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});
        auto logs = session.db->read([&](Connection& c) { return c.fetchAll<CleanupLog>("ORDER BY rowid"); });
        std::string out;
        for (const auto& log : logs)
            out += log.action + ":" + std::to_string(log.bytes) + ":" + std::to_string(log.ok) + ":" +
                   log.error.value_or("") + ";";
        return out + rawValue(run.status).data() + ":" + std::to_string(run.itemsRemoved) + ":" +
               std::to_string(run.itemsFailed) + ":" + std::to_string(run.bytesFreed) +
               (session.fetch(a.id) ? ":kept a" : "") + (session.fetch(b.id) ? ":kept b" : "");
    });
    EXPECT_EQ(answer,
              "deleted:" + std::to_string(looseBytes) +
                  ":0:Partly removed; entries left: 1 (Permission denied);failed:0:0:Permission denied;" +
                  "partial:0:2:" + std::to_string(looseBytes) + ":kept a:kept b");
    EXPECT_FALSE(fs::exists(loose));
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_TRUE(fs::exists(keep));
}

// A Trash that takes nothing: the kept folder's files stay, and the run says it failed.
TEST_F(CleanupServiceTest, KeptFolderWhoseEntriesTheTrashRefusesFailsAndStays) {
    auto keep = dir.mkdir("Cache");
    auto file = dir.write("Cache/one", "1");
    auto finding = fixture.add({.path = keep.string(), .bytes = 10, .metadata = R"({"keep_folder":true})"});
    CleanupService service(fixture.db, nullptr, Trash("/proc/no-trash", ::getuid(), [](const std::string&) {
                               return std::string();
                           }));
    auto run = service.clean({}, fixture.session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::trash, {});
    EXPECT_EQ(run.status, CleanupRun::Status::partial);
    EXPECT_EQ(run.itemsRemoved, 0);
    EXPECT_EQ(run.itemsFailed, 1);
    EXPECT_EQ(rows(run.id), (std::vector<Row>{{keep.string(), "failed", 0, false, Trash::noTrashText}}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fixture.fetch(finding.id));
}

// A file system mounted inside a ticked item (a program's mount in its cache folder, one left in
// a Trash entry) is never reached: everything around it goes, the mount and what it holds stay,
// and the row says what was left and why.
TEST_F(CleanupServiceTest, AFileSystemMountedInsideAnItemIsLeftWithWhatItHolds) {
    struct Case {
        const char* name;
        const char* metadata;
        FindingCategory category;
        const char* action;
    };
    const Case cases[] = {
        {"whole folder", "{}", FindingCategory::systemJunk, "deleted"},
        {"kept folder", R"({"keep_folder":true})", FindingCategory::systemJunk, "deleted"},
        {"trash entry", "{}", FindingCategory::trash, "deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("mounted-inside");
        auto item = here.mkdir("App");
        auto loose = here.write("App/blob.bin", std::string(8192, 'b'));
        here.write("App/sub/more.bin", std::string(4096, 'm'));
        test::MountedTmpfs tmpfs(item / "sub/mnt");
        KESTROVA_REQUIRE_MOUNT(tmpfs);
        auto precious = here.write("App/sub/mnt/precious.txt", "p");

        test::SessionFixture session;
        auto group =
            c.category == FindingCategory::trash ? session.addGroup(c.category, "Trash") : session.group;
        auto finding = session.add({.path = item.string(),
                                    .bytes = 1 << 20,
                                    .category = c.category,
                                    .metadata = c.metadata,
                                    .groupId = group});
        CleanupService service(session.db, nullptr);
        auto run =
            service.clean({}, session.session, std::vector{c.category}, CleanupRun::Policy::delete_, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });

        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].action, c.action);
        EXPECT_FALSE(logs[0].ok);
        EXPECT_EQ(logs[0].error, "Partly removed; entries left: 1 (another file system)");
        EXPECT_GT(logs[0].bytes, 0);
        EXPECT_EQ(run.itemsFailed, 1);
        EXPECT_EQ(run.itemsRemoved, 0);
        EXPECT_TRUE(session.fetch(finding.id));
        EXPECT_TRUE(fs::exists(precious));
        EXPECT_FALSE(fs::exists(loose));
        EXPECT_FALSE(fs::exists(item / "sub/more.bin"));
        // Nothing stays in a private removal folder: what is left is back under its name.
        for (const auto& entry : fs::directory_iterator(here.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(RemovalTarget::stagingPrefix));
    }
}

// A file system mounted as the ticked item itself: a bind mount of another folder of the same
// disk, a tmpfs, a file bound over another. Whatever the policy, and whether the folder is kept,
// the item and all it holds stay, nothing goes to a Trash of its own or the home's, and the row
// says why.
TEST_F(CleanupServiceTest, AnItemThatIsItselfAMountIsLeftWithAllItHolds) {
    enum class Kind { boundFolder, tmpfsFolder, boundFile };
    const char* kept = R"({"keep_folder":true})";
    struct Case {
        const char* name;
        Kind kind;
        const char* metadata;
        CleanupRun::Policy policy;
    };
    const Case cases[] = {
        {"bound kept folder to the Trash", Kind::boundFolder, kept, CleanupRun::Policy::trash},
        {"bound kept folder deleted", Kind::boundFolder, kept, CleanupRun::Policy::delete_},
        {"bound folder to the Trash", Kind::boundFolder, "{}", CleanupRun::Policy::trash},
        {"bound folder deleted", Kind::boundFolder, "{}", CleanupRun::Policy::delete_},
        {"tmpfs kept folder to the Trash", Kind::tmpfsFolder, kept, CleanupRun::Policy::trash},
        {"tmpfs kept folder deleted", Kind::tmpfsFolder, kept, CleanupRun::Policy::delete_},
        {"tmpfs folder to the Trash", Kind::tmpfsFolder, "{}", CleanupRun::Policy::trash},
        {"bound file to the Trash", Kind::boundFile, "{}", CleanupRun::Policy::trash},
        {"bound file deleted", Kind::boundFile, "{}", CleanupRun::Policy::delete_},
    };
    // Earlier tests of this program may have trashed things: only what this run adds counts.
    auto inHomeTrash = [] {
        std::set<std::string> names;
        std::error_code none; // no Trash yet: nothing in it
        for (const auto& entry : fs::directory_iterator(fs::path(Trash::homeTrashLocation()) / "files", none))
            names.insert(entry.path().filename().string());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("mount-root");
        std::optional<test::BindMount> bound;
        std::optional<test::MountedTmpfs> tmpfs;
        fs::path item = here / "Caches/Whole";
        std::vector<fs::path> held;
        if (c.kind == Kind::boundFile) {
            auto source = here.write("elsewhere/data.bin", std::string(8192, 'd'));
            item = here.write("Caches/whole.bin", "w");
            bound.emplace(source, item);
            KESTROVA_REQUIRE_MOUNT(*bound);
            held = {source};
        } else if (c.kind == Kind::boundFolder) {
            held = {here.write("elsewhere/a.bin", std::string(8192, 'a')),
                    here.write("elsewhere/sub/b.bin", std::string(4096, 'b'))};
            bound.emplace(here / "elsewhere", here.mkdir("Caches/Whole"));
            KESTROVA_REQUIRE_MOUNT(*bound);
        } else {
            tmpfs.emplace(item);
            KESTROVA_REQUIRE_MOUNT(*tmpfs);
            held = {here.write("Caches/Whole/a.bin", std::string(8192, 'a')),
                    here.write("Caches/Whole/sub/b.bin", std::string(4096, 'b'))};
        }

        test::SessionFixture session;
        auto finding = session.add({.path = item.string(), .bytes = 1 << 20, .metadata = c.metadata});
        const auto trashedBefore = inHomeTrash();
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, c.policy, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });

        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(
            (Row{logs[0].path, logs[0].action, logs[0].bytes, logs[0].ok, logs[0].error}),
            (Row{item.string(), "failed", 0, false, "Left whole: another file system is mounted here"}));
        EXPECT_EQ(run.status, CleanupRun::Status::partial);
        EXPECT_EQ(run.itemsFailed, 1);
        EXPECT_EQ(run.bytesFreed, 0);
        EXPECT_TRUE(session.fetch(finding.id));
        for (const auto& path : held)
            EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(fs::exists(item));
        if (c.kind != Kind::boundFile) {
            EXPECT_FALSE(fs::exists(item / (".Trash-" + std::to_string(::getuid()))));
        }
        EXPECT_EQ(inHomeTrash(), trashedBefore);
    }
}

// A path on the ignore list lies inside a ticked item: the item is emptied around it, and it stays
// with the folders leading to it, whatever the policy, whether the folder itself is kept and
// whether the rule names it through a link to a folder on the way. The row says what stayed, where
// it lies; the helper is told what to keep.
TEST_F(CleanupServiceTest, WhatTheIgnoreListKeepsInsideAnItemStays) {
    const char* kept = R"({"keep_folder":true})";
    struct Case {
        const char* name;
        const char* metadata;
        CleanupRun::Policy policy;
        const char* ignored; // below the item
        bool viaHelper;
        // The folder the rule names the item's folder by: the item's own, or a link to it.
        const char* ruleFolder = "mozilla";
        // Or the rule names a link to what it keeps ("sublink" leads to the item's "sub0").
        const char* ruleLink = nullptr;
    };
    const Case cases[] = {
        {"file inside a trashed folder", "{}", CleanupRun::Policy::trash, "sub0/blob0", false},
        {"file inside a deleted folder", "{}", CleanupRun::Policy::delete_, "sub0/blob0", false},
        {"file inside a kept folder to the Trash", kept, CleanupRun::Policy::trash, "sub0/blob0", false},
        {"file inside a kept folder deleted", kept, CleanupRun::Policy::delete_, "sub0/blob0", false},
        {"folder inside a trashed folder", "{}", CleanupRun::Policy::trash, "sub0", false},
        {"folder inside a deleted folder", "{}", CleanupRun::Policy::delete_, "sub0", false},
        {"through the helper", "{}", CleanupRun::Policy::delete_, "sub0/blob0", true},
        {"file by a linked folder, trashed", "{}", CleanupRun::Policy::trash, "sub0/blob0", false, "link"},
        {"file by a linked folder, deleted", "{}", CleanupRun::Policy::delete_, "sub0/blob0", false, "link"},
        {"folder by a linked folder", "{}", CleanupRun::Policy::trash, "sub0", false, "link"},
        {"file by a linked folder, through the helper", "{}", CleanupRun::Policy::delete_, "sub0/blob0", true,
         "link"},
        {"folder named by a link to it, deleted", "{}", CleanupRun::Policy::delete_, "sub0", false, "mozilla",
         "sublink"},
        {"folder named by a link to it, trashed", kept, CleanupRun::Policy::trash, "sub0", false, "mozilla",
         "sublink"},
        {"folder named by a link to it, through the helper", "{}", CleanupRun::Policy::delete_, "sub0", true,
         "mozilla", "sublink"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("ignored-inside");
        auto item = here.mkdir("mozilla");
        auto gone = here.write("mozilla/cache2/entry", std::string(8192, 'c'));
        const int64_t goneBytes = test::allocatedBytesOf(gone);
        auto sibling = here.write("mozilla/sub0/other", std::string(4096, 'o'));
        auto blob = here.write("mozilla/sub0/blob0", std::string(4096, 'b'));
        fs::create_directory_symlink("mozilla", here.path() / "link");
        fs::create_directory_symlink("mozilla/sub0", here.path() / "sublink");
        const std::string ignoredPath = (item / c.ignored).string();

        test::SessionFixture session;
        session.db->write({}, [&](Connection& db) {
            db.insert(IgnoreRule(
                "other", "path",
                (c.ruleLink ? here.path() / c.ruleLink : here.path() / c.ruleFolder / c.ignored).string(),
                "settings"));
        });
        auto finding = session.add(
            {.path = item.string(), .bytes = 1 << 20, .needsHelper = c.viaHelper, .metadata = c.metadata});
        auto helper = std::make_shared<FakeHelper>();
        helper->answer = {RemoveResult{item.string(), true, 8192, std::nullopt}};
        CleanupService service(session.db, helper);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, c.policy, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });

        ASSERT_EQ(logs.size(), 1u);
        EXPECT_TRUE(logs[0].ok);
        EXPECT_EQ(logs[0].error, "Kept on the ignore list: " + ignoredPath);
        EXPECT_EQ(run.itemsRemoved, 1);
        EXPECT_FALSE(session.fetch(finding.id));
        if (c.viaHelper) {
            ASSERT_EQ(helper->received.size(), 1u);
            EXPECT_EQ(helper->received[0].keep, std::vector<std::string>{ignoredPath});
            continue;
        }
        EXPECT_TRUE(fs::exists(blob));
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_EQ(fs::exists(sibling), std::string_view(c.ignored) == "sub0");
        // Only what went is counted: the entry and its folder, not what stayed.
        EXPECT_GE(logs[0].bytes, goneBytes);
        EXPECT_LT(logs[0].bytes, 1 << 20);
    }
}

// An item only root may remove that a rule added after the scan keeps whole (by its own path, a
// folder holding it, or a link to it) is never sent: the helper hears only of what stays below
// Items of one folder are reached through the folder as it was opened for the first of them, but
// only while its path still leads there: a folder moved away or swapped for another mid-run is not
// emptied where the user no longer sees it.
TEST_F(CleanupServiceTest, AFolderMovedOrSwappedMidRunIsNotEmptiedWhereItWent) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped for a link" : "moved away");
        test::TempDir here("moved-mid-run");
        auto first = here.write("cache/app/a.bin", std::string(4096, 'a'));
        auto second = here.write("cache/app/b.bin", std::string(4096, 'b'));
        test::SessionFixture session;
        session.add({.path = first.string(), .bytes = 4096});
        session.add({.path = second.string(), .bytes = 4096});
        const fs::path movedTo = here.path() / "Documents/app";
        fs::create_directories(movedTo.parent_path());
        CleanupService service(session.db, nullptr);
        service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                      CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                          if (event.done != 1)
                              return;
                          fs::rename(here.path() / "cache/app", movedTo);
                          if (swapped)
                              fs::create_directory_symlink(movedTo, here.path() / "cache/app");
                      });
        const bool firstWent = !fs::exists(movedTo / "a.bin"), secondWent = !fs::exists(movedTo / "b.bin");
        EXPECT_NE(firstWent, secondWent) << "one went before the move, the other stays where it went";
    }
}

// what it is given.
TEST_F(CleanupServiceTest, AnItemForTheHelperThatTheIgnoreListKeepsIsNeverSent) {
    const char* rules[] = {"cache/app", "cache", "applink"};
    for (const char* named : rules) {
        SCOPED_TRACE(named);
        test::TempDir here("helper-item-kept");
        auto item = here.mkdir("cache/app");
        here.write("cache/app/blob", std::string(4096, 'b'));
        auto other = here.mkdir("cache/other");
        fs::create_directory_symlink("cache/app", here.path() / "applink");

        test::SessionFixture session;
        session.db->write({}, [&](Connection& db) {
            db.insert(IgnoreRule("other", "path", (here.path() / named).string(), "settings"));
        });
        const std::string keptPath = item.string();
        auto kept = session.add({.path = item.string(), .bytes = 8192, .needsHelper = true});
        session.add({.path = other.string(), .bytes = 4096, .needsHelper = true});
        auto helper = std::make_shared<FakeHelper>();
        helper->answer = {RemoveResult{other.string(), true, 4096, std::nullopt}};
        CleanupService service(session.db, helper);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});

        ASSERT_EQ(helper->received.size(), std::string_view(named) == "cache" ? 0u : 1u);
        if (!helper->received.empty()) {
            EXPECT_EQ(helper->received[0].path, other.string());
        }
        auto row = session.db->read(
            [&](Connection& db) { return db.fetchAll<CleanupLog>("WHERE finding_id = ?", kept.id); });
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].action, CleanupLog::skipped);
        EXPECT_EQ(row[0].error, "Kept on the ignore list: " + keptPath);
        EXPECT_TRUE(session.fetch(kept.id));
        EXPECT_GE(run.itemsSkipped, 1);
    }
}

// What the ignore list keeps stays, from a rule added after the scan, however the rule names it: by
// a link to the item's folder (the link itself the rule's last part), through a link removed since
// the rule was added, as an item of the Trash or a folder holding the Trash (the item's record
// stays with it), or inside a Trash item, which is emptied around it.
TEST_F(CleanupServiceTest, WhatTheIgnoreListKeepsStaysHoweverTheRuleNamesIt) {
    enum class Rule { none, linkToFolder, throughRemovedLink, itself, holdingFolder, inside };
    struct Case {
        const char* name;
        FindingCategory category;
        CleanupRun::Policy policy;
        Rule rule;
    };
    using P = CleanupRun::Policy;
    const FindingCategory junk = FindingCategory::systemJunk, trash = FindingCategory::trash;
    const Case cases[] = {
        {"nothing kept: the file goes", junk, P::delete_, Rule::none},
        {"nothing kept: the Trash item goes with its record", trash, P::trash, Rule::none},
        {"a link to the item's folder, deleted", junk, P::delete_, Rule::linkToFolder},
        {"a link to the item's folder, to the Trash", junk, P::trash, Rule::linkToFolder},
        {"through a link removed since", junk, P::delete_, Rule::throughRemovedLink},
        {"the Trash item itself", trash, P::trash, Rule::itself},
        {"the Trash item itself, delete policy", trash, P::delete_, Rule::itself},
        {"a folder holding the Trash", trash, P::delete_, Rule::holdingFolder},
        {"a file inside the Trash item", trash, P::trash, Rule::inside},
    };
    const fs::path trashFiles = SafetyRules::JunkRoot(SafetyRules::JunkRoot::trash).path();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("kept-however-named");
        const std::string name = "T" + std::to_string(++index);
        const bool inTrash = c.category == trash;
        const fs::path folder = inTrash ? trashFiles / name : here.path() / "cache/thumbnailer";
        fs::create_directories(folder);
        std::ofstream(folder / "inner.png") << std::string(4096, 'i');
        std::ofstream(folder / "other.png") << std::string(4096, 'o');
        const fs::path record = trashFiles.parent_path() / "info" / (name + ".trashinfo");
        fs::create_directories(record.parent_path());
        std::ofstream(record) << "[Trash Info]\n";
        // Cleanup offers the files of a cache folder, and the Trash's items whole.
        const fs::path item = inTrash ? folder : folder / "inner.png";

        test::SessionFixture session;
        std::optional<std::string> groupId;
        if (inTrash)
            groupId = session.addGroup(trash, "Trash");
        auto finding =
            session.add({.path = item.string(), .bytes = 4096, .category = c.category, .groupId = groupId});
        std::string rule;
        switch (c.rule) {
        case Rule::none:
            break;
        case Rule::linkToFolder:
            fs::create_directory_symlink(folder, here.path() / "Thumbs");
            rule = (here.path() / "Thumbs").string();
            break;
        case Rule::throughRemovedLink:
            fs::create_directory_symlink(folder, here.path() / "Link");
            rule = (here.path() / "Link/inner.png").string();
            break;
        case Rule::itself:
            rule = item.string();
            break;
        case Rule::holdingFolder:
            rule = trashFiles.parent_path().parent_path().string();
            break;
        case Rule::inside:
            rule = (folder / "inner.png").string();
            break;
        }
        if (!rule.empty())
            session.db->write(
                {}, [&](Connection& db) { db.insert(IgnoreRule("system_junk", "path", rule, "settings")); });
        if (c.rule == Rule::throughRemovedLink)
            fs::remove(here.path() / "Link");

        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{c.category}, c.policy, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });
        ASSERT_EQ(logs.size(), 1u);
        const char* gone = inTrash || c.policy == P::delete_ ? "deleted" : "trashed";
        switch (c.rule) {
        case Rule::none:
            EXPECT_EQ(logs[0].action, gone);
            EXPECT_EQ(logs[0].error, std::nullopt);
            EXPECT_FALSE(fs::exists(item));
            EXPECT_EQ(fs::exists(record), !inTrash);
            break;
        case Rule::inside:
            // Emptied around the kept file: the item is still there, and so is its record.
            EXPECT_EQ(logs[0].action, gone);
            EXPECT_TRUE(logs[0].ok);
            EXPECT_EQ(logs[0].error, MustStay::keptText + (folder / "inner.png").string());
            EXPECT_TRUE(fs::exists(folder / "inner.png"));
            EXPECT_FALSE(fs::exists(folder / "other.png"));
            EXPECT_TRUE(fs::exists(record));
            break;
        default:
            EXPECT_EQ(logs[0].action, "skipped");
            EXPECT_EQ(logs[0].error, MustStay::keptText + item.string());
            EXPECT_EQ(run.itemsSkipped, 1);
            EXPECT_TRUE(fs::exists(inTrash ? item / "inner.png" : item));
            EXPECT_TRUE(fs::exists(record));
            EXPECT_TRUE(session.fetch(finding.id));
        }
        fs::remove_all(folder);
        fs::remove(record);
    }
}

// What a removal must leave standing, on real file systems: a file system mounted inside a folder
// sent to the Trash (near the top or far down) is emptied around, not moved with it; a mount that
// is an entry of a kept folder gets no Trash folder made inside it; and on a home that is an
// overlay whose layers lie on two file systems, a file is no other file system than its folder.
TEST_F(CleanupServiceTest, MountsInsideAnItemAndOverlayHomes) {
    enum class Kind { mountInside, mountDeepInside, mountAsKeptEntry, overlayFile, overlayFolder };
    struct Case {
        const char* name;
        Kind kind;
        CleanupRun::Policy policy;
    };
    const Case cases[] = {
        {"mount inside a trashed folder", Kind::mountInside, CleanupRun::Policy::trash},
        {"mount deep inside a trashed folder", Kind::mountDeepInside, CleanupRun::Policy::trash},
        {"mount as a kept folder's entry, to the Trash", Kind::mountAsKeptEntry, CleanupRun::Policy::trash},
        {"mount as a kept folder's entry, deleted", Kind::mountAsKeptEntry, CleanupRun::Policy::delete_},
        {"file of an overlay home, to the Trash", Kind::overlayFile, CleanupRun::Policy::trash},
        {"file of an overlay home, deleted", Kind::overlayFile, CleanupRun::Policy::delete_},
        // A folder of the lower layer cannot be renamed aside before it is deleted: it goes in place.
        {"folder of an overlay home's lower layer, deleted", Kind::overlayFolder,
         CleanupRun::Policy::delete_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("mount-table");
        std::optional<test::MountedTmpfs> mounted;
        std::optional<test::MountedTmpfs> lower;
        std::optional<test::MountedTmpfs> upper;
        std::optional<test::OverlayMount> overlay;
        fs::path item = here / "cache/AppD";
        std::string metadata = "{}";
        fs::path inside; // on the mounted file system, must stay
        fs::path around; // beside the mount in the item, must go
        const bool onOverlay = c.kind == Kind::overlayFile || c.kind == Kind::overlayFolder;
        if (onOverlay) {
            lower.emplace(here / "lower");
            upper.emplace(here / "upper");
            KESTROVA_REQUIRE_MOUNT(*lower);
            KESTROVA_REQUIRE_MOUNT(*upper);
            here.write("lower/cache/AppD/blob.bin", std::string(8192, 'l'));
            here.mkdir("upper/up");
            here.mkdir("upper/work");
            overlay.emplace(here / "lower", here / "upper/up", here / "upper/work", here / "home");
            KESTROVA_REQUIRE_MOUNT(*overlay);
            item = c.kind == Kind::overlayFile ? here / "home/cache/AppD/blob.bin" : here / "home/cache/AppD";
        } else {
            const fs::path mountAt = c.kind == Kind::mountInside        ? item / "sub/m"
                                     : c.kind == Kind::mountAsKeptEntry ? item / "m"
                                                                        : [&] {
                                                                              fs::path deep = item;
                                                                              for (int i = 0; i < 45; ++i)
                                                                                  deep /= "d";
                                                                              return deep / "m";
                                                                          }();
            around = here.write((mountAt.parent_path() / "around.bin").lexically_relative(here.path()),
                                std::string(8192, 'a'));
            mounted.emplace(mountAt);
            KESTROVA_REQUIRE_MOUNT(*mounted);
            inside = mountAt / "data.bin";
            std::ofstream(inside) << std::string(24576, 'm');
            if (c.kind == Kind::mountAsKeptEntry)
                metadata = R"({"keep_folder":true})";
        }

        test::SessionFixture session;
        auto finding = session.add({.path = item.string(), .bytes = 1 << 20, .metadata = metadata});
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, c.policy, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });
        ASSERT_EQ(logs.size(), 1u);

        if (onOverlay) {
            EXPECT_TRUE(logs[0].ok) << logs[0].error.value_or("");
            EXPECT_EQ(run.itemsRemoved, 1);
            EXPECT_FALSE(fs::exists(item));
            continue;
        }
        EXPECT_EQ(logs[0].error, "Partly removed; entries left: 1 (another file system)");
        EXPECT_FALSE(logs[0].ok);
        EXPECT_EQ(run.itemsFailed, 1);
        EXPECT_TRUE(session.fetch(finding.id));
        // The mounted file system is where it was, with what it holds, and no Trash inside it.
        EXPECT_TRUE(fs::exists(inside));
        EXPECT_FALSE(fs::exists(inside.parent_path() / (".Trash-" + std::to_string(::getuid()))));
        EXPECT_FALSE(fs::exists(around));
        // Only what went is counted, not the mounted file system's bytes.
        EXPECT_GE(logs[0].bytes, 8192);
        EXPECT_LT(logs[0].bytes, 8192 + 24576);
    }
}

// Another program mounts inside a kept folder while it is being emptied into the Trash: each folder
// that gained a mount since the emptying began is walked into, not moved whole, and the mounts stay
// where they were with what they hold.
TEST_F(CleanupServiceTest, AMountMadeWhileAKeptFolderIsEmptiedIntoTheTrashStaysWhereItIs) {
    test::TempDir here("mount-during");
    // The folder lies on a file system of its own, so each entry asks where that file system's
    // Trash is: the moment the other program mounts.
    test::MountedTmpfs cache(here / "cache", "size=8m");
    KESTROVA_REQUIRE_MOUNT(cache);
    constexpr int entries = 6;
    for (int i = 0; i < entries; ++i)
        here.write("cache/App/e" + std::to_string(i) + "/sub/keep.bin", std::string(4096, 'k'));
    std::vector<std::unique_ptr<test::MountedTmpfs>> mounts;
    std::set<std::string> mounted;
    Trash trash(Trash::homeTrashLocation(), SystemFolders::uid(), [&](const std::string& path) {
        if (mounts.empty()) {
            for (int i = 0; i < entries; ++i) {
                const fs::path entry = here / "cache/App" / ("e" + std::to_string(i));
                // The entry being moved now was looked at already; the others have not been.
                if (entry == path || !fs::exists(entry))
                    continue;
                mounts.push_back(std::make_unique<test::MountedTmpfs>(entry / "sub/m", "size=1m"));
                if (!mounts.back()->mounted())
                    continue;
                std::ofstream(entry / "sub/m/data.bin") << "mounted";
                mounted.insert(entry.string());
            }
        }
        return Trash::mountTop(path);
    });
    test::SessionFixture session;
    session.add({.path = (here / "cache/App").string(),
                 .bytes = DirectoryWalker::sizeOfContents(here / "cache/App").bytes,
                 .metadata = R"({"keep_folder":true})"});
    CleanupService service(session.db, nullptr, trash);
    service.clean({}, session.session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::trash,
                  {});
    ASSERT_FALSE(mounted.empty()) << "no folder was left to mount in";
    for (const auto& entry : mounted) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(test::readText(entry + "/sub/m/data.bin"), "mounted");
        EXPECT_FALSE(fs::exists(entry + "/sub/keep.bin")) << "what lay beside the mount stayed";
    }
    auto logs = session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>(); });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_FALSE(logs[0].ok);
    EXPECT_NE(logs[0].error.value_or("").find(RemovalTarget::otherFileSystemText), std::string::npos)
        << logs[0].error.value_or("");
}

// A folder high above the removal's walk moved away by another program while the walk is deep
// below it, out of the item or to another place inside it: every file goes all the same, and the
// row says the item was removed, with its bytes, not that it failed.
TEST_F(CleanupServiceTest, AFolderMovedDuringADeepRemovalLeavesTheItemRemoved) {
    struct Case {
        const char* name;
        const char* metadata;
        bool intoTheItem;
        int atOpen; // the kept folder's entries are sized before they go: the walk's open is the second
    };
    const Case cases[] = {
        {"folder moved out", "{}", false, 1},
        {"folder moved inside", "{}", true, 1},
        {"kept folder, folder moved out", R"({"keep_folder":true})", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("moved-during-removal");
        auto item = here.mkdir("Cache");
        auto loose = here.write("Cache/loose.bin", std::string(4096, 'l'));
        auto tree = test::makeDeepTree(item, "deep", 60, 1);
        // The fifth folder of the chain moves while the walk opens the fiftieth. The item may have
        // been renamed by then: both are found from the folder being opened.
        std::string fiftieth = "d", up = "..";
        for (int level = 1; level < 49; ++level)
            fiftieth += "/d";
        auto above = [&](int levels) {
            std::string path = up;
            for (int level = 1; level < levels; ++level)
                path += "/..";
            return path;
        };
        UniqueFd outside(::open(here.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int moves = 0;
        test::HeldOpen held(tree.top / fiftieth, [&](int open, int opening) {
            if (open != c.atOpen)
                return;
            ++moves;
            UniqueFd parentOfFifth(::openat(opening, above(46).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            UniqueFd itemNow(::openat(opening, above(50).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            EXPECT_EQ(
                ::renameat(parentOfFifth.get(), "d", c.intoTheItem ? itemNow.get() : outside.get(), "moved"),
                0);
        });
        if (!held.holding())
            GTEST_SKIP() << "open permission events are not allowed here: " << held.refusal();

        test::SessionFixture session;
        auto finding = session.add({.path = item.string(), .bytes = 1 << 20, .metadata = c.metadata});
        CleanupService service(session.db, nullptr);
        auto run = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});
        auto logs =
            session.db->read([&](Connection& db) { return db.fetchAll<CleanupLog>("ORDER BY rowid"); });

        EXPECT_EQ(moves, 1);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].action, "deleted");
        EXPECT_TRUE(logs[0].ok) << logs[0].error.value_or("");
        EXPECT_GE(logs[0].bytes, tree.fileBytes);
        EXPECT_EQ(run.status, CleanupRun::Status::done);
        EXPECT_FALSE(session.fetch(finding.id));
        EXPECT_FALSE(fs::exists(loose));
        EXPECT_FALSE(fs::exists(item / "deep"));
        EXPECT_FALSE(fs::exists(item / "moved"));
        EXPECT_EQ(fs::exists(item), std::string_view(c.metadata) != "{}");
        test::removeDeepTree(here / "moved");
    }
}

// The database's folder (and the home Trash) moved to `path` while it lives.
struct DataHome {
    std::optional<std::string> saved;
    explicit DataHome(const fs::path& path) {
        if (const char* value = std::getenv("XDG_DATA_HOME"))
            saved = value;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
};

// No runtime folder (no session): a journal the disk refuses has nowhere else to go.
struct NoRuntimeFolder {
    std::optional<std::string> saved;
    NoRuntimeFolder() {
        if (const char* value = std::getenv("XDG_RUNTIME_DIR"))
            saved = value;
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~NoRuntimeFolder() {
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    }
};

// Three small cache files of `group`, ticked, as a scan records them: their paths in `files`, their
// findings in `findings` (not yet stored).
void threeTickedCaches(test::TempDir& here, const ScanSession& session, const FindingGroup& group,
                       std::vector<fs::path>& files, std::vector<Finding>& findings) {
    for (int i = 0; i < 3; ++i) {
        files.push_back(here.write("Caches/" + std::to_string(i) + ".bin", std::string(4096, 'c')));
        struct stat st {};
        ::lstat(files.back().c_str(), &st);
        findings.emplace_back(session.id, group.id, FindingCategory::systemJunk, files.back().string(),
                              files.back().filename().string(), std::nullopt, 4096,
                              static_cast<int64_t>(st.st_ino), std::nullopt, std::nullopt, std::nullopt, true,
                              Finding::SelectionReason::manual, false);
    }
}

// `count` files of `contents` in `folder`, ticked cache findings of `group` as a scan records them.
std::vector<Finding> tickedCacheFiles(const fs::path& folder, int count, const std::string& contents,
                                      const ScanSession& session, const FindingGroup& group) {
    fs::create_directories(folder);
    std::vector<Finding> findings;
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / (std::to_string(i) + ".bin");
        std::ofstream(file) << contents;
        struct stat st {};
        ::lstat(file.c_str(), &st);
        findings.emplace_back(session.id, group.id, FindingCategory::systemJunk, file.string(),
                              file.filename().string(), std::nullopt, 4096, static_cast<int64_t>(st.st_ino),
                              std::nullopt, std::nullopt, std::nullopt, true,
                              Finding::SelectionReason::manual, false);
    }
    return findings;
}

// The scan's session, group and findings, stored as the scan leaves them.
void storeScan(AppDatabase& db, const ScanSession& session, const FindingGroup& group,
               const std::vector<Finding>& findings) {
    db.write({}, [&](Connection& connection) {
        connection.insert(session);
        connection.insert(group);
        for (const auto& finding : findings)
            connection.insert(finding);
    });
}

// The run removed every one of `files` and is stored done.
void expectAllRemoved(AppDatabase& db, const CleanupRun& run, const std::vector<fs::path>& files) {
    EXPECT_EQ(run.status, CleanupRun::Status::done);
    EXPECT_EQ(run.itemsRemoved, 3);
    for (const auto& file : files)
        EXPECT_FALSE(fs::exists(file));
    auto stored = db.read([&](Connection& c) { return c.fetchOne<CleanupRun>(run.id); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, CleanupRun::Status::done);
}

// The disk holding the database is full. A run gives up the space held in reserve so its rows fit
// and removes what was ticked; with no reserve left and no runtime folder for its journal either,
// it removes nothing and says why.
TEST_F(CleanupServiceTest, ARunOnAFullDatabaseDiskUsesTheReserveOrRemovesNothing) {
    for (bool reserveLeft : {true, false}) {
        SCOPED_TRACE(reserveLeft ? "reserve left" : "no reserve, no runtime folder");
        std::optional<NoRuntimeFolder> noRuntime;
        if (!reserveLeft)
            noRuntime.emplace();
        test::TempDir here("full-database");
        // Room for the database and twice the reserve: the reserve never takes the last of it.
        test::MountedTmpfs tmpfs(here / "data", "size=16m");
        KESTROVA_REQUIRE_MOUNT(tmpfs);
        const char* saved = std::getenv("XDG_DATA_HOME");
        const std::string savedValue = saved ? saved : "";
        ::setenv("XDG_DATA_HOME", (here / "data").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ASSERT_TRUE(fs::exists(AppDatabase::folder() / DiskReserve::fileName));
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        std::vector<fs::path> files;
        std::vector<Finding> findings;
        threeTickedCaches(here, session, group, files, findings);
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(group);
            for (const auto& f : findings)
                c.insert(f);
        });
        if (!reserveLeft)
            fs::remove(AppDatabase::folder() / DiskReserve::fileName);
        // Fill what is left of the disk.
        {
            std::ofstream filler(here / "data/filler", std::ios::binary);
            std::string block(64 * 1024, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                filler.flush();
        }

        CleanupService service(db, nullptr);
        if (reserveLeft) {
            auto run = service.clean({}, session, std::vector{FindingCategory::systemJunk},
                                     CleanupRun::Policy::delete_, {});
            expectAllRemoved(*db, run, files);
        } else {
            try {
                service.clean({}, session, std::vector{FindingCategory::systemJunk},
                              CleanupRun::Policy::delete_, {});
                ADD_FAILURE() << "a run that could not record itself went ahead";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "The disk is full: free some space before cleaning");
            }
            for (const auto& file : files)
                EXPECT_TRUE(fs::exists(file));
            for (const auto& f : findings)
                EXPECT_FALSE(FindingClaims::shared().holds(f.id));
        }
        db.reset();
        if (saved)
            ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
}

// The disk holding the database filled up while the program was not running: it opens all the
// same (the reserve gives way), sets right the run its last session left and removes what was
// ticked. With no reserve to give up and no runtime folder for the run's journal either, it says
// the disk is full, and nothing is touched.
TEST_F(CleanupServiceTest, StartAndCleanOnADiskFullBeforeTheDatabaseOpens) {
    for (bool reserveLeft : {true, false}) {
        SCOPED_TRACE(reserveLeft ? "reserve left" : "no reserve, no runtime folder");
        std::optional<NoRuntimeFolder> noRuntime;
        if (!reserveLeft)
            noRuntime.emplace();
        test::TempDir here("full-at-start");
        test::MountedExt4 disk(here / "disk.img", here / "data");
        KESTROVA_REQUIRE_MOUNT(disk);
        DataHome dataHome(here / "data");

        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        std::vector<fs::path> files;
        std::vector<Finding> findings;
        threeTickedCaches(here, session, group, files, findings);
        // A run of a process that is gone, left "running".
        CleanupRun left(session.id, std::vector{FindingCategory::aiClutter}, CleanupRun::Action::clean,
                        CleanupRun::Policy::delete_);
        left.owner = std::nullopt;
        {
            auto db = AppDatabase::onDisk();
            db->write({}, [&](Connection& c) {
                c.insert(session);
                c.insert(group);
                for (const auto& f : findings)
                    c.insert(f);
                c.insert(left);
            });
        }
        if (!reserveLeft)
            fs::remove(here / "data" / AppDatabase::folderName / DiskReserve::fileName);
        disk.fill(here / "data/filler");

        // With no room at all the database still opens, showing what it holds; a run that could
        // not record itself removes nothing and says why.
        std::shared_ptr<AppDatabase> db;
        ASSERT_NO_THROW(db = AppDatabase::onDisk());
        if (!reserveLeft) {
            EXPECT_EQ(
                db->read([](Connection& c) { return c.scalar<int64_t>("SELECT COUNT(*) FROM finding"); }), 3);
            try {
                CleanupService(db, nullptr)
                    .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                           {});
                ADD_FAILURE() << "a run went ahead on a disk with no room to record it";
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), "The disk is full: free some space before cleaning");
            }
            for (const auto& file : files)
                EXPECT_TRUE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(RunRecovery::afterCrash(*db).interrupted, std::vector{left.id});
        CleanupService service(db, nullptr);
        auto run = service.clean({}, session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});
        expectAllRemoved(*db, run, files);
    }
}

// Root (system logs, a container) filled the disk to its last block, into the blocks ext4 keeps for
// root, after the program was killed in the middle of a run or after it closed. Nothing the user
// frees (the reserve, the files) becomes the user's room, so only blocks the program's own files
// already hold take its records, start after start. The program, run by an ordinary user, opens
// with its database, sets right the run left or says why it could not, and cleans with the delete
// policy, which is what frees room. Once there is room, the next start sets right what the last one could
// not.
TEST_F(CleanupServiceTest, ADiskRootFilledToTheLastBlockIsStillCleanedAndTheRunLeftIsSetRightLater) {
    constexpr int items = 300;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed in a run" : "closed");
        test::TempDir here("root-filled");
        ::chmod(here.path().c_str(), 0755);
        // Root keeps 10 % of the disk: far more than the reserve and the files.
        test::MountedExt4 disk(here / "disk.img", here / "data", 64, {"-m", "10", "-b", "4096"});
        KESTROVA_REQUIRE_MOUNT(disk);
        ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        DataHome dataHome(here / "data");
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        const fs::path folder = here / "data/Caches";
        const auto findings = tickedCacheFiles(folder, items, std::string(4096, 'c'), session, group);
        for (const auto& entry : fs::recursive_directory_iterator(here / "data"))
            ASSERT_EQ(::lchown(entry.path().c_str(), test::nobody, test::nobody), 0);
        test::asNobody([&] {
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            storeScan(*db, session, group, findings);
            if (!killed)
                return;
            // The program dies half-way through a run: its process, database, log and journal are
            // left as they were.
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           if (event.done == items / 2) {
                               std::fflush(stdout);
                               ::_exit(::testing::Test::HasFailure() ? 1 : 0);
                           }
                       });
            ADD_FAILURE() << "the run was not killed";
        });
        disk.fill(here / "data/root-filler");
        struct statvfs space {};
        ASSERT_EQ(::statvfs((here / "data").c_str(), &space), 0);
        ASSERT_EQ(space.f_bavail, 0u);

        // The user opens the program and closes it, then opens it again and cleans.
        auto start = [&](bool clean) {
            return test::runAsNobody([&] {
                std::shared_ptr<AppDatabase> db;
                try {
                    db = AppDatabase::onDisk();
                } catch (const std::exception& error) {
                    return "not opened: " + std::string(error.what());
                }
                const auto recovered = RunRecovery::afterCrash(*db);
                std::string said = !recovered.failures.empty()         ? "said: " + recovered.failures.front()
                                   : recovered.interrupted.size() == 1 ? "set right"
                                                                       : "nothing left";
                if (!clean)
                    return said;
                try {
                    auto run = CleanupService(db, nullptr)
                                   .clean({}, session, std::vector{FindingCategory::systemJunk},
                                          CleanupRun::Policy::delete_, {});
                    return said + "; " + std::string(rawValue(run.status)) + " " +
                           std::to_string(run.itemsRemoved);
                } catch (const std::exception& error) {
                    return said + "; clean said: " + error.what();
                }
            });
        };
        const auto opened = start(false);
        const auto answer = opened + " / " + start(true);
        const std::string cleaned = "; done " + std::to_string(killed ? items / 2 : items);
        if (killed)
            EXPECT_TRUE(answer == "set right / nothing left" + cleaned ||
                        answer == "said: " + std::string(DiskReserve::fullText) +
                                      " / said: " + DiskReserve::fullText + cleaned)
                << answer;
        else
            EXPECT_EQ(answer, "nothing left / nothing left" + cleaned);
        for (const auto& finding : findings)
            EXPECT_FALSE(fs::exists(finding.path)) << finding.path;

        // Once there is room, the next start sets right what the last one could not.
        fs::remove(here / "data/root-filler");
        test::asNobody([&] {
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            EXPECT_EQ(db->read([&](Connection& c) {
                return c.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_run WHERE status = 'interrupted'");
            }),
                      killed ? 1 : 0);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
            EXPECT_EQ(
                db->read([&](Connection& c) { return c.scalar<int64_t>("SELECT COUNT(*) FROM finding"); }),
                0);
            EXPECT_EQ(db->read([&](Connection& c) {
                return c.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE ok = 1");
            }),
                      items);
            std::fflush(stdout);
        });
    }
}

// On a disk root filled, a run's journal is the reserve. A run that removes nothing (the Trash has
// no room for its records) gives it back when it ends, and the delete run after it has it for its
// journal in turn: nothing else of the disk is the user's. A run killed while its journal is the
// reserve leaves it to the next start, which makes it the reserve again once it has read it.
TEST_F(CleanupServiceTest, AFailedTrashRunOnADiskRootFilledLeavesTheReserveForTheDeleteRun) {
    constexpr int items = 3000;
    // Few enough that what the killed run freed stays root's.
    constexpr int killedAt = 30;
    const auto all = std::to_string(items);
    struct Case {
        const char* name;
        // The first run is a delete run killed early, rather than a Trash run that fails.
        bool killed;
        std::string answer;
    };
    for (const Case& c :
         {Case{"a Trash run that fails", false,
               "trash: " + std::string(CleanupService::trashFullText) + ", reserve held / delete: done " +
                   all + " removed 0 failed, reserve held"},
          Case{"a delete run killed", true, "reserve held / every item left removed, reserve held"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir here("root-filled-trash");
        ::chmod(here.path().c_str(), 0755);
        test::MountedExt4 disk(here / "disk.img", here / "data", 64, {"-m", "10", "-b", "4096"});
        KESTROVA_REQUIRE_MOUNT(disk);
        DataHome dataHome(here / "data");
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        const auto findings = tickedCacheFiles(here / "data/Caches", items, std::string("c"), session, group);
        for (const auto& entry : fs::recursive_directory_iterator(here / "data"))
            ASSERT_EQ(::lchown(entry.path().c_str(), test::nobody, test::nobody), 0);
        ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        test::asNobody([&] {
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            storeScan(*db, session, group, findings);
        });
        disk.fill(here / "data/root-filler");
        struct statvfs space {};
        ASSERT_EQ(::statvfs((here / "data").c_str(), &space), 0);
        ASSERT_EQ(space.f_bavail, 0u);

        auto reserveHeld = [] {
            struct stat reserve {};
            const bool held =
                ::stat((AppDatabase::folder() / DiskReserve::fileName).c_str(), &reserve) == 0 &&
                reserve.st_blocks * 512 >= DiskReserve::bytes;
            return std::string(held ? ", reserve held" : ", no reserve");
        };
        auto run = [&](const std::shared_ptr<AppDatabase>& db, CleanupRun::Policy policy,
                       const CleanupService::Progress& progress = {}) {
            std::string said = std::string(rawValue(policy)) + ": ";
            try {
                const auto done =
                    CleanupService(db, nullptr)
                        .clean({}, session, std::vector{FindingCategory::systemJunk}, policy, progress);
                said += std::string(rawValue(done.status)) + " " + std::to_string(done.itemsRemoved) +
                        " removed " + std::to_string(done.itemsFailed) + " failed";
            } catch (const std::exception& error) {
                said += error.what();
            }
            return said + reserveHeld();
        };
        if (c.killed) {
            // The program dies in the run, its journal the reserve.
            EXPECT_NE(test::runAsNobody([&] {
                          auto db = AppDatabase::onDisk();
                          RunRecovery::afterCrash(*db);
                          run(db, CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                              if (event.done >= killedAt)
                                  ::_exit(0);
                          });
                          return std::string("not killed");
                      }),
                      "not killed");
        }
        const auto answer = test::runAsNobody([&] {
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            if (c.killed) {
                const auto left = std::count_if(findings.begin(), findings.end(),
                                                [](const Finding& f) { return fs::exists(f.path); });
                const auto held = reserveHeld().substr(2);
                const auto said = run(db, CleanupRun::Policy::delete_);
                return held + " / " +
                       (said == "delete: done " + std::to_string(left) + " removed 0 failed, reserve held"
                            ? "every item left removed, reserve held"
                            : said);
            }
            const auto trash = run(db, CleanupRun::Policy::trash);
            return trash + " / " + run(db, CleanupRun::Policy::delete_);
        });
        EXPECT_EQ(answer, c.answer);
        for (const auto& finding : findings)
            EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
    }
}

// The disk holding the database fills up during a run: the first refusal gives up the reserve and
// the run goes on; when even that room is used up, the rows wait in the journal, which goes on in
// the runtime folder once the disk takes no more of it, and the run removes every item and ends
// done, whatever of its end the disk refused: those rows wait in the journal. A Trash on that disk
// refuses the next item's record at once, and the run stops there rather than failing item after
// item, saying so. Once there is room, the next start stores what waits: every item that went has
// its row, every item still there stays listed.
TEST_F(CleanupServiceTest, ADiskThatFillsDuringARunStopsTheRunWithEveryRemovalRecorded) {
    struct Case {
        const char* name;
        bool itemsOnTheDisk;
        CleanupRun::Policy policy;
        int fills; // how often the disk is filled before the run ends
        // Enough that the journal needs more room after each fill (it takes room for some thousand
        // items at a time).
        int items;
    };
    for (const Case& c :
         {Case{"database, items and Trash on one disk", true, CleanupRun::Policy::trash, 1, 1500},
          Case{"database alone", false, CleanupRun::Policy::delete_, 1, 3500}}) {
        SCOPED_TRACE(c.name);
        const int items = c.items;
        test::TempDir here("fills-mid-run");
        test::MountedExt4 disk(here / "disk.img", here / "data", 24);
        KESTROVA_REQUIRE_MOUNT(disk);
        DataHome dataHome(here / "data");
        const fs::path folder = c.itemsOnTheDisk ? here / "data/Caches" : here / "Caches";
        fs::create_directories(folder);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        const std::vector<Finding> findings =
            tickedCacheFiles(folder, items, std::string("c"), session, group);
        storeScan(*db, session, group, findings);

        // The disk fills before the first batch of rows is stored, and again once the reserve has
        // been given up.
        const fs::path reserve = AppDatabase::folder() / DiskReserve::fileName;
        int fills = 0;
        CleanupService service(db, nullptr);
        std::optional<std::string> failure;
        std::string runId;
        CleanupRun ended;
        try {
            ended = service.clean({}, session, std::vector{FindingCategory::systemJunk}, c.policy,
                          [&](const CleanProgressEvent& event) {
                              struct stat held {};
                              const bool given = ::stat(reserve.c_str(), &held) != 0 || held.st_blocks == 0;
                              if ((fills == 0 && event.done == 200) || (fills == 1 && given))
                                  disk.fill(here / ("data/filler" + std::to_string(fills++)));
                          });
        } catch (const RunFailed& error) {
            failure = error.what();
            runId = error.runId();
        }
        const bool stops = c.policy == CleanupRun::Policy::trash;
        // A run that goes on may fill the disk again once the reserve is given up.
        EXPECT_TRUE(stops ? fills == c.fills : fills >= c.fills) << "the Trash's refusals did not stop the run";
        auto gone = [&](const Finding& finding) { return !fs::exists(finding.path); };
        const auto left = std::count_if(findings.begin(), findings.end(), [&](auto& f) { return !gone(f); });
        EXPECT_EQ(left > 0, stops);
        if (stops) {
            ASSERT_TRUE(failure) << "the run went on after the Trash refused an item";
            // The words say what refused the run: the Trash, which frees nothing here.
            EXPECT_EQ(*failure, CleanupService::trashFullText);
        } else {
            // Every item went: the run says so, however little of its record the disk took.
            ASSERT_FALSE(failure) << *failure;
            EXPECT_EQ(ended.status, CleanupRun::Status::done);
            EXPECT_EQ(ended.itemsRemoved, items);
            runId = ended.id;
        }

        // Once there is room, the program marks a failed run as it does any failed part; the next
        // start completes the record.
        for (int i = 0; i < fills; ++i)
            fs::remove(here / ("data/filler" + std::to_string(i)));
        if (stops)
            db->write({}, [&](Connection& connection) {
                auto run = connection.fetchOne<CleanupRun>(runId);
                ASSERT_TRUE(run);
                run->status = CleanupRun::Status::failed;
                connection.update(*run);
            });
        // A run that found room for its last rows removed its journal; one that did not left
        // them there.
        const bool journalLeft = !RunJournal::in(AppDatabase::folder()).empty();
        const auto recovered = RunRecovery::afterCrash(*db);
        ASSERT_EQ(recovered.interrupted.size(), journalLeft ? 1u : 0u);
        EXPECT_EQ(recovered.journaled > 0, journalLeft);
        auto logs = db->read([&](Connection& connection) { return connection.fetchAll<CleanupLog>(); });
        std::map<std::string, const CleanupLog*> rowOf;
        for (const auto& log : logs) {
            rowOf[log.path] = &log;
            EXPECT_NE(log.error, std::optional<std::string>("No space left on device")) << log.path;
        }
        int64_t removedRows = 0;
        for (const auto& finding : findings) {
            auto row = rowOf.find(finding.path);
            const bool listed = db->read(
                [&](Connection& connection) { return connection.fetchOne<Finding>(finding.id).has_value(); });
            if (gone(finding)) {
                ASSERT_NE(row, rowOf.end()) << finding.path << " went without a row";
                EXPECT_TRUE(row->second->ok) << row->second->error.value_or("");
                EXPECT_FALSE(listed) << finding.path;
                ++removedRows;
            } else {
                EXPECT_TRUE(row == rowOf.end() || !row->second->ok) << finding.path;
                EXPECT_TRUE(listed) << finding.path;
            }
        }
        auto run = *db->read([&](Connection& connection) { return connection.fetchOne<CleanupRun>(runId); });
        EXPECT_EQ(run.status, stops ? CleanupRun::Status::failed : CleanupRun::Status::done);
        EXPECT_EQ(run.itemsRemoved, removedRows);
        EXPECT_EQ(static_cast<int64_t>(logs.size()), run.itemsRemoved + run.itemsFailed + run.itemsSkipped);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
        EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
    }
}

// Whether files made in `folder` are written in place (btrfs's No_COW attribute); with `set`, has
// them so or copied first, true where that could be done.
bool writesInPlaceBelow(const fs::path& folder, std::optional<bool> set = std::nullopt) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    if (!set)
        return flags & FS_NOCOW_FL;
    flags = *set ? (flags | FS_NOCOW_FL) : (flags & ~FS_NOCOW_FL);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// On a copy-on-write disk the blocks a file holds are no promise that a write into them lands: a
// nearly full disk refuses the journal's room or lines too, though room was taken. Where the
// program's files are written in place, the journal holds and the run removes every item; where they
// are copied (made before their folder was marked) and the disk takes no line of the journal, the
// run touches nothing and says the disk is full. Nothing is kept in the runtime folder, which a
// logout empties. Once there is room, the next start records every item that went as removed by
// the run, and every item still there stays listed.
// The same holds for a program that opened with room and finds the disk full while it is open,
// reading, writing and closing there: no page of the log's index is one the disk may refuse.
struct JournalCase {
    const char* name;
    int items;
    // Free room left when the program starts.
    int64_t leftFree;
    // The disk fills to its last block once this many items are done (0: never), so that the
    // next line is refused before the next batch of rows.
    int fillAt = 0;
    // The program opened while the disk still had room, and stays open as it fills.
    bool openedWithRoom = false;
    // The database and the journals are written in place, as the program has them where it
    // can; otherwise they are copied, as where it cannot (files made before their folder was
    // marked, the journals' folder taken back to copying writes).
    bool inPlace = false;
};

// Names the case in the test's name, which must not change from the build to the run.
void PrintTo(const JournalCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case on a disk of its own: together they outlast a test's time on a loaded machine.
class JournalTheDiskRefuses : public CleanupServiceTest, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(JournalTheDiskRefuses, EveryRemovalIsRecordedOrNothingIsTouched) {
    const JournalCase& c = GetParam();
    SCOPED_TRACE(c.name);
    test::TempDir here("cow-journal");
    ::chmod(here.path().c_str(), 0755);
    test::MountedBtrfs disk(here / "disk.img", here / "data");
    KESTROVA_REQUIRE_MOUNT(disk);
    DataHome dataHome(here / "data");
    ScanSession session(Module::cleanup, std::nullopt, true);
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    const auto findings =
        tickedCacheFiles(here / "data/Caches", c.items, std::string(100, 'c'), session, group);
    for (const auto& entry : fs::recursive_directory_iterator(here / "data"))
        ASSERT_EQ(::lchown(entry.path().c_str(), test::nobody, test::nobody), 0);
    ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
    const fs::path filler = here / "data/filler";
    const fs::path lastBlock = here / "data/last-block";
    test::asNobody([&] {
        if (!c.inPlace) {
            fs::create_directories(AppDatabase::folder());
            for (const char* made : {AppDatabase::fileName, "kestrova.sqlite-wal", DiskReserve::fileName})
                std::ofstream(AppDatabase::folder() / made);
        }
        auto db = AppDatabase::onDisk();
        RunRecovery::afterCrash(*db);
        const fs::path journals = AppDatabase::folder() / RunJournal::folderName;
        EXPECT_TRUE(writesInPlaceBelow(journals));
        if (!c.inPlace) {
            ASSERT_TRUE(writesInPlaceBelow(journals, false));
        }
        storeScan(*db, session, group, findings);
        if (!c.openedWithRoom)
            db.reset();
        // Made while there is room: the disk the run leaves may have none for a new file.
        std::ofstream{lastBlock};
        disk.fillLeaving(filler, c.leftFree);
        // Otherwise the program starts on the nearly full disk (its database opens alone) and
        // cleans.
        if (!db)
            db = AppDatabase::onDisk();
        RunRecovery::afterCrash(*db);
        // Taken back while there was room, the full disk keeps it so.
        ASSERT_EQ(writesInPlaceBelow(journals), c.inPlace);
        std::optional<std::string> failure;
        try {
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           if (event.done == c.fillAt)
                               disk.fill(lastBlock);
                       });
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const bool refused = failure == std::string(DiskReserve::fullText);
        // Written in place, the journal holds: the run removes every item and does not fail; what
        // its end could not store waits in the journal.
        const auto left = std::count_if(findings.begin(), findings.end(),
                                        [](const Finding& f) { return fs::exists(f.path); });
        if (c.inPlace || !refused) {
            EXPECT_FALSE(failure) << *failure;
            EXPECT_EQ(left, 0) << failure.value_or("");
        } else {
            EXPECT_EQ(left, c.items);
        }
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
            EXPECT_FALSE(fs::exists(fs::path(runtime) / AppDatabase::folderName / RunJournal::folderName));
        }
        // The screens still read what the database holds.
        EXPECT_EQ(db->read([](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM scan_session");
        }),
                  1);
        std::fflush(stdout);
    });

    // The next start, with room.
    fs::remove(filler);
    fs::remove(lastBlock);
    ::sync();
    test::asNobody([&] {
        auto db = AppDatabase::onDisk();
        RunRecovery::afterCrash(*db);
        std::map<std::string, std::vector<CleanupLog>> rowsOf;
        for (auto& row : db->read([](Connection& connection) { return connection.fetchAll<CleanupLog>(); }))
            rowsOf[row.path].push_back(std::move(row));
        int64_t gone = 0;
        for (const auto& finding : findings) {
            const auto& rows = rowsOf[finding.path];
            const bool listed = db->read(
                [&](Connection& connection) { return connection.fetchOne<Finding>(finding.id).has_value(); });
            if (fs::exists(finding.path)) {
                EXPECT_TRUE(listed) << finding.path;
                EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](auto& row) { return row.ok; }))
                    << finding.path;
                continue;
            }
            ++gone;
            EXPECT_FALSE(listed) << finding.path;
            ASSERT_EQ(rows.size(), 1u) << finding.path << " went with no row, or more than one";
            EXPECT_TRUE(rows[0].ok) << finding.path << ": " << rows[0].error.value_or("");
        }
        EXPECT_TRUE(gone > 0 || !c.inPlace);
        EXPECT_EQ(db->read([](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run");
        }),
                  gone);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
        // With room again, the reserve the next full disk needs is held once more.
        struct stat reserve {};
        EXPECT_EQ(::stat((AppDatabase::folder() / DiskReserve::fileName).c_str(), &reserve), 0);
        EXPECT_GE(reserve.st_blocks * 512, DiskReserve::bytes);
        std::fflush(stdout);
    });
}

INSTANTIATE_TEST_SUITE_P(
    CleanupServiceTest, JournalTheDiskRefuses,
    ::testing::Values(JournalCase{"3,000 files, 216 KB free", 3000, 216 * 1024},
                      JournalCase{"filled to the last block during the run", 3000, 216 * 1024, 100},
                      JournalCase{"opened with room, then 216 KB free", 3000, 216 * 1024, 0, true},
                      JournalCase{"opened with room, then filled to the last block during the run", 3000,
                                  216 * 1024, 100, true},
                      JournalCase{"written in place, filled to the last block during the run", 3000,
                                  216 * 1024, 100, false, true}));

// A delete run of many small files on a btrfs disk full to its last block, as an ordinary user, the
// database on the same disk: files this small live inside btrfs's metadata, so removing them gives
// the database and the journal no room for data. The run finishes in one go with every item
// recorded, whether the disk was full before the run or another program filled it during the run;
// the next start finds nothing to set right. A journal that kept every line needed room the disk
// had not, and stopped the run telling the user to free space; a reserve kept while btrfs had no
// room let every write wait for a commit of the disk (an item every few seconds).
TEST_F(CleanupServiceTest, ADeleteRunOfSmallFilesOnAFullBtrfsDiskFinishesWithEveryItemRecorded) {
    constexpr int items = 12000;
    struct Case {
        const char* name;
        // The disk fills to its last block once this many items are done; before the run when 0.
        int fillAt;
        // The program is killed once this many items are done (0: never), long after its journal
        // was first written over; the next start, the disk still full, sets the run right and a
        // second run removes the rest.
        int killAt = 0;
    };
    for (const Case& c : {Case{"full before the run", 0}, Case{"filled during the run", 100},
                          Case{"full before the run, killed in it", 0, 5321}}) {
        SCOPED_TRACE(c.name);
        test::TempDir here("full-btrfs");
        ::chmod(here.path().c_str(), 0755);
        test::MountedBtrfs disk(here / "disk.img", here / "data", 300, test::MountedBtrfs::Separate{});
        KESTROVA_REQUIRE_MOUNT(disk);
        ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        test::asNobody([&] {
            DataHome dataHome(here / "data");
            ScanSession session(Module::cleanup, std::nullopt, true);
            FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
            const fs::path folder = here / "data/Caches";
            const auto findings = tickedCacheFiles(folder, items, std::string(100, 'c'), session, group);
            auto db = AppDatabase::onDisk();
            storeScan(*db, session, group, findings);
            db.reset();
            db = AppDatabase::onDisk();
            const fs::path filler = here / "data/filler";
            if (c.fillAt == 0)
                disk.fill(filler);
            auto count = [&](const char* sql) {
                return db->read([&](Connection& connection) { return connection.scalar<int64_t>(sql); });
            };
            if (c.killAt > 0) {
                db.reset();
                const pid_t child = ::fork();
                if (child == 0) {
                    auto own = AppDatabase::onDisk();
                    CleanupService(own, nullptr)
                        .clean({}, session, std::vector{FindingCategory::systemJunk},
                               CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                                   if (event.done == c.killAt)
                                       ::kill(::getpid(), SIGKILL);
                               });
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";
                db = AppDatabase::onDisk();
                const auto recovered = RunRecovery::afterCrash(*db);
                ASSERT_EQ(recovered.interrupted.size(), 1u)
                    << (recovered.failures.empty() ? "" : recovered.failures.front());
                // Every file that went has its one row, every one still there its finding.
                int64_t gone = 0;
                for (const auto& finding : findings) {
                    const auto rows = db->read([&](Connection& connection) {
                        return connection.fetchAll<CleanupLog>("WHERE path = ?", finding.path);
                    });
                    const bool listed = db->read([&](Connection& connection) {
                        return connection.fetchOne<Finding>(finding.id).has_value();
                    });
                    if (fs::exists(finding.path)) {
                        EXPECT_TRUE(listed && rows.empty()) << finding.path;
                        continue;
                    }
                    ++gone;
                    EXPECT_FALSE(listed) << finding.path;
                    ASSERT_EQ(rows.size(), 1u) << finding.path;
                    EXPECT_TRUE(rows[0].ok) << finding.path;
                }
                EXPECT_GE(gone, c.killAt);
                EXPECT_EQ(count("SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), gone);
                EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
            }
            CleanupRun run;
            ASSERT_NO_THROW(run =
                                CleanupService(db, nullptr)
                                    .clean({}, session, std::vector{FindingCategory::systemJunk},
                                           CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                                               if (event.done == c.fillAt)
                                                   disk.fill(filler);
                                           }));
            EXPECT_EQ(run.status, CleanupRun::Status::done);
            if (c.killAt == 0) {
                EXPECT_EQ(run.itemsRemoved, items);
            }
            EXPECT_TRUE(fs::is_empty(folder));
            // Rows the disk took too slowly for the run's end to wait for wait in its journal and
            // are stored alongside, as the window does.
            if (!RunJournal::in(AppDatabase::folder()).empty()) {
                EXPECT_TRUE(RunRecovery::afterCrash(*db).failures.empty());
            }
            EXPECT_EQ(count("SELECT COUNT(*) FROM finding"), 0);
            EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_log WHERE ok = 1 AND action = 'deleted'"), items);
            EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_log"), items);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
            db.reset();
            // The reserve the run gave its writes is held again, but for what its rows took, for the
            // next run on the full disk.
            struct stat reserve {};
            EXPECT_EQ(::stat((AppDatabase::folder() / DiskReserve::fileName).c_str(), &reserve), 0);
            EXPECT_GE(reserve.st_blocks * 512, RunJournal::chunkBytes);
            std::printf("reserve held after the run: %lld bytes\n",
                        static_cast<long long>(reserve.st_blocks) * 512);

            // The next start, on the disk still full.
            db = AppDatabase::onDisk();
            EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
            EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_log"), items);
            EXPECT_EQ(count("SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), items);
            std::fflush(stdout);
        });
    }
}

// A cleaner is run when the disk is full: a delete run of many small files, its database on the
// same disk with under 1 MB free, must free more than its rows and their write-ahead log take, and
// finish. The log is started again behind the rows as the run goes, so it stays the size of a batch
// of them, with room to spare as on a nearly full disk. What the run freed holds the reserve again,
// so the next start opens and sets right a run left behind even once the disk has filled up to the
// last block.
// An ordinary user has no use of the blocks ext4 keeps for root (5 % of this disk, more than the
// run's log ever needs): the user's case runs as that user on a disk that keeps them, so that the
// room it sees is all it has. Root's cases run on a disk that keeps none, where root has no more.
// The bound is on what a run adds to the log it starts with.
// Empty files free no blocks when they go: their run has only the room it started with, which its
// journal takes, so its log must keep being copied back although it is larger than what is free
// (the copy needs room only for what the database file grows by).
TEST_F(CleanupServiceTest, ADeleteRunOfSmallFilesOnANearlyFullDiskFinishesAndTheNextStartNeedsNoRoom) {
    // A batch of rows writes a few megabytes of log pages; a log never started again grows by that
    // much for every batch.
    constexpr uintmax_t logBound = 8 * 1024 * 1024;
    struct Case {
        const char* name;
        bool asNobody;
        bool nearlyFull;
        int items;
        int megabytes;
        std::vector<std::string> mkfs;
        // The program starts on the nearly full disk, rather than finding it full while open.
        bool startedFull = false;
        std::string contents = std::string(100, 'c');
    };
    for (const Case& kind :
         {Case{"as root", false, true, 6000, 60, {"-b", "4096", "-N", "16384"}},
          Case{"as an ordinary user", true, true, 20000, 160, {"-m", "5", "-b", "4096", "-N", "24000"}},
          Case{"as an ordinary user, started on the full disk",
               true,
               true,
               20000,
               160,
               {"-m", "5", "-b", "4096", "-N", "24000"},
               true},
          Case{"as an ordinary user, of empty files",
               true,
               true,
               8000,
               60,
               {"-m", "5", "-b", "4096", "-N", "24000"},
               true,
               ""},
          Case{"with room to spare", false, false, 6000, 160, {"-b", "4096", "-N", "16384"}}}) {
        SCOPED_TRACE(kind.name);
        const int items = kind.items;
        test::TempDir here("nearly-full");
        ::chmod(here.path().c_str(), 0755);
        test::MountedExt4 disk(here / "disk.img", here / "data", kind.megabytes, kind.mkfs);
        KESTROVA_REQUIRE_MOUNT(disk);
        if (kind.asNobody) {
            ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        }
        auto body = [&] {
            DataHome dataHome(here / "data");
            const fs::path folder = here / "data/Caches";
            fs::create_directories(folder);
            auto db = AppDatabase::onDisk();
            ScanSession session(Module::cleanup, std::nullopt, true);
            FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
            const std::vector<Finding> findings =
                tickedCacheFiles(folder, items, kind.contents, session, group);
            storeScan(*db, session, group, findings);
            db.reset();
            if (!kind.startedFull)
                db = AppDatabase::onDisk();
            const fs::path filler = here / "data/filler";
            if (kind.nearlyFull) {
                disk.fill(filler);
                fs::resize_file(filler, fs::file_size(filler) - 800 * 1024);
                struct statvfs space {};
                ASSERT_EQ(::statvfs((here / "data").c_str(), &space), 0);
                ASSERT_LT(static_cast<int64_t>(space.f_bavail * space.f_frsize), 1024 * 1024);
            }
            if (kind.startedFull)
                db = AppDatabase::onDisk();

            const fs::path log = AppDatabase::folder() / (std::string(AppDatabase::fileName) + "-wal");
            // The log the run starts with is written over in place, not added to: the bound is on
            // what the run adds. Closing the database above may leave the setup's log behind.
            std::error_code noLog;
            const uintmax_t startingLog = fs::exists(log) ? fs::file_size(log, noLog) : 0;
            uintmax_t largestLog = 0;
            CleanupRun run;
            // The service holds the database, which the next start below opens again.
            ASSERT_NO_THROW(run = CleanupService(db, nullptr)
                                      .clean({}, session, std::vector{FindingCategory::systemJunk},
                                             CleanupRun::Policy::delete_, [&](const CleanProgressEvent&) {
                                                 std::error_code none;
                                                 const auto size = fs::file_size(log, none);
                                                 largestLog = std::max(largestLog, none ? 0 : size);
                                             }));
            EXPECT_EQ(run.status, CleanupRun::Status::done);
            EXPECT_EQ(run.itemsRemoved, items);
            EXPECT_LT(largestLog, startingLog + logBound);
            auto storedRun = [&](const std::string& id) {
                return *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
            };
            EXPECT_EQ(storedRun(run.id).itemsRemoved, items);
            EXPECT_TRUE(fs::is_empty(folder));
            EXPECT_EQ(
                db->read([&](Connection& c) { return c.scalar<int64_t>("SELECT COUNT(*) FROM finding"); }),
                0);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());

            // A run of a process that is gone, left "running"; then the disk fills to the last block.
            CleanupRun left(session.id, std::vector{FindingCategory::aiClutter}, CleanupRun::Action::clean,
                            CleanupRun::Policy::delete_);
            left.owner = std::nullopt;
            db->write({}, [&](Connection& c) { c.insert(left); });
            db.reset();
            disk.fill(here / "data/filler2");
            ASSERT_NO_THROW(db = AppDatabase::onDisk());
            EXPECT_EQ(RunRecovery::afterCrash(*db).interrupted, std::vector{left.id});
            EXPECT_EQ(storedRun(left.id).status, CleanupRun::Status::interrupted);
        };
        if (kind.asNobody)
            test::asNobody(body);
        else
            body();
    }
}

// A scan of many loose cache files on a nearly full disk, as an ordinary user: what it stores
// takes the room its rows need in the database and no more, the write-ahead log included, and
// closing leaves the rest of the disk to the user. Where the rows do not fit, the disk gives back
// what the scan took and the scan keeps its findings in memory. A log that took the whole scan grew past the disk and
// could not be copied back: it kept the disk's last room after the close, start after start.
// On btrfs the same holds: copied, the pages the log put back took twice their room, and a free
// room read before the writes committed let the scan write on until nothing, not even taking its
// rows out again, was left.
// A btrfs disk whose data and metadata keep chunks of their own (one of 300 MB and more) has less
// room for data than statfs says once its data chunks are full: a scan stored into room it counted
// left the user unable to save 1 MB after the close, and one refused half-way kept most of its
// rows, the database grown by them. There the scan is stored where the data chunks can take it,
// and is kept in memory before anything is kept on the disk otherwise; either way the user has the
// rest.
// Stored in one transaction, so that a refusal keeps nothing, the rows take their room twice while
// they are stored (in the log, and in the file the log is copied into) and once after.
TEST_F(CleanupServiceTest, AScanOnANearlyFullDiskTakesOnlyWhatItsRowsNeedAndLeavesTheRestAfterClose) {
    constexpr int64_t megabyte = 1024 * 1024;
    struct Case {
        const char* name;
        bool copyOnWrite;
        int64_t free; // before the scan
        bool fits;
        bool fileMadeBefore = false; // and so written by copy, where the disk copies writes
        // btrfs with data apart from metadata, on a disk this large; whether the scan fits is then
        // the disk's to say, either answer kept whole.
        int separateMegabytes = 0;
        int items = 24000;
    };
    for (const Case& c :
         {Case{"ext4, rows that fit", false, 22 * megabyte, true},
          Case{"ext4, rows that do not", false, 9 * megabyte, false},
          Case{"btrfs, rows that fit", true, 40 * megabyte, true},
          Case{"btrfs, rows that do not", true, 9 * megabyte, false},
          Case{"btrfs, a file written by copy that fits only in place", true, 22 * megabyte, false, true},
          Case{"btrfs, data apart, 30 MB free", true, 30 * megabyte, true, false, 400, 60000},
          Case{"btrfs, data apart, 22 MB free", true, 22 * megabyte, true, false, 400, 60000}}) {
        SCOPED_TRACE(c.name);
        test::TempDir here("scan-nearly-full");
        ::chmod(here.path().c_str(), 0755);
        std::optional<test::MountedExt4> ext4;
        std::optional<test::MountedBtrfs> btrfs;
        if (c.separateMegabytes > 0)
            btrfs.emplace(here / "disk.img", here / "data", c.separateMegabytes,
                          test::MountedBtrfs::Separate{});
        else if (c.copyOnWrite)
            btrfs.emplace(here / "disk.img", here / "data", 192);
        else
            ext4.emplace(here / "disk.img", here / "data", 192,
                         std::vector<std::string>{"-m", "5", "-b", "4096", "-N", "32000"});
        const test::MountedImage& disk =
            c.copyOnWrite ? static_cast<const test::MountedImage&>(*btrfs) : *ext4;
        KESTROVA_REQUIRE_MOUNT(disk);
        ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        test::asNobody([&] {
            DataHome dataHome(here / "data");
            const fs::path home = here / "data/home";
            fs::create_directories(home / ".cache");
            for (int i = 0; i < c.items; ++i)
                std::ofstream(home / ".cache" / ("loose-" + std::to_string(i) + ".cache")) << 'c';
            if (c.fileMadeBefore) {
                fs::create_directories(AppDatabase::folder());
                std::ofstream(AppDatabase::folder() / AppDatabase::fileName);
            }
            auto db = AppDatabase::onDisk();
            const fs::path file = AppDatabase::folder() / AppDatabase::fileName;
            const fs::path filler = here / "data/filler";
            disk.fillLeaving(filler, c.free);
            auto freeRoom = [&] {
                struct statvfs space {};
                EXPECT_EQ(::statvfs((here / "data").c_str(), &space), 0);
                return static_cast<int64_t>(space.f_bavail * space.f_frsize);
            };
            const int64_t before = freeRoom();
            const auto fileBefore = static_cast<int64_t>(fs::file_size(file));

            ScanSession session(Module::cleanup, std::nullopt, true);
            db->write({}, [&](Connection& connection) { connection.insert(session); });
            std::string said = "done";
            try {
                CleanupScanner(db).scan({}, session,
                                        std::vector<SafetyRules::JunkRoot>{SafetyRules::JunkRoot::userCaches},
                                        false, home.string(), std::vector<JunkSource>{}, {}, {});
            } catch (const std::exception& error) {
                said = db->isDiskFull(error) ? DiskReserve::fullScanText : error.what();
            }
            const auto stored = db->read([&](Connection& connection) {
                return connection.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE session_id = ?",
                                                  session.id);
            });
            // Whether the disk took the rows; the scan has its findings either way.
            const bool onDisk = !db->scansInMemory();
            const bool fits = c.separateMegabytes > 0 ? onDisk : c.fits;
            EXPECT_EQ(said, "done");
            EXPECT_EQ(onDisk, fits);
            EXPECT_EQ(stored, c.items);
            std::printf("%s: %s, %lld findings, %s\n", c.name, said.c_str(),
                        static_cast<long long>(stored.value_or(0)), onDisk ? "stored" : "in memory");
            db.reset();

            const int64_t growth = static_cast<int64_t>(fs::file_size(file)) - fileBefore;
            const int64_t after = freeRoom();
            // A few of the database's pages besides, for what the file system keeps of them.
            constexpr int64_t slack = 4 * 65536;
            EXPECT_GE(after, before - growth - slack) << "grew by " << growth;
            if (!fits) {
                EXPECT_GE(after, before - slack) << "grew by " << growth;
            }
            const fs::path saved = here / "data/saved.bin";
            {
                std::ofstream out(saved, std::ios::binary);
                const std::string bytes(megabyte, 's');
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                out.flush();
                EXPECT_TRUE(out.good()) << "the user could not save a file of 1 MB after the program closed";
            }
            fs::remove(saved);
            std::fflush(stdout);
        });
    }
}

// A scan of 60,000 loose cache files (kept inside btrfs's metadata, as small files are) on a btrfs
// disk of data and metadata chunks apart, nearly full, as an ordinary user. A scan stored into the
// room statfs counted took new data chunks from the room metadata grows into: after the close the
// user could make no folder nor save 1 MB. One refused after most of its rows kept them, the
// database grown by them. At any free room the scan is either stored leaving the user a folder and
// 1 MB, or kept in memory keeping nothing on the disk, the database file, its log and the disk's
// room as they were; so too where another program fills the disk while the scan stores its rows. Which of the two it
// is near the edge depends on when btrfs gives back the room it set aside for writes in flight (a
// loaded machine commits later): each case judges what holds either way.
TEST_F(CleanupServiceTest, AScanOnANearlyFullBtrfsDiskLeavesTheUserRoomOrKeepsNothing) {
    constexpr int64_t megabyte = 1024 * 1024;
    constexpr int items = 60000;
    struct Case {
        const char* name;
        int64_t free; // before the scan, as df says
        // Rows stored when another program fills the disk to its last block; none when it does not.
        size_t filledAfter = 0;
        // Whether the scan must be stored: with plenty of room it is, elsewhere it may be refused.
        bool stored = false;
    };
    // At 130 MB free the scan was refused after 59,000 rows and kept them.
    for (const Case& c : {Case{"14 MB free", 14 * megabyte}, Case{"45 MB free", 45 * megabyte},
                          Case{"70 MB free", 70 * megabyte}, Case{"130 MB free", 130 * megabyte},
                          Case{"plenty free", 250 * megabyte, 0, true},
                          Case{"filled by another program while stored", 150 * megabyte, 20000}}) {
        SCOPED_TRACE(c.name);
        test::TempDir here("scan-nearly-full-btrfs");
        ::chmod(here.path().c_str(), 0755);
        test::MountedBtrfs disk(here / "disk.img", here / "data", 400, test::MountedBtrfs::Separate{});
        KESTROVA_REQUIRE_MOUNT(disk);
        ASSERT_EQ(::chown((here / "data").c_str(), test::nobody, test::nobody), 0);
        test::asNobody([&] {
            DataHome dataHome(here / "data");
            const fs::path home = here / "data/home";
            fs::create_directories(home / ".cache");
            for (int i = 0; i < items; ++i)
                std::ofstream(home / ".cache" / ("loose-" + std::to_string(i) + ".cache")) << 'c';
            auto db = AppDatabase::onDisk();
            const fs::path file = AppDatabase::folder() / AppDatabase::fileName;
            const fs::path log = file.string() + "-wal";
            disk.fillLeaving(here / "data/filler", c.free);
            // What the disk holds unused, in its chunks or in none: df counts a metadata chunk btrfs
            // takes meanwhile (for the user's small files) as room gone.
            auto freeRoom = [&] {
                ::sync();
                UniqueFd fd(::open((here / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const auto space = CopyOnWrite::space(fd.get());
                EXPECT_TRUE(space);
                return space ? space->dataFree * space->dataCopies + space->metadataFree * space->metadataCopies +
                                   space->unallocated
                             : 0;
            };
            ScanSession session(Module::cleanup, std::nullopt, true);
            db->write({}, [&](Connection& connection) { connection.insert(session); });
            const int64_t before = freeRoom();
            // As the file will be once its log is copied into it.
            const int64_t fileBefore = db->read([](Connection& connection) {
                return connection.scalar<int64_t>("PRAGMA page_count").value_or(0) *
                       connection.scalar<int64_t>("PRAGMA page_size").value_or(0);
            });
            const fs::path other = here / "data/other";
            std::string said = "done";
            try {
                if (c.filledAfter == 0) {
                    CleanupScanner(db).scan({}, session,
                                            std::vector<SafetyRules::JunkRoot>{SafetyRules::JunkRoot::userCaches},
                                            false, home.string(), std::vector<JunkSource>{}, {}, {});
                } else {
                    // The rows the scan stores, the other program writing once the first are in.
                    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files",
                                       (home / ".cache").string(), 0);
                    db->writeInBatches({}, items, CleanupScanner::storeBatchRows,
                                       [&](Connection& connection, size_t begin, size_t end) {
                                           if (begin == 0)
                                               connection.insert(group);
                                           // Once more after the first: what btrfs set aside for
                                           // the writes in flight comes back when they land.
                                           if (begin == c.filledAfter)
                                               for (int time = 0; time < 2; ++time)
                                                   disk.fill(other);
                                           for (size_t i = begin; i < end; ++i) {
                                               const fs::path path =
                                                   home / ".cache" / ("loose-" + std::to_string(i) + ".cache");
                                               connection.insert(Finding(
                                                   session.id, group.id, FindingCategory::systemJunk,
                                                   path.string(), path.filename().string(), "file", 4096,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   true, Finding::SelectionReason::smart, false));
                                           }
                                       });
                }
            } catch (const std::exception& error) {
                said = db->isDiskFull(error) ? DiskReserve::fullScanText : error.what();
            }
            const auto kept = db->read([&](Connection& connection) {
                return connection.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE session_id = ?",
                                                  session.id);
            });
            std::printf("%s: %s, %lld findings stored\n", c.name, said.c_str(),
                        static_cast<long long>(kept.value_or(0)));
            const bool stored = !db->scansInMemory();
            EXPECT_EQ(said, "done");
            if (c.stored) {
                EXPECT_TRUE(stored);
            }
            EXPECT_EQ(kept, items);
            db.reset();

            const auto fileAfter = static_cast<int64_t>(fs::file_size(file));
            EXPECT_TRUE(fs::exists(log)) << "the database's log file is gone";
            // What the other program took is its own, and it gives it back.
            const int64_t taken = fs::exists(other) ? static_cast<int64_t>(fs::file_size(other)) : 0;
            fs::remove(other);
            const int64_t after = freeRoom();
            // A few of the database's pages besides, for what the file system keeps of them.
            constexpr int64_t slack = 4 * 65536;
            std::printf("the other program took %lld MB\n", static_cast<long long>(taken / megabyte));
            if (!stored) {
                EXPECT_EQ(fileAfter, fileBefore) << "the database grew for a scan it did not keep";
                EXPECT_GE(after, before - slack) << "the refused scan kept " << before - after << " bytes of "
                                                 << "the disk, the other program " << taken;
            }
            std::printf("free %lld MB before, %lld MB after; database %lld MB before, %lld MB after\n",
                        static_cast<long long>(before / megabyte), static_cast<long long>(after / megabyte),
                        static_cast<long long>(fileBefore / megabyte), static_cast<long long>(fileAfter / megabyte));
            // What the user does next.
            const fs::path folder = here / "data/made";
            std::error_code made;
            EXPECT_TRUE(fs::create_directory(folder, made)) << "the user could not make a folder: " << made.message();
            UniqueFd saved(::open((folder / "saved.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            EXPECT_TRUE(saved) << "the user could not make a file: " << std::strerror(errno);
            if (saved) {
                const std::string bytes(megabyte, 's');
                const bool written = ::write(saved.get(), bytes.data(), bytes.size()) ==
                                         static_cast<ssize_t>(bytes.size()) &&
                                     ::fsync(saved.get()) == 0;
                EXPECT_TRUE(written) << "the user could not save 1 MB after the program closed: "
                                     << std::strerror(errno);
            }
            std::fflush(stdout);
        });
    }
}

// The database alone refuses the run's rows for a full disk (its journal still has room taken): the
// rows wait in the journal and the run goes on to its last item. It ends done, its rows stored at
// its end where the disk has room by then; where even its end finds none, it ends done all the
// same (it did all it was asked, and the disk is another program's to free), its record waiting in
// the journal and its row saying how it ended, for the next start to store the rest.
TEST_F(CleanupServiceTest, RowsRefusedForAFullDiskWaitInTheJournalWhileTheRunGoesOn) {
    constexpr int items = 60;
    struct Case {
        const char* what;
        int refusedAfter;
        // The user frees room before the run ends.
        bool roomAtTheEnd;
        // The run's error, or its end status when it returns.
        std::string said;
    };
    for (const auto& c :
         {Case{"in the middle, with none at the end", 10, false, "done"},
          Case{"in the middle, with room at the end", 10, true, "done"},
          Case{"after the last item, with none at the end", items - 1, false, "done"}}) {
        SCOPED_TRACE(c.what);
        test::TempDir here("rows-refused");
        test::MountedExt4 disk(here / "disk.img", here / "data", 24);
        KESTROVA_REQUIRE_MOUNT(disk);
        DataHome dataHome(here / "data");
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        std::vector<Finding> findings;
        for (int i = 0; i < items; ++i) {
            // Each a different size, so the run takes them in this order.
            const fs::path file = here.write("Caches/" + std::to_string(i) + ".bin", "c");
            findings.emplace_back(session.id, group.id, FindingCategory::systemJunk, file.string(),
                                  file.filename().string(), std::nullopt, 100000 - i, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, true,
                                  Finding::SelectionReason::manual, false);
        }
        db->write({}, [&](Connection& connection) {
            connection.insert(session);
            connection.insert(group);
            for (const auto& finding : findings)
                connection.insert(finding);
        });
        fs::remove(AppDatabase::folder() / DiskReserve::fileName);

        // The write-ahead log gives back the room it held and the disk fills, so the next batch of
        // rows (due once a second) finds none.
        auto fill = [&] {
            sqlite3* own = nullptr;
            ASSERT_EQ(sqlite3_open((AppDatabase::folder() / AppDatabase::fileName).c_str(), &own), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(own, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(own);
            ASSERT_EQ(fs::file_size(AppDatabase::folder() / (std::string(AppDatabase::fileName) + "-wal")),
                      0u);
            disk.fill(here / "data/filler");
            std::this_thread::sleep_for(CleanupService::batchInterval + std::chrono::milliseconds(100));
        };
        CleanupService service(db, nullptr);
        std::string said;
        try {
            said = rawValue(service
                                .clean({}, session, std::vector{FindingCategory::systemJunk},
                                       CleanupRun::Policy::delete_,
                                       [&](const CleanProgressEvent& event) {
                                           if (event.done == c.refusedAfter)
                                               fill();
                                           if (event.done == items && c.roomAtTheEnd)
                                               fs::remove(here / "data/filler");
                                       })
                                .status);
        } catch (const RunFailed& error) {
            said = error.what();
        }
        EXPECT_EQ(said, c.said);
        for (int i = 0; i < items; ++i)
            EXPECT_FALSE(fs::exists(findings[i].path)) << findings[i].path;
        // Its row says how it ended, whatever of its record waits.
        EXPECT_EQ(db->read([](Connection& connection) {
            return connection.scalar<std::string>("SELECT status FROM cleanup_run");
        }),
                  std::optional<std::string>(c.said));
        // What the run stored of itself says the same; the next start with room stores what waited.
        fs::remove(here / "data/filler");
        RunRecovery::afterCrash(*db);
        EXPECT_EQ(db->read([](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE ok = 1");
        }),
                  items);
        const auto runs = db->read([](Connection& connection) { return connection.fetchAll<CleanupRun>(); });
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].status, CleanupRun::Status::done);
    }
}

// On a nearly full disk that another program keeps full, a batch of rows may take a minute, each
// page waiting for the disk to look for room, refused or not. The run's end does not wait for it
// past its time: the batch goes on alone, the run returns, and its rows and those after it wait in
// the journal. Once the batch lands, setting the run right records each item once. Here the batch
// is held by another write that keeps the database busy until the run has returned (twenty
// seconds at most, so that a run that waits is seen to), on ext4 and btrfs disks full to the
// user's last block, as an ordinary user.
TEST_F(CleanupServiceTest, ARunsEndOnANearlyFullDiskLeavesASlowBatchGoingAndEachItemIsRecordedOnce) {
    constexpr int items = 600;
    for (const auto kind : {test::Disk::Kind::ext4, test::Disk::Kind::btrfs}) {
        const bool btrfs = kind == test::Disk::Kind::btrfs;
        SCOPED_TRACE(btrfs ? "btrfs" : "ext4");
        test::Disk disk("slow-batch", btrfs ? 300 : 64, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const auto& here = disk.here;
        test::asNobody([&] {
            DataHome dataHome(here / "data");
            ScanSession session(Module::cleanup, std::nullopt, true);
            FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
            const auto findings = tickedCacheFiles(here / "data/Caches", items, "c", session, group);
            auto db = AppDatabase::onDisk();
            storeScan(*db, session, group, findings);
            const fs::path filler = here / "data/filler";
            disk.disk.fill(filler);
            ASSERT_FALSE(db->roomToSpare());

            std::mutex mutex;
            std::condition_variable changed;
            bool holding = false;
            bool release = false;
            std::optional<std::thread> holder;
            auto hold = [&] {
                holder.emplace([&] {
                    db->write({}, [&](Connection&) {
                        std::unique_lock lock(mutex);
                        holding = true;
                        changed.notify_all();
                        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
                        holding = false;
                    });
                });
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return holding; });
            };
            CleanupService service(db, nullptr);
            const auto run = service.clean({}, session, std::vector{FindingCategory::systemJunk},
                                           CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                                               if (event.done == 1)
                                                   hold();
                                           });
            bool returnedWhileHeld = false;
            {
                std::lock_guard lock(mutex);
                returnedWhileHeld = holding;
                release = true;
            }
            changed.notify_all();
            holder->join();
            EXPECT_TRUE(returnedWhileHeld) << "the run waited for its batch";
            EXPECT_EQ(run.status, CleanupRun::Status::done);
            EXPECT_EQ(run.itemsRemoved, items);
            for (const auto& finding : findings)
                EXPECT_FALSE(fs::exists(finding.path)) << finding.path;

            // Setting the run right waits for the batch left going (stored, or refused by the full
            // disk and left in the journal), then stores the rest once there is room.
            fs::remove(filler);
            const auto result = RunRecovery::afterCrash(*db);
            EXPECT_TRUE(result.failures.empty()) << result.failures.front();
            const auto rows = db->read([](Connection& connection) { return connection.fetchAll<CleanupLog>(); });
            std::map<std::string, int> perPath;
            for (const auto& row : rows) {
                EXPECT_TRUE(row.ok) << row.path;
                ++perPath[row.path];
            }
            EXPECT_EQ(perPath.size(), static_cast<size_t>(items));
            for (const auto& [path, count] : perPath)
                EXPECT_EQ(count, 1) << path;
            const auto runs = db->read([](Connection& connection) { return connection.fetchAll<CleanupRun>(); });
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].status, CleanupRun::Status::done);
            EXPECT_EQ(runs[0].itemsRemoved, items);
            EXPECT_EQ(db->read([](Connection& connection) {
                return connection.scalar<int64_t>("SELECT COUNT(*) FROM finding");
            }),
                      0);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
        });
    }
}

} // namespace
} // namespace kestrova
