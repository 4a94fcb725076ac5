/*
 * Runs the clutter scanner on temporary folders and checks the groups, findings and progress
 * events it leaves behind. The tests first create files, access times, origin attributes and
 * ignore rules, then scan, then read the database back through ClutterFixture. Sparse files reach
 * the size threshold of fifty million bytes without filling the disk, and because their contents
 * are zeros, two of equal length are also duplicates. CommitCounter watches the transactions of a
 * scan and can request a stop at a commit, which is how the tests check what survives a cancelled
 * scan.
 */
#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "clutter/ClutterScanner.h"
#include "files/SafetyRules.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kestrova;
using Kind = ClutterScanner::Kind;

namespace {

std::set<Kind> allKinds() {
    return {Kind::largeOld, Kind::downloads, Kind::duplicates};
}

// A chosen folder and a Downloads folder in temporary folders, a fresh database with one
// Heapwise session, and readers for what the scanner wrote.
struct ClutterFixture {
    // The two folders are separate, so a file in one is not met while the other is searched. A
    // test that needs Downloads inside the chosen folder builds its own scanner.
    test::TempDir location{"clutter"};
    test::TempDir downloads{"downloads"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::clutter, std::nullopt, false};
    // Collects over all calls of scan() on this fixture and is not cleared between them.
    std::vector<ScanProgressEvent> events;

    ClutterFixture() {
        // The session row must exist before a scan, because groups and findings refer to it; a
        // scan for a session without a row fails.
        db->write({}, [&](Connection& c) { c.insert(session); });
    }

    // A file of `size` bytes that occupies only the space of its first `written` bytes, last read
    // `daysAgo` days back.
    std::string sparse(const std::string& relative, int64_t size, int daysAgo,
                       const test::TempDir* in = nullptr, std::size_t written = 0) {
        // Writes the first bytes for real and lets truncate() extend the file to its full length.
        // The extension is a hole that reads as zeros and takes no blocks, so length and space on
        // disk can be set apart.
        auto path = (in ? *in : location).write(relative, std::string(written, 'x'));
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        setAccessed(path.string(), daysAgo);
        return path.string();
    }

