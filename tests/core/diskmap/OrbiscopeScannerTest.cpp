#include "diskmap/OrbiscopeScanner.h"
#include "diskmap/SpaceTree.h"
#include "files/SafetyRules.h"
#include "platform/Trash.h"
#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

struct Scanned {
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::orbiscope, std::nullopt, true};
    int64_t total = 0;
    std::map<std::string, SpaceNode> rows;
    std::vector<std::pair<int64_t, std::string>> progress;

    void load() {
        rows.clear();
        for (auto& node : db->read([&](Connection& c) {
                 return c.fetchAll<SpaceNode>("WHERE session_id = ? ORDER BY id", session.id);
             }))
            rows[node.path] = node;
    }
    const SpaceNode& at(const fs::path& path) {
        auto found = rows.find(path.string());
        if (found == rows.end())
            throw std::runtime_error("no node for " + path.string());
        return found->second;
    }
    bool has(const fs::path& path) const { return rows.contains(path.string()); }
    std::vector<std::string> childNames(const fs::path& parent) {
        std::vector<std::string> names;
        for (const auto& node : OrbiscopeScanner::children(*db, session.id, at(parent).id))
            names.push_back(node.name);
        return names;
    }
};

Scanned scan(const fs::path& root, std::stop_source* stopAt = nullptr, int64_t stopCount = 0,
             unsigned listingThreads = OrbiscopeScanner::defaultListingThreads()) {
    Scanned result;
    OrbiscopeScanner scanner(result.db, listingThreads);
    auto progress = [&](int64_t count, const std::string& path) {
        result.progress.emplace_back(count, path);
        if (stopAt && count >= stopCount)
            stopAt->request_stop();
    };
    result.total =
        scanner.scan(stopAt ? stopAt->get_token() : std::stop_token{}, result.session, root, progress);
    result.load();
    return result;
}

// What the links directly in a folder take themselves: they get no row, but their space is their
// folder's (a long target takes a block of its own).
int64_t linkBytesIn(const std::string& folder) {
    int64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_symlink())
            bytes += test::allocatedBytesOf(entry.path());
    return bytes;
}

// Every row of a session: its parent exists, is one level up and holds the path above it, and
// every folder row with children holds its own space, their sum and its links.
void expectConsistent(Scanned& scanned) {
    std::map<int64_t, const SpaceNode*> byId;
    for (const auto& [path, node] : scanned.rows)
        byId[*node.id] = &node;
    std::map<int64_t, std::pair<int64_t, int64_t>> sums;
    for (const auto& [path, node] : scanned.rows) {
        if (!node.parentId) {
            EXPECT_EQ(node.depth, 0) << path;
            continue;
        }
        auto parent = byId.find(*node.parentId);
        ASSERT_NE(parent, byId.end()) << path;
        EXPECT_EQ(parent->second->depth + 1, node.depth) << path;
        EXPECT_EQ(path.substr(0, parent->second->path.size() + 1), parent->second->path + "/") << path;
        sums[*node.parentId].first += node.bytes;
        sums[*node.parentId].second += 1;
    }
    for (const auto& [id, sum] : sums) {
        const auto& folder = *byId[id];
        auto own = folder.path.ends_with("/Other items")
                       ? 0
                       : test::allocatedBytesOf(folder.path) + linkBytesIn(folder.path);
        EXPECT_EQ(folder.bytes, own + sum.first) << folder.path;
        EXPECT_EQ(folder.childCount, sum.second) << folder.path;
    }
}

} // namespace

