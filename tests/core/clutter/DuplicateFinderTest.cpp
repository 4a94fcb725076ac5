/*
 * Checks the duplicate search from the hash of a single file up to the choice of the copy to keep.
 * The set cases put real files in a temporary folder, group them by size as walk entries and pass
 * the groups to duplicateSets, which weeds out files by their start and hashes the rest whole. Its
 * progress events make the inner work visible: their number, order and running total show which
 * files were read whole and where a stop took hold. The keeper cases touch no files: they hold
 * smartSelect, which judges findings with text dates, against isOlder, which judges walk entries
 * with clock dates.
 */
#include "database/AppDatabase.h"
#include "platform/Sha256.h"
#include "clutter/ClutterScanner.h"
#include "support/TempDir.h"
#include "support/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using Entry = ClutterScanner::Entry;

namespace {

// Files with given contents in a temporary folder, as walk entries; `bytes` may be overridden to
// make set totals whatever a case needs.
struct Files {
    // The entries' paths point into this folder, so it has to live as long as searches over the
    // candidates do.
    test::TempDir dir{"dupes"};
    // Keyed by exact size in bytes; within a size the files keep the order in which they were
    // added, which the expected sets and events rely on.
    ClutterScanner::Candidates candidates;

    // Writes the file and records it under its true length, so contents of equal length become
    // candidates for each other. An override changes only the bytes that go into totals, not the
    // size key: 100'000 characters added with bytes 0 are still compared as a 100'000-byte file.
    // Inode and dates are not set here.
    Entry add(const std::string& name, const std::string& content, std::optional<int64_t> bytes = {}) {
        auto path = dir.write(name, content);
        Entry entry;
        entry.path = path.string();
        entry.name = path.filename().string();
        entry.size = static_cast<int64_t>(content.size());
        entry.bytes = bytes.value_or(entry.size);
        candidates[entry.size].push_back(entry);
        return entry;
    }

    // Each call searches with a new scanner on its own in-memory database, so nothing carries over
    // between searches. Without an events list the progress is dropped.
    std::vector<ClutterScanner::DuplicateSet> find(std::vector<ScanProgressEvent>* events = nullptr,
                                                   std::stop_token stop = {}) {
        ClutterScanner scanner(AppDatabase::inMemory());
        return scanner.duplicateSets(stop, candidates, [&](const ScanProgressEvent& event) {
            if (events)
                events->push_back(event);
        });
    }
};

// Gives text of one repeated character, with the character at changeAt raised by one: content(5,
// 'x', 2) is "xxyxx". The default position is beyond any size, so the text stays uniform; a
// position at or past the end does the same.
std::string content(std::size_t size, char fill, std::size_t changeAt = std::string::npos) {
    std::string text(size, fill);
    if (changeAt < size)
        text[changeAt] = static_cast<char>(fill + 1);
    return text;
}

std::vector<std::string> names(const ClutterScanner::DuplicateSet& set) {
    std::vector<std::string> result;
    for (const auto& file : set.files)
        result.push_back(file.name);
    return result;
}

// Sets just the fields that decide which copy is kept, plus the id by which a selection names it.
// Dates are text here and may be absent or malformed.
Finding finding(const std::string& id, const std::string& path, std::optional<std::string> created,
                std::optional<std::string> modified = {}) {
    Finding f;
    f.id = id;
    f.path = path;
    f.createdAtFs = std::move(created);
    f.mtime = std::move(modified);
    return f;
}

} // namespace