    static void setAccessed(const std::string& path, int daysAgo) {
        // The first entry is the access time, counted back in days of 86,400 seconds; the second
        // is the modification time, which UTIME_OMIT leaves alone.
        timespec times[2]{};
        times[0].tv_sec = time(nullptr) - static_cast<time_t>(daysAgo) * 86400;
        times[1].tv_nsec = UTIME_OMIT;
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    void scan(std::set<Kind> kinds, std::stop_source* stop = nullptr) {
        ClutterScanner scanner(db, downloads.path().string());
        // Without a stop source the token is a default one, on which a stop can never be
        // requested. Cancelled and database errors pass through to the test.
        scanner.scan(stop ? stop->get_token() : std::stop_token{}, session, location.path().string(), kinds,
                     [&](const ScanProgressEvent& event) { events.push_back(event); });
    }

    // In the order the screens read them.
    std::vector<FindingGroup> groups(std::optional<FindingCategory> category = {}) {
        return db->read([&](Connection& c) {
            auto all =
                c.fetchAll<FindingGroup>("WHERE session_id = ? ORDER BY sort_order, rowid", session.id);
            // The category is filtered after reading, so the remaining groups keep their order.
            std::erase_if(all, [&](const FindingGroup& g) { return category && g.category != *category; });
            return all;
        });
    }
    std::vector<Finding> findings(const FindingGroup& group) {
        return db->read([&](Connection& c) {
            // Rowid order is the order in which the scanner inserted the findings, so tests can
            // check that order too.
            return c.fetchAll<Finding>("WHERE group_id = ? ORDER BY rowid", group.id);
        });
    }
    std::vector<Finding> allFindings() {
        return db->read([&](Connection& c) {
            return c.fetchAll<Finding>("WHERE session_id = ? ORDER BY rowid", session.id);
        });
    }
    void ignore(const std::string& module, const std::string& kind, const std::string& value) {
        db->write({}, [&](Connection& c) {
            // Stored as a user's rule and not a default one. Rules must be added before scan() to
            // have an effect on it.
            c.execute("INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                      "VALUES (?, ?, ?, ?, 0, 'test', ?)",
                      newID(), module, kind, value, Clock::now());
        });
    }
};

bool setOrigin(const std::string& path, const std::string& url) {
    // Stores the text without a terminating null. The result is false when the attribute cannot be
    // set, for instance on a file system without user attributes, so callers can skip the test or
    // do without origins.
    return setxattr(path.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) == 0;
}

// Counts committed transactions of the database from now on.
struct CommitCounter {
    int commits = 0;
    std::function<void()> onCommit;
    // The hook keeps a plain pointer to this object, so the counter must stay where it was built
    // and outlive every later commit on the connection.
    explicit CommitCounter(AppDatabase& db) {
        db.writeEvenIfCancelled([&](Connection& c) {
            sqlite3_commit_hook(
                c.database().getHandle(),
                [](void* self) {
                    auto* counter = static_cast<CommitCounter*>(self);
                    ++counter->commits;
                    // Empty while the constructor runs and in tests that just count, hence the
                    // check before the call.
                    if (counter->onCommit)
                        counter->onCommit();
                    // Zero lets the commit go ahead; any other value would make SQLite roll the
                    // transaction back.
                    return 0;
                },
                this);
        });
        // The write that installs the hook may itself be counted when it commits, so the count
        // starts again from zero here.
        commits = 0;
    }
};

} // namespace

// Both limits are tested from either side: 50,000,000 bytes unread for 31 days is listed, one byte
// less is not, and 60,000,000 bytes read a day ago is not.
TEST(ClutterScannerTest, LargeAndOldNeedsFiftyMillionBytesAndThirtyDaysWithoutAccess) {
    ClutterFixture f;
    auto exact = f.sparse("exact.bin", 50'000'000, 31);
    f.sparse("short.bin", 49'999'999, 31);
    f.sparse("recent.bin", 60'000'000, 1);
    f.scan({Kind::largeOld});
    auto findings = f.allFindings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].path, exact);
    EXPECT_EQ(findings[0].bytes, 0); // nothing allocated: nothing to free
    EXPECT_FALSE(findings[0].selected);

    // Only the size is set, so an entry whose access time was left at its default passes the age
    // test, and a size equal to the threshold is enough.
    ClutterScanner::Entry neverRead;
    neverRead.size = ClutterScanner::largeThreshold;
    EXPECT_TRUE(ClutterScanner::isLargeAndOld(neverRead, std::chrono::system_clock::now()));
}

TEST(ClutterScannerTest, LargeAndOldGroupsFollowTheBucketTable) {
    ClutterFixture f;
    // The lengths decide whether a file is listed, and the written bytes decide its space on disk.
    // The two text files are set against each other: big.txt is shorter (55 against 65 million)
    // but occupies more (30,000 bytes written against 10,000).
    auto movie = f.sparse("films/holiday.mov", 70'000'000, 40, nullptr, 40'000);
    auto bigText = f.sparse("notes/big.txt", 55'000'000, 40, nullptr, 30'000);
    auto smallText = f.sparse("notes/small.md", 65'000'000, 40, nullptr, 10'000);
    auto plain = f.sparse("noextension", 51'000'000, 40);
    f.scan({Kind::largeOld});

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Documents");
    // The sort order is the bucket's fixed place in the table and not a running number. Documents,
    // Video and Other keep 0, 2 and 7, with gaps where a bucket has no files.
    EXPECT_EQ(groups[0].sortOrder, 0);
    EXPECT_EQ(groups[0].representativePath, bigText);
    // Totals add up the allocated space and not the lengths, since that is what deleting the files
    // would free.
    EXPECT_EQ(groups[0].totalBytes, test::allocatedBytesOf(bigText) + test::allocatedBytesOf(smallText));
    EXPECT_EQ(groups[0].itemCount, 2);
    EXPECT_EQ(groups[1].name, "Video");
    EXPECT_EQ(groups[1].sortOrder, 2);
    EXPECT_EQ(groups[2].name, "Other");
    EXPECT_EQ(groups[2].sortOrder, 7);

    auto documents = f.findings(groups[0]);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].path, bigText); // most space on disk first, whatever the length
    EXPECT_EQ(documents[0].kind, "public.plain-text");
    EXPECT_EQ(documents[0].metadata, R"({"kind":"public.plain-text"})");
    EXPECT_EQ(documents[1].path, smallText);
    auto video = f.findings(groups[1]);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].kind, "com.apple.quicktime-movie");
    auto other = f.findings(groups[2]);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].path, plain);
    // A file without an extension gets the plain kind "file", while its metadata still carries the
    // general type identifier.
    EXPECT_EQ(other[0].kind, "file");
    EXPECT_EQ(other[0].metadata, R"({"kind":"public.data"})");
    EXPECT_EQ(other[0].category, FindingCategory::largeOld);
    EXPECT_TRUE(other[0].lastAccessedAt.has_value());
    (void)movie;
}

