/*
 * These tests plant files in a temporary home, run the cleanup scanner over it into an in-memory
 * database and compare the stored groups and findings with what the planted files should give.
 * Names, order, sizes, locks, ticks and metadata are all read back through the database, while
 * progress events are collected from the callback. Two tests go one step further and hand the
 * scanned session to the cleanup service, to see what a removal does with the findings. A session
 * row is written before its scan, and that session's id selects the rows that are read afterwards.
 * State outside a fixture, such as an environment variable, the system root overrides or folders
 * beyond the temporary home, is put back by small scope objects, so it is also restored when an
 * assertion ends a test early.
 */
#include "cleanup/CleanupService.h"
#include "database/AppDatabase.h"
#include "diskmap/OrbiscopeScanner.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "platform/FileIdentity.h"
#include "platform/FileInfo.h"
#include "platform/SystemFolders.h"
#include "junk/CleanupScanner.h"
#include "platform/Trash.h"
#include "files/DirectoryWalker.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"
#include "support/XmlPlist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

using namespace kestrova;
using Root = SafetyRules::JunkRoot;

namespace {

// A scan home in a temporary folder, a fresh database with one Cleanup session, and readers
// for what the scanner wrote.
struct JunkFixture {
    test::TempDir home{"junk-home"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    // The readers below filter by this id at the time they are called. A test that scans twice
    // with one fixture replaces the session first, or the second result would be mixed with the
    // first.
    ScanSession session{Module::cleanup, std::nullopt, false};
    // Events pile up over all calls of scan() on one fixture; nothing here clears them.
    std::vector<ScanProgressEvent> events;

    // The session row goes in before any scan, because the groups and findings written later are
    // found again through its id.
    JunkFixture() {
        db->write({}, [&](Connection& c) { c.insert(session); });
    }

    std::string h() const { return home.path().string(); }
    std::string caches() const { return h() + "/.cache"; }
    // Asks the root rule for the folder instead of spelling it out. For the temporary home it is
    // the files folder inside the Trash, not the Trash folder itself, so an item's path is this
    // plus its name.
    std::string trash() const { return Root(Root::trash).path(h()); }

    // Runs one scan of the temporary home with the privileged helper off. An empty list of sources
    // limits the scan to the roots, and an empty list of roots limits it to the sources. Without a
    // stop source the token is a default one, on which a stop can't be requested. Tests that need
    // the helper on or another home build the scanner themselves.
    void scan(std::vector<Root> roots, std::optional<std::vector<JunkSource>> sources,
              std::set<FindingCategory> excluded = {}, std::stop_source* stop = nullptr,
              std::function<void(const ScanProgressEvent&)> also = {}) {
        CleanupScanner scanner(db);
        std::stop_token token = stop ? stop->get_token() : std::stop_token{};
        scanner.scan(token, session, roots, false, h(), sources, excluded,
                     [&](const ScanProgressEvent& event) {
                         // The event is stored before the extra callback runs, so an event that
                         // makes a test request a stop is itself recorded. The callback runs
                         // inside the scan, which lets a test stop it at an exact item.
                         events.push_back(event);
                         if (also)
                             also(event);
                     });
    }

    // Rowid order is the order of insertion, so groups[0] is the group the scanner wrote first and
    // a test can check the sequence, not just the content.
    std::vector<FindingGroup> groups() {
        return db->read([&](Connection& c) {
            return c.fetchAll<FindingGroup>("WHERE session_id = ? ORDER BY rowid", session.id);
        });
    }
    std::vector<Finding> findings(const FindingGroup& group) {
        return db->read([&](Connection& c) {
            return c.fetchAll<Finding>("WHERE group_id = ? ORDER BY rowid", group.id);
        });
    }
    // Two groups of the same name would collapse into the later one here, so a test that counts
    // groups by this map counts distinct names.
    std::map<std::string, FindingGroup> groupsByName() {
        std::map<std::string, FindingGroup> byName;
        for (auto& group : groups())
            byName[group.name] = group;
        return byName;
    }
    // Keeps the stored order, so comparing the result with a vector also checks how the scanner
    // sorted the items.
    std::vector<std::string> names(const FindingGroup& group) {
        std::vector<std::string> result;
        for (const auto& finding : findings(group))
            result.push_back(finding.displayName);
        return result;
    }
};

// Moves the two system roots into a test folder for one scope.
struct SystemRootsIn {
    test::TempDir folder{"system-roots"};
    SystemRootsIn() {
        Root::overrideSystemFolder(Root::systemCaches, (folder / "var/cache").string());
        Root::overrideSystemFolder(Root::systemLogs, (folder / "var/log").string());
    }
    ~SystemRootsIn() {
        Root::overrideSystemFolder(Root::systemCaches, std::nullopt);
        Root::overrideSystemFolder(Root::systemLogs, std::nullopt);
    }
};

// A file this process keeps open for one scope, as a logging program would.
struct HeldOpen {
    // Negative when the open failed. The file is not created by the open, so it has to be planted
    // first, and the test must check this value, or it would go on without the file being held.
    int fd;
    explicit HeldOpen(const std::filesystem::path& path) : fd(::open(path.c_str(), O_WRONLY | O_APPEND)) {}
    ~HeldOpen() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Expected sizes are measured when the test runs instead of being written as numbers, because the
// blocks a file or folder occupies differ between file systems.
int64_t allocated(const std::filesystem::path& path) {
    return DirectoryWalker::size(path.string()).bytes;
}

} // namespace

// Covers the three user roots in one scan: what is listed, in which order, what is locked or
// ticked, and how the group totals follow from the rows.
TEST(CleanupScannerTest, UserRootsGiveOrderedLockedAndPreselectedFindings) {
    JunkFixture f;
    f.home.write(".cache/apple/data", "1234");
    f.home.write(".cache/Banana/data", "12345678");
    // A dotted folder name alone does not hide an item: this one is expected in the list, while
    // the two dotted files planted next are not.
    f.home.write(".cache/.cache/data", "x");
    f.home.write(".cache/.DS_Store", "finder");
    f.home.write(".cache/.localized", "");
    // Holds no file, so it must be missing from the cache group, unlike the empty folder planted
    // in the Trash below.
    f.home.mkdir(".cache/Empty");
    f.home.write(".cache/com.apple.Safari/data", "locked");
    // Creates the log root without any file in it, which is what separates an empty group from no
    // group at all.
    f.home.mkdir(".local/share/xorg");
    f.home.write(".local/share/Trash/files/doc.txt", "text");
    f.home.mkdir(".local/share/Trash/files/emptyFolder");
    // The link can be made only after the writes above have created the Trash folder. Its target
    // does not exist, so it is listed only if the scan looks at the link itself.
    std::filesystem::create_symlink("/nonexistent/target", f.trash() + "/link");
    // What a removal cut short left in its private folders is no item of the user's.
    f.home.write(".local/share/Trash/files/.kestrova-removing-1a2b3c4d/project/a.txt", "a");
    f.home.write(".cache/.kestrova-removing-5e6f7a8b/App/blob", "b");

    f.scan({Root::userCaches, Root::userLogs, Root::trash}, std::vector<JunkSource>{});

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "User Cache Files");
    EXPECT_EQ(groups[0].representativePath, f.caches());
    EXPECT_EQ(groups[0].sortOrder, 0);
    EXPECT_EQ(groups[0].category, FindingCategory::systemJunk);
    // An existing empty root still has its group.
    EXPECT_EQ(groups[1].name, "User Log Files");
    EXPECT_EQ(groups[1].itemCount, 0);
    EXPECT_EQ(groups[1].totalBytes, 0);
    EXPECT_EQ(groups[2].name, "Trash");
    EXPECT_EQ(groups[2].category, FindingCategory::trash);
    EXPECT_EQ(groups[2].sortOrder, 2);