TEST(DuplicateHashTest, HashesWholeFilesOrTheirStartAndRefusesSpecialFiles) {
    test::TempDir dir;
    auto empty = dir.write("empty", "");
    // An empty file has a hash like any other; it must not be mistaken for one that could not be
    // read.
    EXPECT_EQ(ClutterScanner::hash(empty.string()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto text = dir.write("text", "abcdef");
    // With a limit of 3, "abcdef" must hash exactly as "abc" does: the limit counts bytes from the
    // start and the rest has no influence.
    EXPECT_EQ(ClutterScanner::hash(text.string(), 3), Sha256::hex(Sha256::of(std::string_view("abc"))));
    EXPECT_FALSE(ClutterScanner::hash((dir / "missing").string()));

    // A FIFO that replaced a candidate between walk and hash must not hang the scan.
    auto fifo = dir / "fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Two results come back so that a hash that never returned can be told from one that returned
    // with a value; the FIFO must give neither.
    auto [finished, hashed] =
        test::readUnwrittenFifo(fifo, [&] { return ClutterScanner::hash(fifo.string()); });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(hashed);
}

// The start compared first is 64 KiB, or 65'536 bytes. A change at 100'000 lies beyond it, so both
// files are hashed whole (2 events) and still make no set; a change at 10 separates them at once
// (0 events). In "three of four" the odd file drops out early, leaving 3 events. Sizes 150'000 and
// 150'001 are never compared.
TEST(DuplicateSetsTest, PartialAndFullPassesDecideTheSets) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::vector<std::string>> sets;
        int fullHashes; // progress events: one per wholly hashed file
    } cases[] = {
        {"identical pair", {{"a", content(150'000, 'x')}, {"b", content(150'000, 'x')}}, {{"a", "b"}}, 2},
        {"differ after the first 64 KiB",
         {{"a", content(150'000, 'x')}, {"b", content(150'000, 'x', 100'000)}},
         {},
         2},
        {"differ within the first 64 KiB",
         {{"a", content(150'000, 'x')}, {"b", content(150'000, 'x', 10)}},
         {},
         0},
        {"three of four",
         {{"a", content(120'000, 'y')},
          {"b", content(120'000, 'y')},
          {"odd", content(120'000, 'y', 5)},
          {"c", content(120'000, 'y')}},
         {{"a", "b", "c"}},
         3},
        {"alone in its size", {{"a", content(150'000, 'x')}, {"b", content(150'001, 'x')}}, {}, 0},
    };
    for (const auto& c : cases) {
        // New for each case, since candidates of an earlier case with the same size would
        // otherwise join this one's sets.
        Files files;
        for (const auto& [name, text] : c.files)
            files.add(name, text);
        std::vector<ScanProgressEvent> events;
        auto sets = files.find(&events);
        std::vector<std::vector<std::string>> found;
        for (const auto& set : sets)
            found.push_back(names(set));
        EXPECT_EQ(found, c.sets) << c.name;
        EXPECT_EQ(static_cast<int>(events.size()), c.fullHashes) << c.name;
        for (const auto& event : events)
            EXPECT_EQ(event.category, FindingCategory::duplicate);
        if (!sets.empty()) {
            // The set carries the hash of the whole content, not of the start used to narrow the
            // candidates. In each case with a set, the first file belongs to it.
            EXPECT_EQ(sets[0].hash, Sha256::hex(Sha256::of(std::string_view(c.files[0].second)))) << c.name;
        }
    }
}

// Removing a hard link frees nothing: a file and its links are one candidate, found by the walk.
TEST(DuplicateSetsTest, AFileAndItsHardLinksAreOneFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // name, and the file it links to
        std::size_t setSize;                                    // 0: no set
    } cases[] = {
        {"hard-link pair", {{"a", ""}, {"b", "a"}}, 0},
        {"hard link plus a true copy", {{"a", ""}, {"b", "a"}, {"c", ""}}, 2},
        {"two true copies", {{"a", ""}, {"c", ""}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir("links");
        // Files are made in the listed order, so a link's target has to come before the link.
        for (const auto& [name, target] : c.files) {
            if (target.empty())
                dir.write(name, content(150'000, 'x'));
            else
                std::filesystem::create_hard_link(dir / target, dir / name);
        }
        ClutterScanner scanner(AppDatabase::inMemory());
        ClutterScanner::Candidates candidates;
        // The candidates come from a real walk here, not from Files::add, because it is the walk
        // that folds several names of one inode into one entry. In the second case a and b count
        // once, and with c the set has 2 files.
        scanner.walk({}, dir.path().string(),
                     [&](const Entry& entry, int64_t) { candidates[entry.size].push_back(entry); });
        // A default stop token never asks for a stop, and the search also accepts an empty
        // progress callback.
        auto sets = scanner.duplicateSets({}, candidates, {});
        if (c.setSize == 0) {
            EXPECT_TRUE(sets.empty());
            continue;
        }
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].files.size(), c.setSize);
        // Different inodes show that the set holds two separate files, not two names of one.
        EXPECT_NE(sets[0].files[0].inode, sets[0].files[1].inode);
    }
}

// The expected order follows the summed bytes of each set: 20'000'000, 10'000'000, twice
// 6'000'000, then 3. The small set comes second even though its later copy adds 0.
TEST(DuplicateSetsTest, SetsComeLargestGainFirstAndTotalsGrowByAllButTheFirstCopy) {
    Files files;
    // Equal totals are ordered by hash text; bytes stand in for allocated sizes.
    files.add("small-1", content(100'000, 'a'), 10'000'000);
    files.add("small-2", content(100'000, 'a'), 0);
    files.add("large-1", content(100'001, 'b'), 10'000'000);
    files.add("large-2", content(100'001, 'b'), 10'000'000);
    files.add("tie-1", content(100'002, 'c'), 3'000'000);
    files.add("tie-2", content(100'002, 'c'), 3'000'000);
    files.add("tie-3", content(100'003, 'd'), 3'000'000);
    files.add("tie-4", content(100'003, 'd'), 3'000'000);
    files.add("then", content(100'004, 'e'), 1);
    files.add("next", content(100'004, 'e'), 2);
    std::vector<ScanProgressEvent> events;
    auto sets = files.find(&events);
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(names(sets[0]), (std::vector<std::string>{"large-1", "large-2"}));
    EXPECT_EQ(names(sets[1]), (std::vector<std::string>{"small-1", "small-2"}));
    // Which of the tied sets comes first depends on their hashes, so the check is on the hash
    // order and on the four files together, not on names.
    EXPECT_LT(sets[2].hash, sets[3].hash);
    EXPECT_EQ(names(sets[2]).size() + names(sets[3]).size(), 4u);
    // Files in a set keep the order they were added in; by name, "next" would come before "then".
    EXPECT_EQ(names(sets[4]), (std::vector<std::string>{"then", "next"}));
    ASSERT_EQ(events.size(), 10u);
    // Events come in candidate order; the running total counts every copy but each set's first.
    EXPECT_EQ(events.front().bytesSoFar, 0);
    EXPECT_EQ(events.back().message, files.candidates.at(100'004)[1].path);
    // The later copies add 0, 10'000'000 and twice 3'000'000. The 2 bytes of "next" are missing
    // because a set enters the total only after the events of its own size.
    EXPECT_EQ(events.back().bytesSoFar, 0 + 10'000'000 + 3'000'000 + 3'000'000);
}

TEST(DuplicateSetsTest, ManyListsGiveTheSameResultAsOneFileAfterAnother) {
    Files files;
    // Enough work for every hashing thread; sets interleave with unique files of the same size.
    for (int size = 0; size < 40; ++size) {
        // Steps of 7 keep the 40 sizes distinct, from 100'000 to 100'273, so each makes its own
        // list.
        std::size_t length = 100'000 + static_cast<std::size_t>(size) * 7;
        for (int copy = 0; copy < 3; ++copy)
            files.add("s" + std::to_string(size) + "-" + std::to_string(copy), content(length, 'k'));
        // Differs in the last byte alone, so it passes the comparison of starts and must be hashed
        // whole before it drops out. That makes 4 events for each size and 160 in all.
        files.add("s" + std::to_string(size) + "-odd", content(length, 'k', length - 1));
    }
    std::vector<ScanProgressEvent> events;
    auto sets = files.find(&events);
    ASSERT_EQ(sets.size(), 40u);
    ASSERT_EQ(events.size(), 160u);
    std::size_t index = 0;
    int64_t total = 0;
    // Events must follow the candidates' order whichever thread finishes first. The first four
    // expect a total of 0, the next four 200'000, twice the first size.
    for (const auto& [size, list] : files.candidates) {
        for (const auto& entry : list) {
            EXPECT_EQ(events[index].message, entry.path);
            EXPECT_EQ(events[index].bytesSoFar, total);
            ++index;
        }
        total += 2 * size; // the two later copies of this size's set
    }
    for (const auto& set : sets)
        EXPECT_EQ(set.files.size(), 3u);
}

TEST(DuplicateSetsTest, CancellationEndsTheSearch) {
    Files files;
    for (int i = 0; i < 4; ++i)
        files.add("f" + std::to_string(i), content(150'000, 'z'));
    std::stop_source stop;
    stop.request_stop();
    // A stop requested beforehand must surface as Cancelled, not as an empty result that would
    // read as "no duplicates".
    EXPECT_THROW(files.find(nullptr, stop.get_token()), Cancelled);

    std::stop_source later;
    ClutterScanner scanner(AppDatabase::inMemory());
    int events = 0;
    // Called directly because the stop has to come from inside the progress callback, which find()
    // uses only to collect events.
    EXPECT_THROW(scanner.duplicateSets(later.get_token(), files.candidates,
                                       [&](const ScanProgressEvent&) {
                                           ++events;
                                           later.request_stop();
                                       }),
                 Cancelled);
    // All four files are equal and would give four events; exactly one shows that the stop is
    // noticed before the next is reported.
    EXPECT_EQ(events, 1);
}

TEST(DuplicateKeeperTest, SmartSelectKeepsTheNewestCopy) {
    struct Case {
        const char* name;
        std::vector<Finding> group;
        // Ids in the order of the group; the one left out is the copy that is kept. With equal
        // dates "b" is selected although it is listed first, because /a/x sorts before /b/x. A
        // group of one or none selects nothing.
        std::vector<std::string> selected;
    } cases[] = {
        {"newest creation kept",
         {finding("1", "/x/1", "2024-01-01T10:00:00Z"), finding("2", "/x/2", "2024-03-01T10:00:00Z"),
          finding("3", "/x/3", "2024-02-01T10:00:00Z")},
         {"1", "3"}},
        {"equal dates: first path kept",
         {finding("b", "/b/x", "2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"),
          finding("a", "/a/x", "2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z")},
         {"b"}},
        {"modification breaks a creation tie",
         {finding("new", "/n", "2024-01-01T10:00:00Z", "2024-05-01T00:00:00Z"),
          finding("old", "/o", "2024-01-01T10:00:00Z", "2024-04-01T00:00:00Z")},
         {"old"}},
        {"missing creation loses",
         {finding("none", "/a", std::nullopt), finding("some", "/b", "1990-01-01T00:00:00Z")},
         {"none"}},
        {"malformed creation loses",
         {finding("bad", "/a", "yesterday"), finding("ok", "/b", "1990-01-01T00:00:00Z")},
         {"bad"}},
        {"one finding", {finding("only", "/a", std::nullopt)}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClutterScanner::smartSelect(c.group), c.selected) << c.name;
}

TEST(DuplicateKeeperTest, ScannerKeeperAgreesWithSmartSelectWithinOneSecond) {
    // Two copies made in the same second: the scanner names the group after its keeper and the
    // selection must spare exactly that copy.
    using namespace std::chrono;
    const Date second = Date{seconds(1'700'000'000)};
    Entry early, late;
    early.path = "/a/copy";
    early.name = "copy";
    // The two creation times lie 500 ms apart within one whole second. If isOlder counted
    // milliseconds, it would keep the late copy, while dates written to the second would tie and
    // leave the choice to the path.
    early.ctime = second + milliseconds(200);
    early.mtime = second;
    late.path = "/b/copy";
    late.name = "copy";
    late.ctime = second + milliseconds(700);
    late.mtime = second;

    EXPECT_FALSE(ClutterScanner::isOlder(early, late)); // same second: the path decides
    // True means the first entry gives way to the second; on a tie that is the greater path, so
    // /b/copy yields to /a/copy.
    EXPECT_TRUE(ClutterScanner::isOlder(late, early));

    ScanSession session(Module::clutter, std::nullopt, false);
    FindingGroup group(session.id, FindingCategory::duplicate, "copy", std::nullopt, 0);
    // The late copy is put first so that a selection that merely kept the first finding would
    // fail.
    std::vector<Finding> findings{ClutterScanner::finding(session, group, FindingCategory::duplicate, late),
                                  ClutterScanner::finding(session, group, FindingCategory::duplicate, early)};
    const Entry* keeper = &late;
    if (ClutterScanner::isOlder(*keeper, early))
        keeper = &early;
    auto selected = ClutterScanner::smartSelect(findings);
    ASSERT_EQ(selected.size(), 1u);
    // With two findings and one selected, the other is the one spared.
    const Finding& spared = selected[0] == findings[0].id ? findings[1] : findings[0];
    EXPECT_EQ(spared.path, keeper->path);
}

// A candidate that grows without end after the walk (here at once to 10 TiB, sparse) is read no
// further than the walk saw it and drops out: its size changed. Its twin of the old size stays
// alone, so there is no set.
TEST(DuplicateSetsTest, ACandidateThatGrewAfterTheWalkIsNoLongerOne) {
    Files files;
    auto grows = files.add("grows.bin", content(200'000, 'g'));
    files.add("twin.bin", content(200'000, 'g'));
    // Extends the file on disk, while the entry in candidates still says 200'000 bytes. The shift
    // is done in 64 bits because 10 TiB does not fit an int.
    ASSERT_EQ(::truncate(grows.path.c_str(), int64_t(10) << 40), 0);
    EXPECT_TRUE(files.find().empty());
}

// Two huge identical candidates (sparse, 1 TiB each) would take hours to hash whole: a stop
// while they are read ends the search at once.
TEST(DuplicateSetsTest, AStopEndsTheHashingOfHugeFiles) {
    Files files;
    constexpr int64_t huge = int64_t(1) << 40;
    for (const char* name : {"a.img", "b.img"}) {
        // Built by hand because Files::add would need the whole content in memory. The size must
        // match what truncate sets below, or the files would drop out as changed and the long read
        // would never begin.
        Entry entry;
        entry.path = files.dir.write(name).string();
        entry.name = name;
        entry.size = huge;
        ASSERT_EQ(::truncate(entry.path.c_str(), huge), 0);
        files.candidates[huge].push_back(entry);
    }
    std::stop_source stop;
    ClutterScanner scanner(AppDatabase::inMemory());
    // The progress of the whole-file pass comes just before the wait for the first file's hash.
    EXPECT_THROW(scanner.duplicateSets(stop.get_token(), files.candidates,
                                       [&](const ScanProgressEvent&) { stop.request_stop(); }),
                 Cancelled);
}