TEST(OrbiscopeScannerTest, MeasuresATreeWithItsLeafKinds) {
    test::TempDir dir;
    auto root = dir / "root";
    dir.write("root/a.txt", std::string(5000, 'a'));
    dir.write("root/B/inner.txt", std::string(9000, 'b'));
    dir.write("root/c/deeper/file", "c");
    dir.write("root/Tool.APP/Contents/binary", std::string(20000, 'x'));
    dir.write("root/Tool.APP/Contents/Info.plist", "p");
    dir.mkdir("root/empty");
    dir.write("root/links/target", std::string(100, 't'));
    fs::create_symlink(root / "B", root / "links/to-folder");
    fs::create_symlink("/", root / "links/to-root");

    auto scanned = scan(root);
    struct Case {
        const char* path;
        bool isDir;
        int64_t bytes;
        int64_t childCount;
        int64_t depth;
    };
    const Case table[] = {
        {"a.txt", false, test::allocatedBytesOf(root / "a.txt"), 0, 1},
        {"B/inner.txt", false, test::allocatedBytesOf(root / "B/inner.txt"), 0, 2},
        {"B", true, test::allocatedBytesOf(root / "B") + test::allocatedBytesOf(root / "B/inner.txt"), 1, 1},
        // A package is one node sized whole, its files counted as its children.
        {"Tool.APP", true,
         test::allocatedBytesOf(root / "Tool.APP") + test::allocatedBytesOf(root / "Tool.APP/Contents") +
             test::allocatedBytesOf(root / "Tool.APP/Contents/binary") +
             test::allocatedBytesOf(root / "Tool.APP/Contents/Info.plist"),
         2, 1},
        {"empty", true, test::allocatedBytesOf(root / "empty"), 0, 1},
        // Links get no node and are never followed; what a link takes itself counts (a long
        // target takes a block of its own).
        {"links", true,
         test::allocatedBytesOf(root / "links") + test::allocatedBytesOf(root / "links/target") +
             test::allocatedBytesOf(root / "links/to-folder") +
             test::allocatedBytesOf(root / "links/to-root"),
         1, 1},
    };
    for (const auto& expected : table) {
        SCOPED_TRACE(expected.path);
        const auto& node = scanned.at(root / expected.path);
        EXPECT_EQ(node.isDir, expected.isDir);
        EXPECT_EQ(node.bytes, expected.bytes);
        EXPECT_EQ(node.childCount, expected.childCount);
        EXPECT_EQ(node.depth, expected.depth);
        EXPECT_FALSE(node.protected_);
        EXPECT_FALSE(node.selected);
    }
    EXPECT_FALSE(scanned.has(root / "Tool.APP/Contents"));
    EXPECT_FALSE(scanned.has(root / "links/to-folder"));
    EXPECT_FALSE(scanned.has(root / "links/to-root"));
    EXPECT_EQ(scanned.at(root).name, "root");
    EXPECT_EQ(scanned.total, scanned.at(root).bytes);
    expectConsistent(scanned);

    // Visit order is by name without regard to case: row ids follow it.
    EXPECT_LT(*scanned.at(root / "a.txt").id, *scanned.at(root / "B").id);
    EXPECT_LT(*scanned.at(root / "B").id, *scanned.at(root / "c").id);
}

TEST(OrbiscopeScannerTest, RootThatIsAFileOrAPackageIsOneNode) {
    test::TempDir dir;
    auto file = dir.write("single.bin", std::string(70000, 'z'));
    auto scannedFile = scan(file);
    ASSERT_EQ(scannedFile.rows.size(), 1u);
    EXPECT_FALSE(scannedFile.at(file).isDir);
    EXPECT_EQ(scannedFile.total, test::allocatedBytesOf(file));

    dir.write("Viewer.app/Contents/MacOS/viewer", std::string(30000, 'v'));
    auto package = dir / "Viewer.app";
    auto scannedPackage = scan(package.string() + "/"); // a trailing separator is dropped
    ASSERT_EQ(scannedPackage.rows.size(), 1u);
    EXPECT_EQ(scannedPackage.at(package).childCount, 1);
    EXPECT_EQ(scannedPackage.total, test::allocatedBytesOf(package) +
                                        test::allocatedBytesOf(package / "Contents") +
                                        test::allocatedBytesOf(package / "Contents/MacOS") +
                                        test::allocatedBytesOf(package / "Contents/MacOS/viewer"));

    auto missing = scan(dir / "nothing-here");
    ASSERT_EQ(missing.rows.size(), 1u);
    EXPECT_FALSE(missing.at(dir / "nothing-here").isDir);
    EXPECT_EQ(missing.total, 0);
}