    auto caches = f.findings(groups[0]);
    // Plain byte order would put Banana before apple, since capital letters come first there. The
    // list also shows what was left out: the two desktop helper files, the empty folder and the
    // leftover of a cut-short removal.
    EXPECT_EQ(f.names(groups[0]), (std::vector<std::string>{".cache", "apple", "Banana",
                                                            "com.apple.Safari"})); // case-folded order
    int64_t total = 0;
    for (const auto& finding : caches) {
        bool locked = finding.displayName == "com.apple.Safari";
        EXPECT_EQ(finding.locked, locked) << finding.displayName;
        EXPECT_EQ(finding.selected, !locked) << finding.displayName;
        EXPECT_EQ(finding.selectionReason,
                  locked ? Finding::SelectionReason::none : Finding::SelectionReason::smart);
        EXPECT_FALSE(finding.needsHelper);
        EXPECT_EQ(finding.kind, "folder");
        EXPECT_EQ(finding.path, f.caches() + "/" + finding.displayName);
        EXPECT_EQ(finding.bytes, allocated(finding.path));
        // Compared as text, so the order of the keys counts as well as their values. The item
        // count is 1 because each of the four folders holds a single file.
        EXPECT_EQ(finding.metadata, R"({"items":1,"keep_folder":true,"reason":""})");
        EXPECT_TRUE(finding.inode.has_value());
        EXPECT_TRUE(finding.mtime.has_value());
        total += finding.bytes;
    }
    // The sum includes the locked row: the group's total tells what was found, not what is ticked
    // for removal.
    EXPECT_EQ(groups[0].totalBytes, total);
    EXPECT_EQ(groups[0].itemCount, 4);

    // The Trash keeps what holds no file: empty folders, measured by their own blocks, and links.
    auto trash = f.findings(groups[2]);
    // Four entries lie in the Trash folder, but the private removal folder is not an item, which
    // leaves three.
    ASSERT_EQ(trash.size(), 3u);
    EXPECT_EQ(trash[0].displayName, "doc.txt");
    EXPECT_EQ(trash[0].kind, "txt");
    // Rows of the Trash carry one more key than the cache rows. It is false here because no record
    // was planted beside the item.
    EXPECT_EQ(trash[0].metadata, R"({"items":1,"keep_folder":false,"reason":"","trash_record":false})");
    EXPECT_EQ(trash[1].displayName, "emptyFolder");
    EXPECT_EQ(trash[1].bytes, test::allocatedBytesOf(trash[1].path));
    EXPECT_EQ(trash[1].metadata, R"({"items":0,"keep_folder":false,"reason":"","trash_record":false})");
    EXPECT_EQ(trash[2].displayName, "link");
    // The name has no extension to take a kind from, as doc.txt has, so the row falls back to the
    // general kind.
    EXPECT_EQ(trash[2].kind, "file");
    // A run deletes the Trash's items for good: none is ticked for the user.
    for (const auto& finding : trash) {
        EXPECT_FALSE(finding.selected) << finding.displayName;
        EXPECT_EQ(finding.selectionReason, Finding::SelectionReason::none) << finding.displayName;
    }
}

// Items are trashed to $XDG_DATA_HOME/Trash; the Trash group must list that folder, wherever the
// variable puts it.
TEST(CleanupScannerTest, TheTrashGroupListsTheTrashItemsGoTo) {
    test::TempDir dataHome("data-home");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable. An unset variable is kept as an empty string, which
    // the destructor below turns back into unset.
    const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    // Restores the variable in a destructor so that a failed ASSERT, which returns from the test
    // at once, can't leave later tests with a data folder that has been deleted.
    struct Restore {
        std::string value;
        ~Restore() {
            if (value.empty())
                unsetenv("XDG_DATA_HOME");
            else
                setenv("XDG_DATA_HOME", value.c_str(), 1);
        }
    } restore{saved};
    // The item starts outside both the home and the data folder, so it can be in the listed Trash
    // only because the move put it there. The returned path is the one the finding must carry.
    test::TempDir elsewhere("to-trash");
    auto trashed = Trash().moveToTrash(elsewhere.write("old.txt", std::string(5000, 'o')).string());

    JunkFixture f;
    // The fixture's own scan() would pass the temporary home, but the variable concerns the Trash
    // of the real home, so the scanner is called directly with that home.
    CleanupScanner(f.db).scan({}, f.session, std::vector<Root>{Root::trash}, false, SafetyRules::home(),
                              std::vector<JunkSource>{}, {}, {});

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].representativePath, (dataHome / "Trash/files").string());
    auto findings = f.findings(groups[0]);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].path, trashed);
}

// None of the root folders is created here. A missing root leaves no trace in the results, while
// an existing empty one keeps a group with zero items.
TEST(CleanupScannerTest, MissingRootsGiveNoGroup) {
    JunkFixture f;
    f.scan({Root::userCaches, Root::userLogs, Root::trash}, std::vector<JunkSource>{});
    EXPECT_TRUE(f.groups().empty());
}

