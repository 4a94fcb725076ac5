#include "removal/RunJournal.h"
#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/ScanSession.h"
#include "support/FullDisk.h"
#include "support/MountedBtrfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A run's journal beside its database, on a btrfs disk of its own.
struct JournalOnBtrfs {
    test::TempDir here{"journal"};
    test::MountedBtrfs disk{here / "disk.img", here / "data"};
    std::shared_ptr<AppDatabase> db;
    CleanupRun run;
    RunJournal journal;
    // Once the disk is known to be mounted.
    void begin() {
        ::setenv("XDG_DATA_HOME", (here / "data").c_str(), 1);
        db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        run = CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                         CleanupRun::Policy::delete_);
        journal = RunJournal::begin(*db, run);
    }
};

// Where each write of the journal waits for the disk, several items are named in one write and
// the rows of those already touched wait for the next. A batch of rows stored in between lets the
// journal write over what the database holds (on btrfs): never over the line of an item named and
// not touched yet, which a kill after its removal would otherwise leave with no trace of the run.
TEST(RunJournalTest, ABatchStoredBeforeTheItemsNamedWithItAreTouchedKeepsTheirLines) {
    JournalOnBtrfs on;
    KESTROVA_REQUIRE_MOUNT(on.disk);
    const auto slowBefore = RunJournal::slowWrite;
    RunJournal::slowWrite = {};
    on.begin();
    auto& journal = on.journal;
    const auto& run = on.run;
    ASSERT_TRUE(journal.active());
    ASSERT_TRUE(journal.makeRoom(4, 64));
    auto row = [&](const std::string& id) {
        return CleanupLog(run.id, id, "/cache/" + id, CleanupLog::deleted, 100, true, std::nullopt);
    };

    ASSERT_TRUE(journal.taking(std::vector<std::string>{"a", "b", "c"}));
    // The batch taken now holds no row of them; it lands before any of them is touched.
    journal.stored(journal.mark());
    journal.logged(row("a"));
    journal.logged(row("b"));
    ASSERT_TRUE(journal.taking(std::string("d")));

    const auto files = RunJournal::in(AppDatabase::folder());
    ASSERT_EQ(files.size(), 1u);
    const auto contents = RunJournal::read(files.front());
    RunJournal::slowWrite = slowBefore;
    ASSERT_TRUE(contents);
    for (const char* id : {"c", "d"})
        EXPECT_TRUE(contents->taken.contains(id)) << id << " was named and its line is gone";
    std::vector<std::string> rows;
    for (const auto& written : contents->rows)
        rows.push_back(*written.findingId);
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
    journal.remove();
}

// The start gives back what a killed run's journal holds beyond its lines, for its rows to find
// room on a full disk: the room taken ahead, and the lines written over once stored. Whatever it
// cuts, the journal reads the same after.
TEST(RunJournalTest, TrimmedItReadsAsBeforeAndHoldsLess) {
    struct Case {
        const char* name;
        // A batch is stored after this many rows, and the journal writes over them (0: never).
        int storedAfter;
        int rows;
    };
    for (const Case& c : {Case{"room taken ahead", 0, 40}, Case{"lines written over", 300, 310}}) {
        SCOPED_TRACE(c.name);
        JournalOnBtrfs on;
        KESTROVA_REQUIRE_MOUNT(on.disk);
        on.begin();
        auto& journal = on.journal;
        const auto& run = on.run;
        ASSERT_TRUE(journal.active());
        for (int i = 0; i < c.rows; ++i) {
            const std::string id = "finding-" + std::to_string(i);
            ASSERT_TRUE(journal.makeRoom(1, 64));
            ASSERT_TRUE(journal.taking(id));
            journal.logged(CleanupLog(run.id, id, "/cache/" + id + std::string(200, 'p'), CleanupLog::deleted,
                                      100, true, std::nullopt));
            if (i + 1 == c.storedAfter)
                journal.stored(journal.mark());
        }
        const auto files = RunJournal::in(AppDatabase::folder());
        ASSERT_EQ(files.size(), 1u);
        const auto before = RunJournal::read(files.front());
        ASSERT_TRUE(before);
        struct stat held {};
        ASSERT_EQ(::stat(files.front().c_str(), &held), 0);

        EXPECT_TRUE(RunJournal::trim(files.front()));
        struct stat trimmed {};
        ASSERT_EQ(::stat(files.front().c_str(), &trimmed), 0);
        EXPECT_LT(trimmed.st_blocks, held.st_blocks);
        const auto after = RunJournal::read(files.front());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->runId, before->runId);
        EXPECT_EQ(after->taken, before->taken);
        std::vector<std::string> rowsBefore, rowsAfter;
        for (const auto& row : before->rows)
            rowsBefore.push_back(row.id);
        for (const auto& row : after->rows)
            rowsAfter.push_back(row.id);
        EXPECT_EQ(rowsAfter, rowsBefore);
        EXPECT_EQ(static_cast<int>(rowsAfter.size()), c.rows - c.storedAfter);
        journal.remove();
    }
}