TEST(OrbiscopeScannerTest, FoldersPastTheLimitShareOneOtherItemsNode) {
    test::TempDir dir;
    auto root = dir / "wide";
    auto many = root / "many";
    fs::create_directories(many);
    // 4,001 accepted entries; the extra link does not count towards the limit. Every file holds
    // one byte, so it occupies the same space as the empty folder that overflows.
    for (int i = 0; i < 4000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        std::ofstream((many / name).string()) << 'x';
    }
    fs::create_directory(many / "f4000");
    fs::create_symlink("f0000", many / "a-link");
    auto exactly = root / "exactly";
    fs::create_directories(exactly);
    for (int i = 0; i < 4000; ++i)
        std::ofstream((exactly / ("e" + std::to_string(i))).string());

    auto scanned = scan(root);
    auto countChildren = [&](const fs::path& parent) {
        return std::count_if(scanned.rows.begin(), scanned.rows.end(),
                             [&](const auto& row) { return row.second.parentId == scanned.at(parent).id; });
    };
    EXPECT_EQ(countChildren(many), 4001); // 4,000 entries and "Other items"
    EXPECT_TRUE(scanned.has(many / "f3999"));
    EXPECT_FALSE(scanned.has(many / "f4000"));
    const auto& other = scanned.at(many / "Other items");
    EXPECT_EQ(other.name, "Other items");
    EXPECT_TRUE(other.isDir);
    EXPECT_TRUE(other.protected_);
    EXPECT_EQ(other.depth, 2);
    EXPECT_EQ(other.bytes, test::allocatedBytesOf(many / "f4000"));
    EXPECT_EQ(other.childCount, 1); // no files inside, but one entry
    EXPECT_EQ(scanned.at(many).childCount, 4001);
    EXPECT_EQ(scanned.at(many).bytes, test::allocatedBytesOf(many) + test::allocatedBytesOf(many / "a-link") +
                                          4000 * test::allocatedBytesOf(many / "f0000") + other.bytes);

    EXPECT_EQ(countChildren(exactly), 4000);
    EXPECT_FALSE(scanned.has(exactly / "Other items"));
    expectConsistent(scanned);

    // Among children of equal size, "Other items" takes its place by name.
    ASSERT_EQ(test::allocatedBytesOf(many / "f0000"), other.bytes)
        << "the file system gives files and folders different sizes";
    auto names = scanned.childNames(many);
    ASSERT_EQ(names.size(), 4001u);
    EXPECT_EQ(names[0], "Other items");
    EXPECT_EQ(names[1], "f0000");
}

TEST(OrbiscopeScannerTest, FoldersAtTheDepthLimitAreSizedWhole) {
    test::TempDir dir;
    auto root = dir / "deep";
    fs::path path = root;
    for (int depth = 1; depth <= 14; ++depth)
        path /= "d" + std::to_string(depth);
    dir.write(fs::relative(path / "bottom.txt", dir.path()), std::string(3000, 'b'));
    dir.write(fs::relative(path.parent_path() / "second.txt", dir.path()), "s");

    auto scanned = scan(root);
    int64_t deepest = 0;
    for (const auto& [p, node] : scanned.rows)
        deepest = std::max(deepest, node.depth);
    EXPECT_EQ(deepest, 12);

    fs::path eleven = root, twelve;
    for (int depth = 1; depth <= 11; ++depth)
        eleven /= "d" + std::to_string(depth);
    twelve = eleven / "d12";
    EXPECT_EQ(scanned.at(eleven).childCount, 1);
    const auto& leaf = scanned.at(twelve);
    EXPECT_EQ(leaf.depth, 12);
    EXPECT_FALSE(leaf.protected_);
    EXPECT_EQ(leaf.childCount, 2); // the files counted below it
    EXPECT_EQ(leaf.bytes, test::allocatedBytesOf(twelve) + test::allocatedBytesOf(twelve / "d13") +
                              test::allocatedBytesOf(twelve / "d13/d14") +
                              test::allocatedBytesOf(path / "bottom.txt") +
                              test::allocatedBytesOf(path.parent_path() / "second.txt"));
    EXPECT_FALSE(scanned.has(twelve / "d13"));
    expectConsistent(scanned);
}

TEST(OrbiscopeScannerTest, LargeTreesAreStoredInBatchesWithEveryParentResolved) {
    test::TempDir dir;
    auto root = dir / "big";
    for (int folder = 0; folder < 60; ++folder) {
        auto sub = root / ("folder" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 100; ++file)
            std::ofstream((sub / ("file" + std::to_string(file))).string()) << file;
    }
    auto scanned = scan(root);
    EXPECT_EQ(scanned.rows.size(), 1u + 60u + 6000u);
    expectConsistent(scanned);
    EXPECT_EQ(scanned.total, scanned.at(root).bytes);

    // Progress: every 200th node, plus once per listed folder.
    EXPECT_EQ(scanned.progress.size(), 6061u / 200u + 61u);
    std::set<int64_t> hundreds;
    for (const auto& [count, path] : scanned.progress)
        if (count % 200 == 0)
            hundreds.insert(count);
    EXPECT_EQ(hundreds.size(), 30u);
    EXPECT_EQ(*hundreds.begin(), 200);
    EXPECT_EQ(*hundreds.rbegin(), 6000);
}