// An item measures in the cleanup results what the disk map counts for it: its folders' own blocks
// as well as its files'. A folder of many empty files occupies the blocks of its listing and is
// listed with them; what holds no file is not listed, whatever it occupies, except in the Trash.
TEST(CleanupScannerTest, ItemsMeasureWhatTheDiskMapCountsAndAreEmptyByWhatTheyHold) {
    JunkFixture f;
    // Creates files named 0 to count - 1 without any content, so whatever the folder occupies
    // comes from its listing. A failed open gives -1, which close merely rejects; the missing file
    // would then show up in the item count checked below.
    auto emptyFiles = [&](const std::string& folder, int count) {
        auto path = f.home.mkdir(folder);
        for (int i = 0; i < count; ++i)
            ::close(::open((path / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    };
    const std::string trash = ".local/share/Trash/files/";
    const std::string claude = ".config/Claude/";
    emptyFiles(".cache/thumbnails", 3000);
    f.home.write(".cache/pip/http/wheel", std::string(10000, 'w'));
    f.home.mkdir(".cache/emptyTree/a/b");
    f.home.mkdir(".cache/empty");
    // A target this long does not fit in the inode: the link occupies a block of its own.
    std::filesystem::create_symlink(std::string(300, 't'), f.home / ".cache/longLink");
    f.home.mkdir(trash + "emptyFolder");
    emptyFiles(trash + "emptyFiles", 500);
    emptyFiles(claude + "Cache", 1000);
    f.home.mkdir(claude + "GPUCache/inner");
    // On a file system that reports no blocks for folders the comparisons below would set 0
    // against 0 and prove nothing, so the test stops here instead.
    ASSERT_GT(test::allocatedBytesOf(f.home / ".cache/thumbnails"), 0)
        << "folders occupy no blocks on this file system: nothing to compare";

    // The item count is read only for listed paths. A listed path may still have 0 items, as the
    // empty folder in the Trash shows.
    struct Case {
        std::string path;
        bool listed;
        int64_t items;
    };
    const Case cases[] = {
        {".cache/thumbnails", true, 3000}, {".cache/pip", true, 1},        {".cache/emptyTree", false, 0},
        {".cache/empty", false, 0},        {".cache/longLink", false, 0},  {trash + "emptyFolder", true, 0},
        {trash + "emptyFiles", true, 500}, {claude + "Cache", true, 1000}, {claude + "GPUCache", false, 0},
    };

    // Roots and sources are both needed: the Claude folders are reached by the sources, the others
    // by the two roots.
    f.scan({Root::userCaches, Root::trash}, JunkSource::all(f.h(), {}));
    std::map<std::string, Finding> found;
    int64_t groupTotals = 0;
    // Totals are added per group, but the map keeps one finding per path. If two groups listed the
    // same path, the map would hide it while the sum of the totals grew, and the last check of
    // this test would fail.
    for (const auto& group : f.groups()) {
        groupTotals += group.totalBytes;
        for (auto& finding : f.findings(group))
            found.emplace(finding.path, finding);
    }

    // The disk map gets its own database and session, so its nodes can't mix with the cleanup
    // rows. It scans the same untouched home, which makes the two measurements comparable path by
    // path.
    auto mapDb = AppDatabase::inMemory();
    ScanSession mapSession{Module::orbiscope, std::nullopt, true};
    OrbiscopeScanner(mapDb, 0).scan({}, mapSession, f.home.path(), {});
    std::map<std::string, int64_t> mapped;
    for (const auto& node : mapDb->read(
             [&](Connection& c) { return c.fetchAll<SpaceNode>("WHERE session_id = ?", mapSession.id); }))
        mapped[node.path] = node.bytes;

    int64_t listedTotal = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = f.h() + "/" + c.path;
        auto finding = found.find(path);
        ASSERT_EQ(finding != found.end(), c.listed);
        if (!c.listed)
            continue;
        // Checked before the lookup because operator[] on a map would insert a missing path with
        // the value 0 and turn an absent node into a misleading size difference.
        ASSERT_TRUE(mapped.contains(path));
        EXPECT_EQ(finding->second.bytes, mapped[path]);
        EXPECT_GT(finding->second.bytes, 0);
        EXPECT_EQ(finding->second.metaValue("items"), c.items);
        listedTotal += finding->second.bytes;
    }
    // Five of the nine cases are marked as listed. The count catches a finding that is in no case
    // at all, which the loop above would not notice.
    EXPECT_EQ(found.size(), 5u);
    EXPECT_EQ(groupTotals, listedTotal);
}

// Findings keep their item's identity at full precision, as the other scans' findings do: what
// tells an item from a later one under the same name and inode number at removal.
TEST(CleanupScannerTest, FindingsKeepTheFullIdentityOfTheirItem) {
    // The four planted items cover the different ways to a finding: a cache folder, a single log
    // file, an item of the Trash and a folder taken by a source.
    JunkFixture f;
    f.home.write(".cache/app/data", "x");
    f.home.write(".local/share/xorg/Xorg.1.log", "an ended session");
    f.home.write(".local/share/Trash/files/old.txt", "trashed");
    f.home.write(".config/Claude/Cache/blob", "x");
    f.scan({Root::userCaches, Root::userLogs, Root::trash}, JunkSource::all(f.h(), {}));
    int listed = 0;
    for (const auto& group : f.groups())
        for (const auto& finding : f.findings(group)) {
            ++listed;
            // The path is absolute, so the folder argument has no influence on which item is read.
            // Nothing touches the items between the scan and this reading, so both must see the
            // same times.
            const auto now = FileIdentity::readAt(AT_FDCWD, finding.path.c_str());
            // At least one of the two times has to be present; otherwise the comparisons below
            // could succeed by setting one empty value against another.
            EXPECT_TRUE(now.bornNs || now.changedNs) << finding.path;
            EXPECT_EQ(finding.bornNs, now.bornNs) << finding.path;
            EXPECT_EQ(finding.changedNs, now.changedNs) << finding.path;
            EXPECT_EQ(finding.inodeGeneration, now.generation) << finding.path;
        }
    // Without this count a scan that found nothing would pass, as the checks above sit inside the
    // loop.
    EXPECT_EQ(listed, 4);
}

// A log rotated after the scan, deleted and made anew at once, mostly gets the freed inode number
// back within the same second; the run must leave the new log alone.
TEST(CleanupScannerTest, ALogRecreatedUnderItsInodeAfterTheScanIsRefusedAtRemoval) {
    int reused = 0;
    // Whether an inode number is handed out again is up to the file system, so the test tries up
    // to 20 times and stops after three attempts that met the condition. Every attempt has a fresh
    // home and database.
    for (int attempt = 0; attempt < 20 && reused < 3; ++attempt) {
        JunkFixture f;
        const std::string relative = ".local/share/xorg/Xorg.1.log";
        auto log = f.home.write(relative, "scanned");
        const auto before = FileInfo::read(log.string());
        ASSERT_TRUE(before);
        f.scan({Root::userLogs}, std::vector<JunkSource>{});
        std::filesystem::remove(log);
        f.home.write(relative, "rotated");
        const auto after = FileInfo::read(log.string());
        ASSERT_TRUE(after);
        // Cuts a birth time down to its whole second. Times of 10.2 s and 10.7 s both become 10
        // and count as equal, while 10.9 s and 11.1 s become 10 and 11. Two missing birth times
        // also compare equal, so the inode alone then decides whether the attempt is used.
        const auto second = [](const std::optional<Date>& date) {
            return date ? std::optional(std::chrono::floor<std::chrono::seconds>(*date)) : std::nullopt;
        };
        if (after->inode != before->inode || second(after->born) != second(before->born))
            continue; // told apart by the inode or the whole second alone
        ++reused;
        const std::array categories{FindingCategory::systemJunk};
        // The log was found and ticked under its old identity, so the run does try it. It has to
        // notice the replacement by something finer than inode and whole second, count the item as
        // skipped and leave the new content in place.
        auto run =
            CleanupService(f.db, nullptr).clean({}, f.session, categories, CleanupRun::Policy::delete_, {});
        EXPECT_EQ(run.itemsSkipped, 1);
        EXPECT_EQ(run.itemsRemoved, 0);
        EXPECT_EQ(test::readText(log), "rotated");
    }
    // An attempt without a reused number checks nothing, so a test made up only of those is
    // reported as skipped, not as passed.
    if (reused == 0)
        GTEST_SKIP() << "this file system never handed the inode number out again within the second";
}

// A Trash names its items after itself ("report.2"); the rows say where each came from and when
// it was trashed, from its record. Without a readable record the Trash's name stays, marked so.
TEST(CleanupScannerTest, TrashRowsShowWhereEachItemCameFrom) {
    test::TempDir volume("volume");
    // The Trash of a mounted volume lies at its top and has the user's id in its name, so it must
    // be built from the id of whoever runs the tests.
    const std::string volumeTrash =
        volume.path().string() + "/.Trash-" + std::to_string(SystemFolders::uid());
    JunkFixture f;
    const std::string trash = ".local/share/Trash/";
    f.home.write(trash + "files/report.2", "moved twice");
    // The path in a record is percent-encoded: My%20Papers has to come back as "My Papers" in the
    // row.
    f.home.write(trash + "info/report.2.trashinfo",
                 "[Trash Info]\nPath=/home/al/My%20Papers/report\nDeletionDate=2026-12-14T10:03:00\n");
    f.home.write(trash + "files/sub5.2/inner", "no record");
    f.home.write(trash + "files/broken", "bad record");
    // %zz is no valid escape, so the record can't be decoded and the item must be shown as if it
    // had none.
    f.home.write(trash + "info/broken.trashinfo", "[Trash Info]\nPath=/home/al/%zz\n");
    volume.write(volumeTrash + "/files/photo.jpg", "jpeg");
    // This record differs in two ways: its lines end in CR LF, and its path is relative. It is
    // taken from the top of the volume, so DCIM/photo.jpg becomes the volume's path followed by
    // /DCIM/photo.jpg, and no CR may remain at the end of the name or date.
    volume.write(volumeTrash + "/info/photo.jpg.trashinfo",
                 "[Trash Info]\r\nPath=DCIM/photo.jpg\r\nDeletionDate=2026-12-01T08:00:00\r\n");

    // The root brings in the home's Trash; the volume's Trash comes from the sources, which are
    // given the volume's path.
    f.scan({Root::trash}, JunkSource::all(f.h(), {volume.path().string()}));

    std::map<std::string, Finding> byPath;
    for (const auto& group : f.groups())
        for (auto& finding : f.findings(group))
            byPath.emplace(finding.path, finding);
    struct Case {
        std::string path, displayName;
        std::optional<std::string> deletedAt;
        bool recorded;
    } cases[] = {
        {f.trash() + "/report.2", "/home/al/My Papers/report", "2026-12-14T10:03:00", true},
        {f.trash() + "/sub5.2", "sub5.2", std::nullopt, false},
        {f.trash() + "/broken", "broken", std::nullopt, false},
        {volumeTrash + "/files/photo.jpg", volume.path().string() + "/DCIM/photo.jpg", "2026-12-01T08:00:00",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(byPath.contains(c.path));
        const auto& finding = byPath.at(c.path);
        EXPECT_EQ(finding.displayName, c.displayName);
        EXPECT_EQ(finding.metaValue("trash_record"), c.recorded);
        const auto deletedAt = finding.metaValue("deleted_at");
        // The date may be absent from the metadata or be something other than a string. Both turn
        // into an empty optional, which is what the cases without a usable record expect.
        EXPECT_EQ(deletedAt && deletedAt->is_string() ? std::optional(deletedAt->get<std::string>())
                                                      : std::nullopt,
                  c.deletedAt);
        EXPECT_FALSE(finding.selected);
    }
}

// Runs without any root, so each group comes from a source. Settings and state are planted beside
// the caches to show that a source takes named subfolders and not the program's whole folder.
TEST(CleanupScannerTest, SourcesTakeOnlyTheirCacheFoldersAndLabelThem) {
    JunkFixture f;
    const std::string temporary = std::filesystem::temp_directory_path().string();
    // This folder lies in the system's temporary folder and not in the fixture's home, since the
    // source looks for it there under the user's name. The fixture doesn't remove it, hence the
    // scope object below.
    const std::string thunderbird = temporary + "/mozilla_" + SystemFolders::userName() + "0";
    std::filesystem::create_directories(thunderbird);
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() { std::filesystem::remove_all(path); }
    } cleanup{thunderbird};
    { std::ofstream(thunderbird + "/invoice.pdf") << "pdf"; }
    f.home.write(".cache/evolution/tmp/evolution-attachment-1/photo.jpg", "jpeg");
    // VS Code: its caches are taken, its settings and extensions' state never.
    f.home.write(".config/Code/Cache/data", "x");
    f.home.write(".config/Code/Code Cache/js/data", "x");
    f.home.write(".config/Code/CachedData/abc/data", "x");
    f.home.write(".config/Code/User/settings.json", "{}");
    f.home.write(".config/Code/GPUCache/data_0", "x");
    // A folder named Cache in a program that is no Electron program stays.
    f.home.write(".config/someapp/Cache/state", "x");
    f.home.write(".config/Claude/Cache/data", "x");
    f.home.write(".config/Claude/Preferences/data", "x");

    f.scan({}, JunkSource::all(f.h(), {}));

    auto groups = f.groupsByName();
    // Three groups and no more: neither the unknown program's Cache folder nor the planted
    // settings may open a group of their own.
    EXPECT_EQ(groups.size(), 3u);
    ASSERT_TRUE(groups.contains("App Caches"));
    EXPECT_EQ(f.names(groups.at("App Caches")),
              (std::vector<std::string>{"Code › Cache", "Code › CachedData", "Code › Code Cache",
                                        "Code › GPUCache"}));
    for (const auto& finding : f.findings(groups.at("App Caches"))) {
        EXPECT_TRUE(finding.selected) << finding.path;
        EXPECT_EQ(finding.category, FindingCategory::systemJunk);
        EXPECT_EQ(finding.metaValue("keep_folder"), true) << finding.path;
    }

    auto ai = f.findings(groups.at("AI Clutter"));
    ASSERT_EQ(ai.size(), 1u);
    EXPECT_EQ(ai[0].displayName, "Claude › Cache");
    // Rows from sources carry "smart" where rows from roots carry "reason".
    EXPECT_EQ(ai[0].metadata, R"({"items":1,"keep_folder":true,"smart":true})");

    ASSERT_TRUE(groups.contains("Mail Downloads"));
    EXPECT_EQ(groups.at("Mail Downloads").category, FindingCategory::mailAttachments);
    // Thunderbird comes before Evolution, so the rows follow the order of the sources and are not
    // sorted by label across them.
    EXPECT_EQ(f.names(groups.at("Mail Downloads")),
              (std::vector<std::string>{"Thunderbird › invoice.pdf", "Evolution › evolution-attachment-1"}));
    for (const auto& finding : f.findings(groups.at("Mail Downloads")))
        EXPECT_TRUE(finding.selected) << finding.path;
}

// An autostart entry whose program is gone, or that is no entry at all, starts nothing but an
// error at every login; only desktop entries are judged.
TEST(CleanupScannerTest, BrokenLoginItemsAreAutostartEntriesWhoseProgramIsGone) {
    JunkFixture f;
    const std::string agents = ".config/autostart/";
    // The program is given as a bare name, so the check has to search for it as the shell would,
    // not treat it as a missing file.
    f.home.write(agents + "good.desktop", "[Desktop Entry]\nExec=sh -c true\n");
    f.home.write(agents + "bad.desktop", "not a desktop entry");
    f.home.write(agents + "missing.desktop", "[Desktop Entry]\nExec=/nonexistent/tool %U\n");
    // An entry without an Exec line names no program that could be gone, so it is not reported as
    // broken.
    f.home.write(agents + "label.desktop", "[Desktop Entry]\nName=Label only\n");
    // Its content is as invalid as that of bad.desktop, but the extension is in capitals, so it
    // isn't taken for a desktop entry and stays out of the list.
    f.home.write(agents + "upper.DESKTOP", "not a desktop entry");

    f.scan({}, JunkSource::all(f.h(), {}));

    auto groups = f.groupsByName();
    ASSERT_TRUE(groups.contains("Broken Login Items"));
    const auto& broken = groups.at("Broken Login Items");
    EXPECT_EQ(f.names(broken), (std::vector<std::string>{"bad.desktop", "missing.desktop"}));
    for (const auto& finding : f.findings(broken)) {
        EXPECT_TRUE(finding.selected);
        EXPECT_EQ(finding.selectionReason, Finding::SelectionReason::smart);
        EXPECT_EQ(finding.kind, "desktop");
        EXPECT_EQ(finding.metadata, R"({"items":1,"keep_folder":false,"smart":true})");
    }
    EXPECT_EQ(broken.sortOrder, 10);
    EXPECT_EQ(broken.representativePath, f.h() + "/.config/autostart");
}

// Several sources can feed one group. This checks that they share a single row for it and that
// each item still keeps its own tick.
TEST(CleanupScannerTest, RowsOfOneGroupShareItAndItsFirstFolder) {
    JunkFixture f;
    f.home.mkdir(".npm/_cacache"); // empty: no finding of its own
    f.home.write(".cargo/registry/cache/crate/data", "x");
    f.home.write(".m2/repository/org/data", "x");
    f.scan({}, JunkSource::all(f.h(), {}));

    auto groups = f.groupsByName();
    ASSERT_TRUE(groups.contains("Developer Caches"));
    const auto& developer = groups.at("Developer Caches");
    // Named after the first row that produced a finding; npm had none.
    EXPECT_EQ(developer.representativePath, f.h() + "/.cargo/registry");
    auto items = f.findings(developer);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].displayName, "Cargo › cache");
    // The two items differ in their tick although they share a group, so the choice belongs to the
    // source and not to the group. The same choice is repeated in the "smart" key of the metadata.
    EXPECT_TRUE(items[0].selected);
    EXPECT_EQ(items[1].displayName, "Maven › repository");
    EXPECT_FALSE(items[1].selected);
    EXPECT_EQ(items[1].metadata, R"({"items":1,"keep_folder":false,"smart":false})");
}