// The extension is first turned into a uniform type and the type into a bucket. "TGZ" shows that
// case does not matter, "cpp" that source code counts as a document, and an unknown or empty
// extension ends up in Other.
TEST(ClutterScannerTest, BucketsFollowTheTestOrder) {
    struct Case {
        const char* extension;
        const char* bucket;
    } cases[] = {{"dmg", "Disk Images"},  {"iso", "Disk Images"}, {"pkg", "Installers"},
                 {"deb", "Installers"},   {"zip", "Archives"},    {"TGZ", "Archives"},
                 {"jpg", "Images"},       {"mov", "Video"},       {"mp4", "Video"},
                 {"flac", "Audio"},       {"pdf", "Documents"},   {"xlsx", "Documents"},
                 {"key", "Documents"},    {"docx", "Documents"},  {"cpp", "Documents"},
                 {"unknownext", "Other"}, {"", "Other"}};
    for (const auto& c : cases)
        EXPECT_EQ(ClutterScanner::bucket(UniformTypes::forExtension(c.extension)), c.bucket) << c.extension;
}

// A file goes to the first requested kind that takes it. With all kinds, the two copies are
// duplicates, the image is large and old, and nothing is left for downloads. Without duplicates,
// all three files are large and old. Without large and old, the image falls through to downloads.
TEST(ClutterScannerTest, EachFileIsListedOnceDuplicatesFirstThenLargeAndOldThenDownloads) {
    struct Case {
        std::set<Kind> kinds;
        std::map<FindingCategory, int> counts;
    } cases[] = {
        {allKinds(), {{FindingCategory::duplicate, 2}, {FindingCategory::largeOld, 1}}},
        {{Kind::largeOld, Kind::downloads}, {{FindingCategory::largeOld, 3}}},
        {{Kind::duplicates, Kind::downloads},
         {{FindingCategory::duplicate, 2}, {FindingCategory::download, 1}}},
    };
    for (const auto& c : cases) {
        ClutterFixture f;
        // Two old copies of one large content, and an old disk image inside the Downloads folder,
        // which lies under the chosen folder here.
        f.sparse("a/copy.bin", 60'000'000, 40);
        // Same length and all zeros like the first copy, so the two match by content although
        // neither occupies any data blocks.
        f.sparse("b/copy.bin", 60'000'000, 40);
        f.sparse("Downloads/image.iso", 55'000'000, 40);
        // Built by hand because the fixture's scan() would use its separate Downloads folder.
        ClutterScanner scanner(f.db, (f.location / "Downloads").string());
        scanner.scan({}, f.session, f.location.path().string(), c.kinds, {});
        std::map<FindingCategory, int> counts;
        std::set<std::string> paths;
        for (const auto& finding : f.allFindings()) {
            ++counts[finding.category];
            EXPECT_TRUE(paths.insert(finding.path).second) << finding.path << " listed twice";
        }
        EXPECT_EQ(counts, c.counts);
    }
}