// An item of the run's plan costs the journal a few bytes: its finding's row number when taken, and
// that number again once it went whole. What the plan cannot say (an item outside it, a failure
// and why, a size other than the one measured) is written out, and everything reads back as it was
// said.
TEST(RunJournalTest, ItemsOfThePlanAreMarkedInAFewBytesAndReadBackAsSaid) {
    JournalOnBtrfs on;
    KESTROVA_REQUIRE_MOUNT(on.disk);
    ::setenv("XDG_DATA_HOME", (on.here / "data").c_str(), 1);
    on.db = AppDatabase::onDisk();
    // Its journal's lines alone: trimmed, it holds no more than it reads.
    auto linesOf = [&](RunJournal& journal, const CleanupRun& run) {
        const auto file = AppDatabase::folder() / RunJournal::folderName / (run.id + RunJournal::suffix);
        EXPECT_TRUE(journal.taking(std::vector<std::string>{}));
        RunJournal::trim(file);
        return static_cast<int64_t>(fs::file_size(file));
    };
    ScanSession session(Module::cleanup, std::nullopt, true);
    auto runOf = [&] {
        return CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                          CleanupRun::Policy::delete_);
    };

    constexpr int planned = 1000;
    RunJournal::Plan plan;
    for (int i = 0; i < planned; ++i)
        plan.emplace("finding-" + std::to_string(i), RunJournal::Planned{100000 + i, 4096});
    auto run = runOf();
    auto journal = RunJournal::begin(*on.db, run, plan);
    auto empty = runOf();
    auto none = RunJournal::begin(*on.db, empty, plan);
    for (int i = 0; i < planned; ++i) {
        const std::string id = "finding-" + std::to_string(i);
        ASSERT_TRUE(journal.taking(id));
        journal.logged(CleanupLog(run.id, id, "/cache/" + id + std::string(80, 'p'), CleanupLog::deleted,
                                  4096, true, std::nullopt));
    }
    EXPECT_LE(linesOf(journal, run) - linesOf(none, empty), planned * RunJournal::plannedItemBytes);
    journal.remove();
    none.remove();

    auto said = runOf();
    journal = RunJournal::begin(*on.db, said, plan);
    ASSERT_TRUE(journal.taking(std::vector<std::string>{"finding-1", "finding-2", "finding-3", "outside"}));
    journal.logged(
        CleanupLog(said.id, "finding-1", "/cache/1", CleanupLog::deleted, 4096, true, std::nullopt));
    journal.logged(
        CleanupLog(said.id, "finding-2", "/cache/2", CleanupLog::trashed, 1000, true, std::nullopt));
    journal.logged(CleanupLog(said.id, "finding-3", "/cache/3", CleanupLog::failed, 0, false,
                              std::string("Permission denied")));
    journal.logged(CleanupLog(said.id, "outside", "/cache/o", CleanupLog::deleted, 10, true, std::nullopt));
    const auto contents =
        RunJournal::read(AppDatabase::folder() / RunJournal::folderName / (said.id + RunJournal::suffix));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->takenKeys, (std::set<int64_t>{100001, 100002, 100003}));
    EXPECT_EQ(contents->taken, (std::set<std::string>{"outside"}));
    ASSERT_EQ(contents->gone.size(), 2u);
    EXPECT_EQ(contents->gone[0].key, 100001);
    EXPECT_EQ(contents->gone[0].action, CleanupLog::deleted);
    EXPECT_EQ(contents->gone[0].bytes, std::nullopt);
    EXPECT_EQ(contents->gone[1].key, 100002);
    EXPECT_EQ(contents->gone[1].action, CleanupLog::trashed);
    EXPECT_EQ(contents->gone[1].bytes, 1000);
    std::vector<std::string> rows;
    for (const auto& row : contents->rows)
        rows.push_back(*row.findingId + " " + row.error.value_or("ok"));
    EXPECT_EQ(rows, (std::vector<std::string>{"finding-3 Permission denied", "outside ok"}));
    journal.remove();
}