// Leaving out a category must act on roots and sources alike. The same files are planted for each
// case, so the difference in groups comes from the excluded set alone.
TEST(CleanupScannerTest, ExcludedCategoriesDropRootsAndSources) {
    test::TempDir volume("volume");
    const std::string volumeTrash =
        volume.path().string() + "/.Trash-" + std::to_string(SystemFolders::uid()) + "/files";
    std::filesystem::create_directories(volumeTrash);
    volume.write(volumeTrash + "/old.bin", "x");

    struct Case {
        std::set<FindingCategory> excluded;
        std::set<std::string> groups;
    } cases[] = {
        {{},
         {"User Cache Files", "Trash", "Developer Caches", "Mail Downloads", "AI Clutter",
          "Trash on " + volume.path().filename().string()}},
        {{FindingCategory::trash}, {"User Cache Files", "Developer Caches", "Mail Downloads", "AI Clutter"}},
        {{FindingCategory::systemJunk},
         {"Trash", "Mail Downloads", "AI Clutter", "Trash on " + volume.path().filename().string()}},
    };
    for (const auto& c : cases) {
        JunkFixture f;
        f.home.write(".cache/app/data", "x");
        f.home.write(".local/share/Trash/files/old.txt", "x");
        f.home.write(".npm/_cacache/index", "x");
        f.home.write(".cache/evolution/tmp/a.pdf", "x");
        f.home.write(".codex/log/session.log", "x");
        f.scan({Root::userCaches, Root::trash}, JunkSource::all(f.h(), {volume.path().string()}), c.excluded);
        // A set is enough because this test asks which groups exist, not in which order they were
        // written.
        std::set<std::string> names;
        for (const auto& group : f.groups())
            names.insert(group.name);
        EXPECT_EQ(names, c.groups);
    }
}