// The pair of 200,000 bytes comes before the pair of 150,000, so it keeps the plain name and the
// second group gets " (2)". unique.pdf has the length of the second pair but other contents, so
// equal size and type alone must not make it a member.
TEST(ClutterScannerTest, DuplicateGroupsAreNamedAfterTheirKeeperAndMadeUnique) {
    ClutterFixture f;
    f.location.write("x/report.pdf", std::string(200'000, 'a'));
    f.location.write("y/report.pdf", std::string(200'000, 'a'));
    f.location.write("z/report.pdf", std::string(150'000, 'b'));
    f.location.write("w/report.pdf", std::string(150'000, 'b'));
    f.location.write("v/unique.pdf", std::string(150'000, 'c'));
    f.scan({Kind::duplicates});

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "report.pdf");
    EXPECT_EQ(groups[0].sortOrder, 0);
    EXPECT_EQ(groups[1].name, "report.pdf (2)");
    EXPECT_EQ(groups[1].sortOrder, 1);
    EXPECT_GT(groups[0].totalBytes, groups[1].totalBytes);
    for (const auto& group : groups) {
        auto findings = f.findings(group);
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(group.itemCount, 2);
        EXPECT_EQ(group.totalBytes, findings[0].bytes + findings[1].bytes);
        // Hashing the file again here ties the stored metadata to the content and not merely to a
        // value both findings share.
        auto hash = ClutterScanner::hash(findings[0].path);
        ASSERT_TRUE(hash);
        for (const auto& finding : findings) {
            EXPECT_EQ(finding.displayName, "report.pdf");
            EXPECT_EQ(finding.metadata, R"({"hash":")" + *hash + R"(","group_size":2})");
            EXPECT_FALSE(finding.selected);
            EXPECT_EQ(finding.kind, "com.adobe.pdf");
        }
        // The copy the selection spares is the one the group is named after.
        auto selected = ClutterScanner::smartSelect(findings);
        // The selection names the copies to remove. Of two copies it must pick exactly one, which
        // leaves the other as the keeper.
        ASSERT_EQ(selected.size(), 1u);
        const Finding& spared = selected[0] == findings[0].id ? findings[1] : findings[0];
        EXPECT_EQ(group.representativePath, spared.path);
    }
}

TEST(ClutterScannerTest, DownloadsAreGroupedByOriginWithTheWholeAddressKept) {
    ClutterFixture f;
    // Tries the attribute on a throwaway file, which is removed again so that the scan does not
    // list it.
    auto probe = f.downloads.write("probe", "");
    if (!setOrigin(probe.string(), "x"))
        GTEST_SKIP() << "this file system has no user extended attributes";
    std::filesystem::remove(probe);
    // Sizes are chosen to fix the group order: 20,000 bytes from cdn.other.org, then 10,000 +
    // 3,000 from example.com, then two files of one byte.
    auto a = f.downloads.write("a.zip", std::string(10000, 'a')).string();
    auto b = f.downloads.write("b.zip", std::string(20000, 'b')).string();
    auto c = f.downloads.write("c.txt", "c").string();
    auto d = f.downloads.write("sub/d.zip", std::string(3000, 'd')).string();
    auto odd = f.downloads.write("odd.bin", "e").string();
    ASSERT_TRUE(setOrigin(a, "https://www.example.com/a.zip"));
    ASSERT_TRUE(setOrigin(b, "https://cdn.other.org/b.zip"));
    ASSERT_TRUE(setOrigin(d, "https://example.com/d.zip"));
    // Quotes, backslashes and control characters in an origin must still give valid JSON; such
    // text is no address, so the file counts as of unknown source.
    const std::string strange = "https://q.example/\"quoted\"\\path\x01\ttab";
    ASSERT_TRUE(setOrigin(odd, strange));
    f.scan({Kind::downloads});

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 3u);
    std::vector<std::string> names;
    for (const auto& group : groups)
        names.push_back(group.name);
    EXPECT_EQ(names, (std::vector<std::string>{"cdn.other.org", "example.com", "Unknown source"}));
    for (std::size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(groups[i].sortOrder, static_cast<int64_t>(i));
    EXPECT_EQ(groups[1].representativePath, a);
    auto example = f.findings(groups[1]);
    ASSERT_EQ(example.size(), 2u);
    EXPECT_EQ(example[0].metadata, R"({"where_from":"https://www.example.com/a.zip"})");
    EXPECT_EQ(example[1].path, d);
    EXPECT_EQ(example[1].kind, "public.zip-archive");
    auto unknown = f.findings(groups[2]);
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].path, c);
    EXPECT_EQ(unknown[0].metadata, R"({"where_from":""})");
    EXPECT_EQ(unknown[1].path, odd);
    // With exceptions turned off, invalid JSON gives a discarded value, so the check can print the
    // stored text. Comparing the parsed value then proves that the strange origin survives the
    // round trip unchanged.
    auto parsed = nlohmann::json::parse(unknown[1].metadata, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << unknown[1].metadata;
    EXPECT_EQ(parsed["where_from"], strange);

    // Progress in path order, each with the bytes of all downloads listed so far; no walk events.
    ASSERT_EQ(f.events.size(), 5u);
    int64_t total = 0;
    for (const auto& finding : f.allFindings())
        total += finding.bytes;
    EXPECT_EQ(f.events.back().bytesSoFar, total);
    for (const auto& event : f.events)
        EXPECT_EQ(event.category, FindingCategory::download);
    EXPECT_EQ(f.events.front().message, a);
}

TEST(ClutterScannerTest, TheDownloadsFolderIsTheOneTheDesktopNames) {
    test::TempDir config("xdgconfig");
    config.write("user-dirs.dirs",
                 "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Built while the variable points at the test's configuration. The variable is restored before
    // the folder is checked, so the scanner must have worked out its folder in the constructor.
    const ClutterScanner scanner(AppDatabase::inMemory());
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    EXPECT_EQ(scanner.downloadsFolder(), SafetyRules::home() + "/T\u00e9l\u00e9chargements");
    // A scanner built after the restore expects the usual folder, so the test relies on the
    // surrounding configuration not naming another one.
    EXPECT_EQ(ClutterScanner(AppDatabase::inMemory()).downloadsFolder(), SafetyRules::home() + "/Downloads");
}

TEST(ClutterScannerTest, IgnoreRulesReachEveryKind) {
    ClutterFixture f;
    f.location.write("keep/copy.dat", std::string(120'000, 'k'));
    f.location.write("ignored/copy.dat", std::string(120'000, 'k'));
    f.sparse("ignored/huge.bin", 60'000'000, 40);
    f.downloads.write("ignored-file.zip", "x");
    f.downloads.write("kept.zip", "x");
    // Covers everything below the folder. Without ignored/copy.dat the file in keep/ has no
    // partner and is no duplicate, and huge.bin is not listed as large and old.
    f.ignore("other", "path", (f.location / "ignored").string());
    // Belongs to the downloads module and removes one of the two downloads, which leaves kept.zip
    // as the single finding.
    f.ignore("downloads", "glob", "*/ignored-*");
    f.scan(allKinds());
    auto findings = f.allFindings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].path, (f.downloads / "kept.zip").string());
}

TEST(ClutterScannerTest, KindsDecideTheWorkAndTheWalkReportsAsLargeAndOld) {
    {
        ClutterFixture f;
        // Enough files for the walk to report progress. They are all empty and so identical, yet
        // they must not form a duplicate group.
        for (int i = 0; i < 2100; ++i)
            f.location.write("many/f" + std::to_string(i), "");
        f.scan({Kind::duplicates});
        ASSERT_FALSE(f.events.empty());
        // The walk reports under large and old even though only duplicates were asked for.
        EXPECT_EQ(f.events[0].category, FindingCategory::largeOld);
        EXPECT_TRUE(f.groups().empty());
    }
    {
        ClutterFixture f;
        f.location.write("copy1", std::string(120'000, 'k'));
        f.location.write("copy2", std::string(120'000, 'k'));
        f.downloads.write("file.zip", "x");
        // With no kinds requested nothing is searched, so neither the matching copies nor the
        // download produce a group or an event.
        f.scan({});
        EXPECT_TRUE(f.groups().empty());
        EXPECT_TRUE(f.events.empty());
    }
}

// A Downloads folder of one transaction's worth of files and then some, in two origins (where the
// file system keeps attributes) whose files alternate, with sizes that differ.
struct ManyDownloads {
    // One full transaction plus 201 files, so that a scan needs exactly two transactions for its
    // findings.
    static constexpr int count = static_cast<int>(ClutterScanner::findingsPerTransaction) + 201;
    bool withOrigins = false;

    explicit ManyDownloads(ClutterFixture& f) {
        auto probe = f.downloads.write("probe", "");
        withOrigins = setOrigin(probe.string(), "x");
        std::filesystem::remove(probe);
        for (int i = 0; i < count; ++i) {
            // The lengths repeat as 1, 5001 and 10001 bytes for i = 0, 1 and 2, so totals differ
            // from plain file counts.
            auto path =
                f.downloads.write("d" + std::to_string(i) + ".txt", std::string(1 + i % 3 * 5000, 'x'));
            // Odd files share the host files.example and even ones have no origin. Both groups
            // therefore already have members in the first transaction and grow in the second,
            // which is what makes their totals need settling at the end.
            if (withOrigins && i % 2 == 1) {
                EXPECT_TRUE(setOrigin(path.string(), "https://files.example/" + std::to_string(i)));
            }
        }
    }
};

// Every group's totals are those of the findings stored under it, and the groups are in the order
// of their totals.
void expectTotalsMatchFindings(ClutterFixture& f) {
    auto groups = f.groups(FindingCategory::download);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        int64_t bytes = 0;
        auto findings = f.findings(groups[i]);
        for (const auto& finding : findings)
            bytes += finding.bytes;
        EXPECT_EQ(groups[i].itemCount, static_cast<int64_t>(findings.size())) << groups[i].name;
        EXPECT_EQ(groups[i].totalBytes, bytes) << groups[i].name;
        EXPECT_EQ(groups[i].sortOrder, static_cast<int64_t>(i));
        if (i > 0) {
            EXPECT_GE(groups[i - 1].totalBytes, groups[i].totalBytes);
        }
    }
}

// The downloads are written while they are built, never all held at once: a transaction has
// been committed before the last file is looked at. The groups' totals and order are settled
// in one last transaction.
TEST(ClutterScannerTest, DownloadsAreWrittenWhileTheyAreBuiltAndTheirTotalsSettledAtTheEnd) {
    ClutterFixture f;
    ManyDownloads many(f);
    // Created after the files and the session, so it counts the scan's own commits alone.
    CommitCounter counter(*f.db);
    ClutterScanner scanner(f.db, f.downloads.path().string());
    // Stays at -1 if the event for the last file never arrives, which fails the check below.
    int commitsAtLastFile = -1;
    int events = 0;
    scanner.scan({}, f.session, f.location.path().string(), {Kind::downloads}, [&](const ScanProgressEvent&) {
        // Taken inside the callback for the last file: the first full transaction is committed by
        // then, and the second is still open.
        if (++events == ManyDownloads::count)
            commitsAtLastFile = counter.commits;
    });
    EXPECT_EQ(commitsAtLastFile, 1);
    EXPECT_EQ(counter.commits, 3); // two of findings with their groups, then the totals
    EXPECT_EQ(f.allFindings().size(), static_cast<std::size_t>(ManyDownloads::count));
    EXPECT_EQ(f.groups().size(), many.withOrigins ? 2u : 1u);
    expectTotalsMatchFindings(f);
}

// A stop while the downloads are written ends the scan at the next file. What was committed
// stays, with its groups' totals put right; the transaction under way is dropped.
TEST(ClutterScannerTest, AStopWhileDownloadsAreWrittenKeepsWhatWasCommittedWithRightTotals) {
    ClutterFixture f;
    ManyDownloads many(f);
    std::stop_source stop;
    CommitCounter counter(*f.db);
    // Runs during the first commit, which still completes. The hook fires again when the totals
    // are written, where a repeated stop request has no effect.
    counter.onCommit = [&] { stop.request_stop(); };
    ClutterScanner scanner(f.db, f.downloads.path().string());
    int eventsAfterStop = 0;
    EXPECT_THROW(scanner.scan(stop.get_token(), f.session, f.location.path().string(), {Kind::downloads},
                              [&](const ScanProgressEvent&) {
                                  if (stop.stop_requested())
                                      ++eventsAfterStop;
                              }),
                 Cancelled);
    EXPECT_EQ(eventsAfterStop, 0);
    // Exactly the first transaction remains; the other 201 files were not written.
    EXPECT_EQ(f.allFindings().size(), ClutterScanner::findingsPerTransaction);
    // Origins alternate from file to file, so the one committed transaction already holds both
    // groups.
    EXPECT_EQ(f.groups().size(), many.withOrigins ? 2u : 1u);
    expectTotalsMatchFindings(f);
}

// A Downloads folder of many files: a stop while its files are looked at ends the scan at the
// next file, not after the last one.
TEST(ClutterScannerTest, AStopDuringTheDownloadsEndsItAtTheNextFile) {
    ClutterFixture f;
    for (int i = 0; i < 50; ++i)
        f.downloads.write("file-" + std::to_string(i) + ".zip", "x");
    std::stop_source stop;
    ClutterScanner scanner(f.db, f.downloads.path().string());
    int seen = 0;
    EXPECT_THROW(scanner.scan(stop.get_token(), f.session, f.location.path().string(), {Kind::downloads},
                              [&](const ScanProgressEvent&) {
                                  ++seen;
                                  // The stop comes from within the callback for the first file, so
                                  // a second event would mean that the scan had gone on. No
                                  // transaction was full yet, and so no group is stored.
                                  stop.request_stop();
                              }),
                 Cancelled);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(f.groups().empty());

    std::stop_source already;
    already.request_stop();
    // Listing the folder checks the token as well, so a stop does not have to wait until the files
    // are being written.
    EXPECT_THROW(scanner.downloadsEntries(already.get_token()), Cancelled);
}

// The downloads are written without SQLite's per-row reference checks; a session deleted before
// the scan writes must still fail it with nothing written, as those checks would.
TEST(ClutterScannerTest, DownloadsOfADeletedSessionFailWithNothingWritten) {
    ClutterFixture f;
    f.downloads.write("a.zip", "x");
    // The fixture still holds the session object, so the scan is started with an id that no longer
    // has a row.
    f.db->write({}, [&](Connection& c) { c.execute("DELETE FROM scan_session WHERE id = ?", f.session.id); });
    EXPECT_THROW(f.scan({Kind::downloads}), SQLite::Exception);
    auto rows = [&](const char* sql) {
        return f.db->read([&](Connection& c) { return c.scalar<int64_t>(sql); });
    };
    // Counts whole tables and not the rows of one session, so rows written under any id would show
    // up.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM finding"), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM finding_group"), 0);
}

TEST(ClutterScannerTest, CancellationKeepsWhatEarlierKindsWrote) {
    {
        ClutterFixture f;
        f.location.write("copy1", std::string(120'000, 'k'));
        f.location.write("copy2", std::string(120'000, 'k'));
        std::stop_source stop;
        stop.request_stop();
        // The stop is requested before the scan begins, so not even the duplicates, which come
        // first, may be written.
        EXPECT_THROW(f.scan(allKinds(), &stop), Cancelled);
        EXPECT_TRUE(f.groups().empty());
    }
    {
        // Stopped right after the duplicate groups are committed: that batch still completes,
        // and the downloads are never listed.
        ClutterFixture f;
        f.location.write("copy1", std::string(120'000, 'k'));
        f.location.write("copy2", std::string(120'000, 'k'));
        f.downloads.write("file.zip", "x");
        std::stop_source stop;
        CommitCounter counter(*f.db);
        // Set after the fixture's own writes, so the first commit it sees is the one that stores
        // the duplicate group.
        counter.onCommit = [&] { stop.request_stop(); };
        EXPECT_THROW(f.scan(allKinds(), &stop), Cancelled);
        auto groups = f.groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].category, FindingCategory::duplicate);
        // Both findings are there along with their group, so the stop did not split the batch.
        EXPECT_EQ(f.findings(groups[0]).size(), 2u);
        EXPECT_TRUE(f.groups(FindingCategory::download).empty());
    }
}