// Findings of a scan held in memory, ticked, as a scan of caches finds them (the files need not
// be there): `count` of them across a few folders, named like `name(i)`.
std::vector<Finding> heldFindings(const ScanSession& session, int count, const fs::path& caches,
                                  const std::function<std::string(int)>& name) {
    std::vector<Finding> findings;
    for (int i = 0; i < count; ++i) {
        const fs::path path = caches / ("app-" + std::to_string(i % 3)) / name(i);
        findings.emplace_back(session.id, "group", FindingCategory::systemJunk, path.string(),
                              path.filename().string(), std::string("file"), 4096 + i, 300000 + i,
                              std::nullopt, std::nullopt, std::nullopt, true, Finding::SelectionReason::smart,
                              false);
    }
    return findings;
}

std::vector<const Finding*> pointersTo(const std::vector<Finding>& findings) {
    std::vector<const Finding*> pointers;
    for (const auto& finding : findings)
        pointers.push_back(&finding);
    return pointers;
}

// The journal's lines: what it holds before the first zero byte (the room taken and not written).
int64_t linesIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    return static_cast<int64_t>(std::min(text.find('\0'), text.size()));
}

// A scan held in memory leaves nothing a kill would keep: what the next start needs of each item
// the run takes is in the journal before the run touches any, with the room of its marks held,
// each item written once and compactly (its id in 22 characters, its folder, category and kind
// once for all its items); each item is then marked in as few bytes as one of a scan stored.
// Everything reads back as it was: the findings as the next start needs them (whatever their id
// and path hold), which of them the run took, and what it said of each.
TEST(RunJournalTest, ItemsOfAScanHeldInMemoryAreWrittenOnceBeforeTheRunAndMarkedInAFewBytes) {
    JournalOnBtrfs on;
    KESTROVA_REQUIRE_MOUNT(on.disk);
    ::setenv("XDG_DATA_HOME", (on.here / "data").c_str(), 1);
    on.db = AppDatabase::onDisk();
    ScanSession session(Module::cleanup, std::nullopt, true);
    auto findings = heldFindings(session, 1000, "/home/user/.cache",
                                 [](int i) { return "entry-" + std::to_string(i) + ".bin"; });
    // What else a finding may be: a folder emptied and kept, one needing the helper, the Trash's,
    // one whose inode is not known, an id the program did not make, a path with a tab and a line.
    findings[1].kind = "folder";
    findings[1].metadata = R"({"keep_folder":true,"app":"x"})";
    findings[2].needsHelper = true;
    findings[3].category = FindingCategory::trash;
    findings[3].kind.reset();
    findings[4].inode.reset();
    findings[5].id = "made\telsewhere%20";
    findings[6].path = "/home/user/.cache/odd\tname\n/with%25";
    auto run = CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                          CleanupRun::Policy::delete_);
    const auto held = pointersTo(findings);
    auto journal = RunJournal::begin(*on.db, run, {}, held);
    const auto file = AppDatabase::folder() / RunJournal::folderName / (run.id + RunJournal::suffix);

    // Before the first item is touched.
    const auto plan = RunJournal::read(file);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->unreadable.empty());
    EXPECT_TRUE(plan->taken.empty());
    ASSERT_EQ(plan->described.size(), findings.size());
    for (size_t i = 0; i < findings.size(); ++i) {
        const auto& said = plan->described[i];
        const auto& finding = findings[i];
        SCOPED_TRACE(finding.path);
        EXPECT_EQ(said.id, finding.id);
        EXPECT_EQ(said.path, finding.path);
        EXPECT_EQ(said.category, finding.category);
        EXPECT_EQ(said.kind, finding.kind);
        EXPECT_EQ(said.bytes, finding.bytes);
        EXPECT_EQ(said.inode, finding.inode);
        EXPECT_EQ(said.needsHelper, finding.needsHelper);
        EXPECT_EQ(said.keepsFolder(), finding.keepsFolder());
        EXPECT_TRUE(said.selected);
    }
    const int64_t planBytes = linesIn(file);
    int64_t names = 0;
    for (const auto& finding : findings)
        names += static_cast<int64_t>(fs::path(finding.path).filename().string().size());
    const auto items = static_cast<int64_t>(findings.size());
    // Some 50 bytes an item besides its name, where a line of all of it took 130 and more.
    EXPECT_LE(planBytes, items * 50 + names);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_GE(st.st_blocks * 512, planBytes + items * RunJournal::plannedItemBytes);

    for (const auto& finding : findings) {
        ASSERT_TRUE(journal.planned(finding.id));
        ASSERT_TRUE(journal.taking(finding.id));
        journal.logged(CleanupLog(run.id, finding.id, finding.path, CleanupLog::deleted, finding.bytes, true,
                                  std::nullopt));
    }
    ASSERT_TRUE(journal.taking(std::vector<std::string>{}));
    EXPECT_LE(linesIn(file) - planBytes, items * RunJournal::plannedItemBytes);
    const auto marked = RunJournal::read(file);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->unreadable.empty());
    std::set<std::string> ids;
    for (const auto& finding : findings)
        ids.insert(finding.id);
    EXPECT_EQ(marked->taken, ids);
    EXPECT_TRUE(marked->takenKeys.empty());
    EXPECT_TRUE(marked->rows.empty());
    std::set<std::string> gone;
    for (const auto& item : marked->gone) {
        EXPECT_EQ(item.action, CleanupLog::deleted);
        EXPECT_EQ(item.bytes, std::nullopt);
        gone.insert(item.findingId.value_or("(none)"));
    }
    EXPECT_EQ(gone, ids);
    EXPECT_EQ(marked->named({}), ids);
    journal.remove();

    // What the plan cannot say is written out.
    auto said = CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                           CleanupRun::Policy::trash);
    const std::vector<const Finding*> some{&findings[0], &findings[1], &findings[2]};
    journal = RunJournal::begin(*on.db, said, {}, some);
    ASSERT_TRUE(journal.taking(some));
    journal.logged(
        CleanupLog(said.id, findings[0].id, findings[0].path, CleanupLog::trashed, 1000, true, std::nullopt));
    journal.logged(CleanupLog(said.id, findings[1].id, findings[1].path, CleanupLog::failed, 0, false,
                              std::string("Permission denied")));
    // Not of the plan: the next start would know nothing of it, and it is not touched.
    EXPECT_FALSE(journal.planned(findings[3].id));
    EXPECT_FALSE(journal.taking(findings[3].id));
    const auto contents =
        RunJournal::read(AppDatabase::folder() / RunJournal::folderName / (said.id + RunJournal::suffix));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->taken, (std::set<std::string>{findings[0].id, findings[1].id, findings[2].id}));
    ASSERT_EQ(contents->gone.size(), 1u);
    EXPECT_EQ(contents->gone[0].findingId, findings[0].id);
    EXPECT_EQ(contents->gone[0].action, CleanupLog::trashed);
    EXPECT_EQ(contents->gone[0].bytes, 1000);
    ASSERT_EQ(contents->rows.size(), 1u);
    EXPECT_EQ(contents->rows[0].findingId, findings[1].id);
    EXPECT_EQ(contents->rows[0].error, "Permission denied");
    journal.remove();
}