// The rules are written to the database before the scan, which reads them from there. They cover a
// whole item, a name pattern and a single file deep inside an item that is otherwise listed.
TEST(CleanupScannerTest, IgnoreRulesKeepPathsOut) {
    JunkFixture f;
    f.home.write(".cache/keep/data", "x");
    f.home.write(".cache/drop/data", "x");
    // A file kept inside a listed folder is not counted in it: a removal leaves it there.
    f.home.write(".cache/drop/pinned/blob", std::string(64 * 1024, 'p'));
    f.home.write(".local/share/Trash/files/secret.txt", "x");
    f.home.write(".local/share/Trash/files/plain.txt", "x");
    f.db->write({}, [&](Connection& c) {
        c.execute("INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                  "VALUES (?, ?, ?, ?, 0, 'test', ?)",
                  newID(), std::string("system_junk"), std::string("path"), f.caches() + "/keep",
                  Clock::now());
        // Stored under another module than the rule before, yet it must work on the Trash: the
        // pattern matches secret.txt in any folder and leaves plain.txt alone.
        c.execute("INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                  "VALUES (?, ?, ?, ?, 0, 'test', ?)",
                  newID(), std::string("other"), std::string("glob"), std::string("*/secret.*"),
                  Clock::now());
        c.execute("INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                  "VALUES (?, ?, ?, ?, 0, 'settings', ?)",
                  newID(), std::string("other"), std::string("path"), f.caches() + "/drop/pinned/blob",
                  Clock::now());
    });
    // Only the kept file's own blocks are taken off. The folder around it still counts, as do the
    // other file and the item's own folder.
    const int64_t dropWithoutPinned =
        allocated(f.caches() + "/drop") - allocated(f.caches() + "/drop/pinned/blob");
    f.scan({Root::userCaches, Root::trash}, std::vector<JunkSource>{});
    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(f.names(groups[0]), std::vector<std::string>{"drop"});
    EXPECT_EQ(f.names(groups[1]), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(f.findings(groups[0])[0].bytes, dropWithoutPinned);
}

// Separates the two kinds of progress: one event for each finding, carrying the total so far, and
// reports from the walker while a large folder is still being measured.
TEST(CleanupScannerTest, ProgressCarriesARunningTotalThroughRootsAndSources) {
    JunkFixture f;
    f.home.write(".cache/apple/data", std::string(10000, 'a'));
    // With 600 files this folder passes the 500 entries at which the walker reports, and stays
    // below the 1000 of a second report. The other two folders are too small to cause any.
    for (int i = 0; i < 600; ++i)
        f.home.write(".cache/banana/f" + std::to_string(i), "b");
    f.home.write(".npm/_logs/debug.log", "garbage");
    const int64_t a = allocated(f.caches() + "/apple");
    const int64_t b = allocated(f.caches() + "/banana");
    const int64_t c = allocated(f.h() + "/.npm/_logs");

    f.scan({Root::userCaches}, JunkSource::all(f.h(), {}));

    std::vector<ScanProgressEvent> afterFinding;
    int walkerEvents = 0;
    for (const auto& event : f.events) {
        // A finding is reported by its bare name and the walker by a full path, so a slash in the
        // message tells the two apart.
        if (event.message.find('/') == std::string::npos) {
            afterFinding.push_back(event);
        } else {
            ++walkerEvents;
            EXPECT_EQ(event.bytesSoFar, a) << "sizing banana reports the total before it";
            EXPECT_TRUE(event.message.starts_with(f.caches() + "/banana/")) << event.message;
        }
    }
    EXPECT_EQ(walkerEvents, 1); // 600 entries: one report at the 500th
    // The total runs on from the root into the sources instead of starting again. If the three
    // sizes were 16, 2400 and 8 KiB, the events would carry 16, 2416 and 2424 KiB. The event of
    // the source gives the plain folder name, without the program's label.
    EXPECT_EQ(afterFinding,
              (std::vector<ScanProgressEvent>{{FindingCategory::systemJunk, "apple", a},
                                              {FindingCategory::systemJunk, "banana", a + b},
                                              {FindingCategory::systemJunk, "_logs", a + b + c}}));
}

// The scan ends with an exception when it is stopped, and what is already in the database must
// consist of complete parts. Both halves stop it from within the progress callback, so the moment
// is the same on each run.
TEST(CleanupScannerTest, CancellationKeepsFinishedRootsOnly) {
    {
        // Stopped while the second root is scanned: the first stays, the second and all sources go.
        JunkFixture f;
        f.home.write(".cache/apple/data", "x");
        f.home.write(".local/share/xorg/app.log", "x");
        f.home.write(".npm/_logs/debug.log", "garbage");
        std::stop_source stop;
        EXPECT_THROW(f.scan({Root::userCaches, Root::userLogs}, JunkSource::all(f.h(), {}), {}, &stop,
                            [&](const ScanProgressEvent& event) {
                                // The item has been reported by now, but its root isn't finished.
                                // Neither the group nor this finding may be in the database
                                // afterwards.
                                if (event.message == "app.log")
                                    stop.request_stop();
                            }),
                     Cancelled);
        auto groups = f.groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, "User Cache Files");
        EXPECT_EQ(f.findings(groups[0]).size(), 1u);
    }
    {
        // Stopped during the sources: every root stays, no source group is written.
        JunkFixture f;
        f.home.write(".cache/apple/data", "x");
        f.home.write(".npm/_logs/debug.log", "garbage");
        f.home.write(".codex/log/session.log", "x");
        std::stop_source stop;
        EXPECT_THROW(f.scan({Root::userCaches}, JunkSource::all(f.h(), {}), {}, &stop,
                            [&](const ScanProgressEvent& event) {
                                // The first source has already produced a finding and another
                                // would follow. As no source group may remain, a source that has
                                // finished doesn't count as a finished part the way a root does.
                                if (event.message == "_logs")
                                    stop.request_stop();
                            }),
                     Cancelled);
        auto groups = f.groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, "User Cache Files");
    }
}