TEST(OrbiscopeScannerTest, ListingThreadsLeaveTheStoredTreeAsTheSequentialWalkHasIt) {
    test::TempDir dir;
    auto root = dir / "mixed";
    // Folders of uneven sizes and depths, hard links across them and a package.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < a + 2; ++b)
            for (int file = 0; file < 20 * (b + 1); ++file)
                dir.write("mixed/A" + std::to_string(a) + "/b" + std::to_string(b) + "/f" +
                              std::to_string(file),
                          std::string(static_cast<size_t>(file * 700), 'x'));
    dir.write("mixed/Kit.framework/lib", std::string(9000, 'k'));
    fs::create_hard_link(root / "A5/b6/f100", root / "A0/hard");
    fs::create_hard_link(root / "A5/b6/f100", root / "Kit.framework/hard");
    fs::create_hard_link(root / "A5/b6/f100", root / "zz-hard");

    auto sequential = scan(root, nullptr, 0, 0);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        auto parallel = scan(root, nullptr, 0, threads);
        ASSERT_EQ(parallel.rows.size(), sequential.rows.size());
        EXPECT_EQ(parallel.total, sequential.total);
        for (const auto& [path, node] : sequential.rows) {
            SCOPED_TRACE(path);
            auto other = parallel.at(path);
            // Same visit order, so the same row ids relative to the root.
            EXPECT_EQ(*other.id - *parallel.at(root).id, *node.id - *sequential.at(root).id);
            EXPECT_EQ(other.bytes, node.bytes);
            EXPECT_EQ(other.childCount, node.childCount);
            EXPECT_EQ(other.protected_, node.protected_);
        }
        EXPECT_EQ(parallel.progress, sequential.progress);
    }
    // The linked file counts once, where the walk meets it first.
    EXPECT_EQ(sequential.at(root / "A0/hard").bytes, test::allocatedBytesOf(root / "zz-hard"));
    EXPECT_EQ(sequential.at(root / "zz-hard").bytes, 0);
}

TEST(OrbiscopeScannerTest, StopStoresWhatWasMeasuredRolledUp) {
    test::TempDir dir;
    auto root = dir / "big";
    for (int folder = 0; folder < 30; ++folder) {
        auto sub = root / ("folder" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 300; ++file)
            std::ofstream((sub / ("file" + std::to_string(file))).string()) << "data";
    }
    std::stop_source stop;
    Scanned scanned;
    OrbiscopeScanner scanner(scanned.db);
    int64_t seen = 0;
    auto progress = [&](int64_t count, const std::string&) {
        seen = count;
        if (count >= 5400) // past the first stored batch
            stop.request_stop();
    };
    EXPECT_THROW(scanner.scan(stop.get_token(), scanned.session, root, progress), Cancelled);
    scanned.load();
    // Every node visited before the stop is stored, none after it, and the tree is summed.
    EXPECT_EQ(static_cast<int64_t>(scanned.rows.size()), seen);
    EXPECT_LT(seen, 1 + 30 + 9000);
    expectConsistent(scanned);
    EXPECT_GT(scanned.at(root).bytes, test::allocatedBytesOf(root));

    // The instance is idle again and scans from scratch.
    Scanned again;
    again.db = scanned.db;
    again.total = scanner.scan({}, again.session, root, nullptr);
    again.load();
    EXPECT_EQ(again.rows.size(), 1u + 30u + 9000u);
    expectConsistent(again);
}