// Runs `test` as an ordinary user whose database was made on a disk of its own (btrfs unless told),
// since filled to its last block.
void onAFullDisk(
    const char* name,
    const std::function<void(const fs::path& data, const std::shared_ptr<AppDatabase>& db)>& test,
    test::Disk::Kind kind = test::Disk::Kind::btrfs) {
    test::Disk disk(name, kind == test::Disk::Kind::btrfs ? 160 : 64, kind);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        test::UserFolders folders(data, disk.here / "runtime");
        auto db = AppDatabase::onDisk();
        test::fillToTheLastBlock(data / "filler");
        test(data, db);
    });
}

// On a disk full to its last block the journal has the room the program holds, and its plan of a
// scan held in memory as many items as that room holds with their marks: some 17,000 files named
// as a thumbnail cache names them. It names no item past them, so the run stops before the first.
TEST(RunJournalTest, OnAFullDiskThePlanOfAScanHeldInMemoryHoldsWhatTheRoomHolds) {
    constexpr int items = 60000;
    onAFullDisk("journal-held-full", [&](const fs::path& data, const std::shared_ptr<AppDatabase>& db) {
        ScanSession session(Module::cleanup, std::nullopt, true);
        const auto findings = heldFindings(session, items, data / "home/.cache/thumbnails", [](int i) {
            char name[40];
            std::snprintf(name, sizeof name, "%032x.png", i * 2654435761u);
            return std::string(name);
        });
        CleanupRun run(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                       CleanupRun::Policy::delete_);
        const auto held = pointersTo(findings);
        auto journal = RunJournal::begin(*db, run, {}, held);
        const auto files = RunJournal::in(AppDatabase::folder());
        ASSERT_EQ(files.size(), 1u);
        const auto plan = RunJournal::read(files.front());
        ASSERT_TRUE(plan);
        const size_t planned = plan->described.size();
        std::printf("%zu of %d items planned\n", planned, items);
        EXPECT_GE(planned, 15000u);
        ASSERT_LT(planned, findings.size());
        EXPECT_EQ(plan->described.back().id, findings[planned - 1].id);
        EXPECT_TRUE(journal.planned(findings[planned - 1].id));
        EXPECT_FALSE(journal.planned(findings[planned].id));
        EXPECT_FALSE(journal.taking(std::vector{findings[planned - 1].id, findings[planned].id}));
        EXPECT_TRUE(journal.taking(findings[planned - 1].id));
        journal.remove();
    });
}