// Calls the rules directly with made-up paths, so no file or database is involved. Together the
// three calls show how a lock, a tick and the stored explanation follow from the root, the item's
// name and the state of the helper.
TEST(CleanupScannerTest, RootRulesLockAndExplainTheSystemRootsWhileTheHelperIsOff) {
    // The system roots live outside any test folder, so their rules are checked on their own.
    // Enabled, the helper still refuses them to a user who is no administrator.
    const HelperAccess notAdministrator(true, false);
    struct Case {
        Root root;
        const char* name;
        // A plain true or false in the table converts to a helper state. True stands for a helper
        // that is enabled and open to this user, in contrast to the state built above.
        HelperAccess helperEnabled;
        bool locked;
        bool selected;
        const char* metadata;
    } cases[] = {
        {Root::systemCaches, "com.example.app", notAdministrator, true, false,
         R"({"items":3,"keep_folder":true,"reason":"Only an administrator can remove system items"})"},
        {Root::systemLogs, "app.log", notAdministrator, true, false,
         R"({"items":3,"keep_folder":true,"reason":"Only an administrator can remove system items"})"},
        {Root::userCaches, "org.example.cache", notAdministrator, false, true,
         R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::systemCaches, "com.example.app", false, true, false,
         R"({"items":3,"keep_folder":true,"reason":"Needs the privileged helper. Enable it in Settings ▸ General."})"},
        {Root::systemLogs, "app.log", false, true, false,
         R"({"items":3,"keep_folder":true,"reason":"Needs the privileged helper. Enable it in Settings ▸ General."})"},
        {Root::systemCaches, "com.example.app", true, false, true,
         R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::systemLogs, "app.log", true, false, true, R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::userCaches, "com.apple.Safari", false, true, false,
         R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::userCaches, "com.vellorquadin.quorvanel.cache", true, true, false,
         R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::userCaches, "org.example.cache", false, false, true,
         R"({"items":3,"keep_folder":true,"reason":""})"},
        {Root::userLogs, "rclone", false, false, true, R"({"items":3,"keep_folder":true,"reason":""})"},
        // What the user put in the Trash waits for the user to tick it: a run deletes it for good.
        {Root::trash, "anything", false, false, false, R"({"items":3,"keep_folder":false,"reason":""})"},
    };
    for (const auto& c : cases) {
        const std::string path = Root(c.root).path("/home/someone") + "/" + c.name;
        bool locked = CleanupScanner::isLocked(c.root, path, c.helperEnabled);
        EXPECT_EQ(locked, c.locked) << path;
        // The lock just computed is an input here, so a locked row comes out unticked. The Trash
        // case shows that the reverse doesn't hold: it is unlocked and still not ticked.
        EXPECT_EQ(SafetyRules::smartSelect(Root(c.root).category(), Root(c.root).groupName(), locked),
                  c.selected)
            << path;
        // The metadata is made from the root, the item count and the helper state, without the
        // item's path. That is why a user cache locked because of its name has an empty reason,
        // while locked system rows have one.
        EXPECT_EQ(CleanupScanner::rootMetadata(c.root, 3, c.helperEnabled), c.metadata) << path;
    }
}