// The level index is left out while a scan writes its rows. A stopped scan builds it before it
// ends; a finished one leaves it to completeLevelIndex(), and until then its levels are read in
// the map's order all the same. Afterwards a level is read through the index, and rows of an
// earlier scan in the same database are in it too.
TEST(OrbiscopeScannerTest, EveryWayOutOfAScanLeavesTheLevelIndexInPlace) {
    test::TempDir dir;
    auto root = dir / "tree";
    for (int folder = 0; folder < 3; ++folder) {
        auto sub = root / ("folder" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 2000; ++file)
            std::ofstream((sub / ("file" + std::to_string(file))).string())
                << std::string(file % 7 * 5000, 'x');
    }
    auto shared = AppDatabase::inMemory();
    auto levelIndexes = [&] {
        return shared->read([](Connection& c) {
            return *c.scalar<int64_t>(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'space_node_level'");
        });
    };
    auto levelPlan = [&] {
        return shared->read([](Connection& c) {
            std::string details;
            SQLite::Statement plan(c.database(),
                                   "EXPLAIN QUERY PLAN SELECT id FROM space_node WHERE parent_id = 1 "
                                   "AND session_id = 's' ORDER BY bytes DESC, name ASC");
            while (plan.executeStep())
                details += plan.getColumn(3).getString() + "; ";
            return details;
        });
    };
    struct Case {
        const char* what;
        int64_t stopAt; // 0: runs to its end
    } cases[] = {{"finished", 0},
                 {"stopped before the first batch is written", 100},
                 {"stopped after batches were written", 5400},
                 {"a second finished scan", 0}};
    std::vector<std::string> sessions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanSession session(Module::orbiscope, std::nullopt, true);
        sessions.push_back(session.id);
        std::stop_source stop;
        OrbiscopeScanner scanner(shared);
        auto progress = [&](int64_t count, const std::string&) {
            if (c.stopAt > 0 && count >= c.stopAt)
                stop.request_stop();
        };
        // Every stored level of every scan so far comes back in the map's order.
        auto expectLevelsInOrder = [&] {
            for (const auto& id : sessions) {
                auto folders = shared->read([&](Connection& connection) {
                    return connection.column<int64_t>(
                        "SELECT id FROM space_node WHERE session_id = ? AND is_dir = 1", id);
                });
                ASSERT_FALSE(folders.empty());
                for (auto folder : folders) {
                    auto level = OrbiscopeScanner::children(*shared, id, folder);
                    auto stored = shared->read([&](Connection& connection) {
                        return connection.fetchAll<SpaceNode>(
                            "WHERE parent_id = ? ORDER BY bytes DESC, name ASC", folder);
                    });
                    ASSERT_EQ(level, stored);
                }
            }
        };
        if (c.stopAt > 0) {
            EXPECT_THROW(scanner.scan(stop.get_token(), session, root, progress), Cancelled);
        } else {
            scanner.scan({}, session, root, progress);
            EXPECT_EQ(levelIndexes(), 0);
            expectLevelsInOrder();
            OrbiscopeScanner::completeLevelIndex(*shared);
        }
        EXPECT_EQ(levelIndexes(), 1);
        auto plan = levelPlan();
        EXPECT_NE(plan.find("space_node_level"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        expectLevelsInOrder();
    }
}

// Building the index sorts the rows of every scan kept: with a large store of earlier scans the
// index stays while a scan writes, as it does with a small one only once the rows are in.
TEST(OrbiscopeScannerTest, TheLevelIndexStaysWhileWritingOnlyAfterManyStoredRows) {
    test::TempDir dir;
    for (int file = 0; file < 1000; ++file)
        dir.write("tree/folder/file" + std::to_string(file), "x");
    struct Case {
        const char* what;
        int64_t storedBefore; // the highest row id already stored; 0 for none
        bool indexWhileWriting;
    } cases[] = {{"an empty store", 0, false},
                 {"a store at the limit", SpaceTree::rebuildLimit, false},
                 {"a store past the limit", SpaceTree::rebuildLimit + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = AppDatabase::inMemory();
        if (c.storedBefore > 0)
            db->write({}, [&](Connection& connection) {
                connection.execute(
                    "INSERT INTO space_node (id, session_id, path, name) VALUES (?, 'old', '/old', 'old')",
                    c.storedBefore);
            });
        auto hasIndex = [&] {
            return db->read([](Connection& connection) {
                return *connection.scalar<int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                                   "AND name = 'space_node_level'") > 0;
            });
        };
        std::optional<bool> whileWriting;
        ScanSession session(Module::orbiscope, std::nullopt, true);
        OrbiscopeScanner scanner(db);
        scanner.scan({}, session, dir / "tree", [&](int64_t count, const std::string&) {
            if (count >= 400 && !whileWriting)
                whileWriting = hasIndex();
        });
        ASSERT_TRUE(whileWriting);
        EXPECT_EQ(*whileWriting, c.indexWhileWriting);
        OrbiscopeScanner::completeLevelIndex(*db);
        EXPECT_TRUE(hasIndex());
    }
}

// Completing the index while another scan writes would have that scan keep it up to date row by
// row, the cost the scan leaves it out for: the completion leaves it to that scan.
TEST(OrbiscopeScannerTest, CompletingTheLevelIndexWaitsForAScanThatIsWriting) {
    test::TempDir dir;
    for (int file = 0; file < 1000; ++file)
        dir.write("tree/folder/file" + std::to_string(file), "x");
    auto db = AppDatabase::inMemory();
    auto hasIndex = [&] {
        return db->read([](Connection& connection) {
            return *connection.scalar<int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                               "AND name = 'space_node_level'") > 0;
        });
    };
    std::optional<bool> builtWhileWriting;
    ScanSession session(Module::orbiscope, std::nullopt, true);
    OrbiscopeScanner scanner(db);
    scanner.scan({}, session, dir / "tree", [&](int64_t count, const std::string&) {
        if (count >= 400 && !builtWhileWriting) {
            OrbiscopeScanner::completeLevelIndex(*db);
            builtWhileWriting = hasIndex();
        }
    });
    ASSERT_TRUE(builtWhileWriting);
    EXPECT_FALSE(*builtWhileWriting);
    OrbiscopeScanner::completeLevelIndex(*db);
    EXPECT_TRUE(hasIndex());
}

TEST(OrbiscopeScannerTest, SecondScanOnTheSameInstanceIsRefused) {
    test::TempDir dir;
    dir.write("tree/a/file", "x");
    for (int i = 0; i < 300; ++i)
        dir.write("tree/b/file" + std::to_string(i), "y");
    Scanned scanned;
    OrbiscopeScanner scanner(scanned.db);
    std::string refusal;
    int refusals = 0;
    auto progress = [&](int64_t, const std::string&) {
        if (refusals++ > 0)
            return;
        try {
            ScanSession other(Module::orbiscope, std::nullopt, true);
            scanner.scan({}, other, dir / "tree", nullptr);
        } catch (const OrbiscopeScanner::ScanError& error) {
            refusal = error.description();
        }
    };
    scanned.total = scanner.scan({}, scanned.session, dir / "tree", progress);
    EXPECT_EQ(refusal, "A Orbiscope scan is already running on this scanner");
    scanned.load();
    EXPECT_EQ(scanned.rows.size(), 1u + 2u + 301u); // the running scan was not disturbed
    expectConsistent(scanned);
    EXPECT_EQ(scanner.scan({}, scanned.session, dir / "tree/a", nullptr), scanned.at(dir / "tree/a").bytes);
}

// What the map refuses to remove it still measures: a protected folder is drawn locked, sized
// whole, and counts in its parent's total.
TEST(OrbiscopeScannerTest, ProtectedPathsAreMeasuredAndDrawnLocked) {
    // The test's own home: its Trash and its SSH keys are protected paths.
    const fs::path home(SafetyRules::home());
    const fs::path local = home / ".local";
    const fs::path trash = fs::path(Trash::homeTrashLocation());
    ASSERT_TRUE(trash.string().starts_with(local.string())) << trash;
    const std::string big(200'000, 't');
    fs::create_directories(trash / "files");
    std::ofstream((trash / "files/old-video.mp4").string()) << big;
    fs::create_directories(local / "lib");
    std::ofstream((local / "lib/tool.so").string()) << "lib";
    fs::create_directories(home / ".ssh");
    std::ofstream((home / ".ssh/id_ed25519").string()) << "secret";

    auto scanned = scan(local);
    ASSERT_TRUE(scanned.has(trash));
    const auto& locked = scanned.at(trash);
    EXPECT_TRUE(locked.protected_);
    EXPECT_TRUE(locked.isDir);
    EXPECT_GE(locked.bytes, test::allocatedBytesOf(trash / "files/old-video.mp4"));
    EXPECT_GE(locked.childCount, 1);
    EXPECT_FALSE(scanned.has(trash / "files")); // sized whole: nothing below it is drawn
    EXPECT_TRUE(scanned.has(local / "lib/tool.so"));
    EXPECT_FALSE(scanned.at(local / "lib").protected_);
    EXPECT_EQ(scanned.total, scanned.at(local).bytes);
    EXPECT_GE(scanned.total, locked.bytes + scanned.at(local / "lib").bytes);
    expectConsistent(scanned);

    // A protected folder chosen as the root is walked; what lies inside is drawn locked.
    auto keys = scan(home / ".ssh");
    ASSERT_TRUE(keys.has(home / ".ssh/id_ed25519"));
    EXPECT_TRUE(keys.at(home / ".ssh/id_ed25519").protected_);
    EXPECT_FALSE(keys.at(home / ".ssh").protected_);
    EXPECT_EQ(keys.total,
              test::allocatedBytesOf(home / ".ssh") + test::allocatedBytesOf(home / ".ssh/id_ed25519"));
    fs::remove_all(home / ".ssh");
    fs::remove_all(local / "lib");
    fs::remove_all(trash / "files/old-video.mp4");
}

TEST(OrbiscopeScannerTest, UnlistableFolderIsAProtectedLeafForAnOrdinaryUser) {
    test::TempDir dir;
    auto root = dir / "shared";
    dir.write("shared/open/file.txt", "visible");
    dir.write("shared/locked/secret.txt", std::string(8000, 's'));
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root / "open").c_str(), 0755), 0);
    ASSERT_EQ(chmod((root / "open/file.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod((root / "locked").c_str(), 0), 0);

    // The scan runs as nobody, for whom no rights are overridden.
    test::asNobody([&] {
        auto scanned = scan(root);
        const auto& locked = scanned.at(root / "locked");
        EXPECT_TRUE(locked.protected_);
        EXPECT_TRUE(locked.isDir);
        EXPECT_EQ(locked.childCount, 0);
        EXPECT_FALSE(scanned.has(root / "locked/secret.txt"));
        EXPECT_FALSE(scanned.at(root / "open").protected_);
        EXPECT_TRUE(scanned.has(root / "open/file.txt"));
        EXPECT_EQ(locked.bytes, test::allocatedBytesOf(root / "locked"));
    });
}

// A folder sized whole that holds one it cannot read: counted without it, and marked, never
// silently short.
TEST(OrbiscopeScannerTest, ALeafWithAnUnreadableFolderInsideIsMarked) {
    test::TempDir dir;
    auto root = dir / "shared";
    dir.write("shared/Tool.app/Contents/info", "visible");
    dir.write("shared/Tool.app/Locked/secret", std::string(8000, 's'));
    for (const char* folder : {"", "/shared", "/shared/Tool.app", "/shared/Tool.app/Contents"})
        ASSERT_EQ(chmod((dir.path().string() + folder).c_str(), 0755), 0);
    ASSERT_EQ(chmod((root / "Tool.app/Contents/info").c_str(), 0644), 0);
    ASSERT_EQ(chmod((root / "Tool.app/Locked").c_str(), 0), 0);
    test::asNobody([&] {
        auto scanned = scan(root);
        EXPECT_TRUE(scanned.at(root / "Tool.app").protected_);
        EXPECT_EQ(scanned.at(root / "Tool.app").childCount, 1);
    });
}

// Deeper than any stack of recursive calls allows: the levels past the depth limit are sized
// whole, to the last byte.
TEST(OrbiscopeScannerTest, ATreeTwentyThousandLevelsDeepIsMeasuredInFull) {
    test::TempDir dir("deep", test::deepTreeBase());
    auto tree = test::makeDeepTree(dir.path(), "deep", 20'000, 500);
    auto scanned = scan(tree.top);
    EXPECT_EQ(scanned.total, tree.fileBytes + tree.folderBytes);
    for (const auto& [path, node] : scanned.rows)
        EXPECT_FALSE(node.protected_) << path;
    scanned = {};
    test::removeDeepTree(tree.top);
}

// Reading folders is no use of them: their access times stay where they were, for the folders it
// lists and those it sizes whole alike (the other scans and the inventory rely on them).
TEST(OrbiscopeScannerTest, LeavesTheAccessTimesOfFoldersAlone) {
    test::TempDir dir;
    auto root = dir / "home";
    dir.write("home/Documents/notes/a.txt", "a");
    dir.write("home/Tool.app/Contents/b", "b");
    // Read in 2020, written before: the next plain read moves the access time ("relatime").
    const time_t readAt = 1577836800, writtenAt = 1546300800;
    const fs::path folders[] = {root, root / "Documents", root / "Documents/notes", root / "Tool.app",
                                root / "Tool.app/Contents"};
    for (const auto& folder : folders) {
        timespec times[2]{{readAt, 0}, {writtenAt, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
    }
    for (unsigned threads : {0u, 2u}) {
        scan(root, nullptr, 0, threads);
        for (const auto& folder : folders) {
            struct stat st {};
            ASSERT_EQ(stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_atime, readAt) << folder << " with " << threads << " threads";
        }
    }
}

TEST(OrbiscopeScannerTest, CancelledScanStoresATreeThatSumsAtEveryStopPoint) {
    test::TempDir dir;
    auto root = dir / "nested";
    // Folders of about 3,000 and 300 nodes, so batches end inside folders at every level: some
    // folders are summed before the stop, some were stored before their walk ended, some are cut
    // short by it.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 10; ++b) {
            auto folder = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
            fs::create_directories(folder);
            for (int file = 0; file < 300; ++file)
                std::ofstream((folder / ("f" + std::to_string(file))).string())
                    << std::string(file % 5000, 'x');
        }
    for (unsigned threads : {0u, 4u})
        for (int64_t stopAt : {400, 4800, 5200, 6300, 8700}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, stop at " << stopAt);
            std::stop_source stop;
            Scanned scanned;
            EXPECT_THROW(
                {
                    OrbiscopeScanner scanner(scanned.db, threads);
                    scanner.scan(stop.get_token(), scanned.session, root,
                                 [&](int64_t count, const std::string&) {
                                     if (count >= stopAt)
                                         stop.request_stop();
                                 });
                },
                Cancelled);
            scanned.load();
            ASSERT_GT(scanned.rows.size(), 1u);
            expectConsistent(scanned);
            // Independently of the sums: the root holds every stored file and every folder's own space.
            int64_t expected = 0;
            for (const auto& [path, node] : scanned.rows)
                expected += node.isDir ? test::allocatedBytesOf(path) : node.bytes;
            EXPECT_EQ(scanned.at(root).bytes, expected);
        }
}

TEST(OrbiscopeScannerTest, SecondScanIntoTheSameSessionLeavesTheFirstTreeAsItWas) {
    test::TempDir dir;
    for (int i = 0; i < 40; ++i)
        dir.write("one/sub" + std::to_string(i % 4) + "/file" + std::to_string(i), std::string(i * 300, 'o'));
    dir.write("two/inner/file", std::string(9000, 't'));
    Scanned scanned;
    OrbiscopeScanner scanner(scanned.db);
    scanned.total = scanner.scan({}, scanned.session, dir / "one", nullptr);
    scanned.load();
    auto first = scanned.rows;

    // The second one is stopped, so its tree is completed by the roll-up over the whole session.
    std::stop_source stop;
    EXPECT_THROW(scanner.scan(stop.get_token(), scanned.session, dir / "two",
                              [&](int64_t, const std::string&) { stop.request_stop(); }),
                 Cancelled);
    scanned.load();
    for (const auto& [path, node] : first)
        EXPECT_EQ(scanned.at(path), node) << path;
    EXPECT_EQ(scanned.at(dir / "one").bytes, scanned.total);
    expectConsistent(scanned);
}

TEST(OrbiscopeScannerTest, LeavesSizedOnListingThreadsReportAndCountAsTheWalkWould) {
    test::TempDir dir;
    auto root = dir / "leaves";
    // Packages large enough for the sizing to report progress, one holding a hard link whose
    // other name the walk meets first ("a-first" sorts before "Big.app").
    for (int package = 0; package < 3; ++package)
        for (int file = 0; file < 700; ++file)
            dir.write("leaves/Big" + std::to_string(package) + ".app/Contents/f" + std::to_string(file),
                      std::string(static_cast<size_t>(file % 9) * 500, 'p'));
    dir.write("leaves/a-first", std::string(20000, 'h'));
    fs::create_hard_link(root / "a-first", root / "Big1.app/Contents/hard");

    auto sequential = scan(root, nullptr, 0, 0);
    auto parallel = scan(root, nullptr, 0, 4);
    EXPECT_EQ(parallel.progress, sequential.progress);
    ASSERT_EQ(parallel.rows.size(), sequential.rows.size());
    for (const auto& [path, node] : sequential.rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parallel.at(path).bytes, node.bytes);
        EXPECT_EQ(parallel.at(path).childCount, node.childCount);
    }
    EXPECT_GT(std::count_if(sequential.progress.begin(), sequential.progress.end(),
                            [](const auto& report) {
                                return report.second.find(".app/Contents/") != std::string::npos;
                            }),
              2);
    // The linked file counts once, at its first name; the package's sizing, done on a thread
    // that cannot know that, is done again by the walk.
    EXPECT_EQ(parallel.at(root / "a-first").bytes, test::allocatedBytesOf(root / "a-first"));
    auto package = root / "Big1.app";
    int64_t withoutLink = test::allocatedBytesOf(package) + test::allocatedBytesOf(package / "Contents");
    for (int file = 0; file < 700; ++file)
        withoutLink += test::allocatedBytesOf(package / "Contents" / ("f" + std::to_string(file)));
    EXPECT_EQ(parallel.at(package).bytes, withoutLink);
    EXPECT_EQ(parallel.total, sequential.total);
}