// A journal the full disk gives no more room loses the lines of the rows that came last: it says
// how many of the rows it was given are on the disk, and those are exactly the ones the next start
// reads back. The run stores the others itself as it ends, and where the program ends before that
// write lands, the next start finds each of those items named as taken (a run names an item before
// it touches it, and touches none once a line is lost): it records each that is gone.
TEST(RunJournalTest, AJournalThatLostLinesCountsTheRowsTheNextStartReads) {
    for (const auto kind : {test::Disk::Kind::btrfs, test::Disk::Kind::ext4})
        for (const bool namedFirst : {false, true}) {
            SCOPED_TRACE(kind == test::Disk::Kind::btrfs ? "btrfs" : "ext4");
            SCOPED_TRACE(namedFirst ? "each item named as taken first, as a run names it" : "rows alone");
            onAFullDisk(
                "journal-lost-lines",
                [&](const fs::path& data, const std::shared_ptr<AppDatabase>& db) {
                    ScanSession session(Module::cleanup, std::nullopt, true);
                    CleanupRun run(session.id, std::vector{FindingCategory::systemJunk},
                                   CleanupRun::Action::clean, CleanupRun::Policy::delete_);
                    auto journal = RunJournal::begin(*db, run);
                    ASSERT_TRUE(journal.active());
                    // The first rows have their room made first, as a run makes it for each item; those
                    // after take what the journal holds, and then the disk has no more.
                    constexpr size_t withRoom = 100;
                    size_t given = 0;
                    for (; given < 100000 && journal.writesEveryLine(); ++given) {
                        const std::string id = "finding-" + std::to_string(given);
                        const auto path =
                            (data / "home/.cache" / (std::string(200, 'x') + std::to_string(given))).string();
                        if (given < withRoom) {
                            ASSERT_TRUE(journal.makeRoom(1, path.size()));
                        }
                        if (namedFirst && !journal.taking(id))
                            break;
                        journal.logged(CleanupLog(run.id, namedFirst ? std::optional(id) : std::nullopt, path,
                                                  CleanupLog::deleted, 4096, true, std::nullopt));
                    }
                    ASSERT_FALSE(journal.writesEveryLine()) << "the journal took " << given << " rows";
                    if (!namedFirst) {
                        EXPECT_LT(journal.rowsOnDisk(), given);
                    }
                    EXPECT_GE(journal.rowsOnDisk(), withRoom);
                    const auto files = RunJournal::in(AppDatabase::folder());
                    ASSERT_EQ(files.size(), 1u);
                    const auto read = RunJournal::read(files.front());
                    ASSERT_TRUE(read);
                    EXPECT_EQ(read->rows.size(), journal.rowsOnDisk());
                    if (namedFirst) {
                        std::set<std::string> withRow;
                        for (const auto& row : read->rows)
                            withRow.insert(*row.findingId);
                        for (size_t i = 0; i < given; ++i) {
                            const std::string id = "finding-" + std::to_string(i);
                            EXPECT_TRUE(withRow.contains(id) || read->taken.contains(id)) << id;
                        }
                    }
                    journal.remove();
                },
                kind);
        }
}