// Scans all roots at once, with the helper off and on, and compares complete rows. Anything
// offered too much, left out or in another order makes the comparison fail.
TEST(CleanupScannerTest, EachRootOffersItsJunkAndHoldsBackWhatIsNotSafeToLose) {
    // Must be in place before the first scan; without it the system roots would be the machine's
    // own folders and the expected rows could not be known.
    SystemRootsIn system;
    JunkFixture f;
    // A realistic spread of what each Linux place holds.
    f.home.write(".cache/pip/http/a/b/blob", "pip");
    f.home.write(".cache/thumbnails/normal/abc.png", "png");
    f.home.write(".cache/rclone/vfs/remote/unsent.doc", "not uploaded yet");
    f.home.write(".cache/evolution/mail/offline", "pending");
    f.home.write(".local/share/xorg/Xorg.0.log", "current session");
    f.home.write(".local/share/xorg/Xorg.0.log.old", "last session");
    f.home.write(".local/share/xorg/Xorg.1.log", "a server that has ended");
    f.home.write(".local/share/Trash/files/old.zip", "zip");
    system.folder.write("var/cache/apt/archives/pkg.deb", "deb");
    system.folder.write("var/cache/man/index.db", "man");
    system.folder.write("var/log/syslog", "live");
    system.folder.write("var/log/syslog.1", "rotated yesterday, still open");
    system.folder.write("var/log/syslog.2.gz", "rotated");
    system.folder.write("var/log/auth.log", "live");
    system.folder.write("var/log/dpkg.log-20240131", "rotated by date");
    system.folder.write("var/log/apt/history.log", "live");
    system.folder.write("var/log/apt/history.log.1.gz", "rotated");
    system.folder.write("var/log/cups/a/b/c/d/deep.log.1", "too deep to look for");
    // If the scan followed this link, history.log.1.gz would be listed a second time.
    std::filesystem::create_symlink(system.folder / "var/log/apt", system.folder / "var/log/linked");
    HeldOpen xorg(f.home / ".local/share/xorg/Xorg.0.log");
    // The name marks this log as rotated, but it is still open for writing, so it must be missing
    // from the rows. syslog.2.gz, rotated and closed, is offered.
    HeldOpen rsyslog(system.folder / "var/log/syslog.1");
    ASSERT_GE(xorg.fd, 0);
    ASSERT_GE(rsyslog.fd, 0);

    struct Row {
        std::string group, name;
        bool locked, selected, needsHelper;
    };
    // Each call puts a new session in place of the fixture's, since the rows of the earlier call
    // stay in the same database and would otherwise be read again. A scan changes no files, so
    // both calls look at the same folders.
    auto rowsOf = [&](bool helperEnabled) {
        f.session = ScanSession(Module::cleanup, std::nullopt, false);
        f.db->write({}, [&](Connection& c) { c.insert(f.session); });
        CleanupScanner(f.db).scan({}, f.session, Root::allCases, helperEnabled, f.h(),
                                  std::vector<JunkSource>{}, {}, {});
        std::vector<Row> rows;
        for (const auto& group : f.groups())
            for (const auto& finding : f.findings(group))
                rows.push_back(
                    {group.name, finding.displayName, finding.locked, finding.selected, finding.needsHelper});
        return rows;
    };
    // The values of a row are group, name, locked, selected and needsHelper. Between the two cases
    // only the lock and the tick of the system rows change. needsHelper stays true for them even
    // when the helper is on, and evolution and rclone stay locked in both.
    struct Expected {
        bool helperEnabled;
        std::vector<std::tuple<std::string, std::string, bool, bool, bool>> rows;
    } cases[] = {
        {false,
         {{"User Cache Files", "evolution", true, false, false},
          {"User Cache Files", "pip", false, true, false},
          {"User Cache Files", "rclone", true, false, false},
          {"User Cache Files", "thumbnails", false, true, false},
          {"User Log Files", "Xorg.0.log.old", false, true, false},
          {"User Log Files", "Xorg.1.log", false, true, false},
          {"Trash", "old.zip", false, false, false},
          {"System Cache Files", "apt", true, false, true},
          {"System Cache Files", "man", true, false, true},
          {"System Log Files", "history.log.1.gz", true, false, true},
          {"System Log Files", "dpkg.log-20240131", true, false, true},
          {"System Log Files", "syslog.2.gz", true, false, true}}},
        {true,
         {{"User Cache Files", "evolution", true, false, false},
          {"User Cache Files", "pip", false, true, false},
          {"User Cache Files", "rclone", true, false, false},
          {"User Cache Files", "thumbnails", false, true, false},
          {"User Log Files", "Xorg.0.log.old", false, true, false},
          {"User Log Files", "Xorg.1.log", false, true, false},
          {"Trash", "old.zip", false, false, false},
          {"System Cache Files", "apt", false, true, true},
          {"System Cache Files", "man", false, true, true},
          {"System Log Files", "history.log.1.gz", false, true, true},
          {"System Log Files", "dpkg.log-20240131", false, true, true},
          {"System Log Files", "syslog.2.gz", false, true, true}}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<std::string, std::string, bool, bool, bool>> got;
        for (const auto& row : rowsOf(c.helperEnabled))
            got.emplace_back(row.group, row.name, row.locked, row.selected, row.needsHelper);
        EXPECT_EQ(got, c.rows) << "helper enabled " << c.helperEnabled;
    }
}

// The real system folders, read only: what the rules protect there is never offered.
TEST(CleanupScannerTest, TheSystemRootsNeverOfferWhatTheRulesProtect) {
    // No override is set here, so the content depends on the machine. The test therefore checks
    // properties of whatever is found, and it also passes where these folders give no findings.
    JunkFixture f;
    f.scan({Root::systemCaches, Root::systemLogs}, std::vector<JunkSource>{});
    for (const auto& group : f.groups()) {
        for (const auto& finding : f.findings(group)) {
            EXPECT_FALSE(SafetyRules::isDenied(finding.path)) << finding.path;
            EXPECT_TRUE(finding.locked) << "the helper is off: " << finding.path;
            for (const char* kept : {"/var/cache/debconf", "/var/cache/ldconfig", "/var/log/journal"})
                EXPECT_FALSE(finding.path.starts_with(kept)) << finding.path;
            if (group.name == "System Log Files") {
                EXPECT_TRUE(SafetyRules::isRotatedLog(finding.displayName)) << finding.path;
            }
        }
    }
}

// All the paths are planted in one home and scanned once, so caches and the settings next to them
// are seen together, as in a real home.
TEST(CleanupScannerTest, LinuxSourceRowsTakeOnlyTheirCacheFolders) {
    JunkFixture f;
    struct Case {
        std::string plant;   // relative to the home
        std::string display; // empty: not offered
        std::string group;
        bool selected;
    } cases[] = {
        {".config/Claude/Cache/data", "Claude › Cache", "AI Clutter", true},
        {".config/Claude/Local Storage/leveldb/data", "", "", false},
        {".config/Cursor/CachedData/x/data", "Cursor › CachedData", "AI Clutter", true},
        {".config/Cursor/User/settings.json", "", "", false},
        {".npm/_cacache/index-v5/data", "npm › _cacache", "Developer Caches", true},
        {".npm/_logs/debug.log", "npm › _logs", "Developer Caches", true},
        {".npm/.npmrc-note", "", "", false},
        {".cargo/registry/cache/index/crate.crate", "Cargo › cache", "Developer Caches", true},
        {".cargo/git/checkouts/repo/data", "Cargo › checkouts", "Developer Caches", true},
        {".cargo/bin/tool", "", "", false},
        {".gradle/caches/modules-2/data", "Gradle › caches", "Developer Caches", true},
        {".gradle/gradle.properties", "", "", false},
        {".m2/repository/org/x/1.0/x.jar", "Maven › repository", "Developer Caches", false},
        {".m2/settings.xml", "", "", false},
        {"go/pkg/mod/cache/download/x", "Go › mod", "Developer Caches", false},
        {"go/src/project/main.go", "", "", false},
    };
    for (const auto& c : cases)
        f.home.write(c.plant, "x");

    f.scan({}, JunkSource::all(f.h(), {}));

    std::map<std::string, std::pair<std::string, bool>> offered;
    for (const auto& group : f.groups())
        for (const auto& finding : f.findings(group))
            offered[finding.displayName] = {group.name, finding.selected};
    // Paths that must not be offered are skipped in this loop. They are covered by the count after
    // it: nine cases have a label, so any further offer would make it ten.
    for (const auto& c : cases) {
        if (c.display.empty())
            continue;
        // The check comes before operator[], which would add a missing label to the map and so
        // distort the count below.
        ASSERT_TRUE(offered.contains(c.display)) << c.plant;
        EXPECT_EQ(offered[c.display].first, c.group) << c.plant;
        EXPECT_EQ(offered[c.display].second, c.selected) << c.plant;
    }
    EXPECT_EQ(offered.size(), 9u) << "only the cache folders above are offered";
}

// From the scan to the user's real Trash: a ticked cache is emptied into the Trash, a locked one
// and the program's own caches stay where they are.
TEST(CleanupScannerTest, TickedCachesOfTheOwnHomeGoToTheTrashThroughTheCleanupRun) {
    const auto caches = SystemFolders::caches();
    const auto own = caches / "Kestrova";
    // Set up before the first file is written, so the folders are also removed when an assertion
    // ends the test early. The error code overload keeps a failed removal from throwing out of the
    // destructor.
    struct Remove {
        std::vector<std::filesystem::path> paths;
        ~Remove() {
            std::error_code ignored;
            for (const auto& path : paths)
                std::filesystem::remove_all(path, ignored);
        }
    } cleanup{{caches / "pip", caches / "rclone", own, Trash::homeTrashLocation()}};
    std::filesystem::create_directories(caches / "pip/http");
    // An ASSERT needs a function that returns nothing, and on failure it leaves only this lambda.
    // The test itself goes on and would fail at the checks below.
    auto write = [](const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };
    write(caches / "pip/http/wheel.bin", std::string(4096, 'w'));
    write(caches / "rclone/vfs/unsent.doc", "pending upload");
    write(own / "qmlcache/main.qmlc", "compiled");

    JunkFixture f;
    // Scans the user's own home instead of the fixture's temporary one, which supplies just the
    // database and the session here.
    CleanupScanner(f.db).scan({}, f.session, std::vector<Root>{Root::userCaches}, false, SafetyRules::home(),
                              std::vector<JunkSource>{}, {}, {});
    std::set<std::string> listed;
    for (const auto& group : f.groups())
        for (const auto& finding : f.findings(group))
            listed.insert(finding.displayName);
    // The program's own cache folder holds a file like the other two and is still not listed. The
    // set must match exactly, so the cache folder may contain nothing else that would be offered.
    EXPECT_EQ(listed, (std::set<std::string>{"pip", "rclone"}));

    const std::array categories{FindingCategory::systemJunk};
    auto run = CleanupService(f.db, nullptr).clean({}, f.session, categories, CleanupRun::Policy::trash, {});
    // One finding is removed, the ticked pip folder. rclone is listed but locked, so the run
    // leaves it alone and doesn't count it as a failure.
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_EQ(run.itemsFailed, 0);
    // The cache folder stays for its program and is emptied into the Trash.
    EXPECT_TRUE(std::filesystem::is_directory(caches / "pip"));
    EXPECT_FALSE(std::filesystem::exists(caches / "pip/http"));
    // The item in the Trash is http and not pip: the content of a kept folder is moved entry by
    // entry, so pip/http/wheel.bin ends up under files/http.
    EXPECT_TRUE(std::filesystem::exists(Trash::homeTrashLocation() + "/files/http/wheel.bin"));
    EXPECT_TRUE(std::filesystem::exists(caches / "rclone/vfs/unsent.doc"));
    EXPECT_TRUE(std::filesystem::exists(own / "qmlcache/main.qmlc"));
}