// The reserve's file holding a run's journal (the disk had no room for one of its own) is listed
// with the journals, names its run, and is never given up for room while it holds the record; done
// with, it reads as empty again and keeps its blocks for the next run.
TEST(RunJournalTest, TheReserveHoldingAJournalIsKeptUntilItIsDoneWith) {
    JournalOnBtrfs on;
    KESTROVA_REQUIRE_MOUNT(on.disk);
    on.begin();
    on.journal.remove();
    const auto reserve = AppDatabase::folder() / DiskReserve::fileName;
    auto held = [&] {
        struct stat st {};
        return ::stat(reserve.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
    };
    ASSERT_GE(held(), DiskReserve::bytes);
    {
        std::ofstream out(reserve, std::ios::in | std::ios::out | std::ios::binary);
        out << "R\t" << on.run.id << "\t-\n";
    }
    EXPECT_EQ(RunJournal::in(AppDatabase::folder()), std::vector{reserve});
    EXPECT_EQ(RunJournal::runOf(reserve), on.run.id);
    EXPECT_FALSE(on.db->releaseReserve());
    on.db->keepReserve();
    EXPECT_GE(held(), DiskReserve::bytes);
    EXPECT_EQ(RunJournal::runOf(reserve), on.run.id);

    RunJournal::discard(reserve);
    EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    EXPECT_GE(held(), DiskReserve::bytes);
    EXPECT_TRUE(on.db->releaseReserve());
}

// Where the disk makes no new file, its metadata is full: each write of a line, however quick in
// itself, has the disk find room for its metadata and the removals beside it wait for that. There
// items are named ahead from the journal's first line; with room, a line goes out as it comes.
TEST(RunJournalTest, ItemsAreNamedAheadFromTheStartWhereTheDisksMetadataIsFull) {
    struct Case {
        const char* disk;
        bool metadataFull;
    };
    for (const auto& c : {Case{"with room", false}, Case{"metadata full", true}}) {
        SCOPED_TRACE(c.disk);
        test::Disk disk("journal-ahead", 160);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            test::UserFolders folders(data, disk.here / "runtime");
            // Only the disk's state decides here, not how long a write happened to take (in a child
            // of its own, which the setting goes with).
            RunJournal::slowWrite = std::chrono::hours(1);
            auto db = AppDatabase::onDisk();
            if (c.metadataFull) {
                ASSERT_TRUE(test::metadataFilled(data)) << "the metadata did not fill";
            }
            ScanSession session(Module::cleanup, std::nullopt, true);
            CleanupRun run(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                           CleanupRun::Policy::delete_);
            auto journal = RunJournal::begin(*db, run);
            EXPECT_EQ(journal.itemsAtOnce() > 1, c.metadataFull);
            ASSERT_TRUE(journal.taking("finding-1"));
            EXPECT_EQ(journal.itemsAtOnce() > 1, c.metadataFull);
            journal.remove();
        });
    }
}

} // namespace
} // namespace kestrova
