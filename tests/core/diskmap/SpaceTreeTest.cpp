/*
 * Checks how a scanned folder tree is stored in the space_node table, summed and read back, each
 * test on an in-memory database of its own. Nodes travel as Pending values that name themselves
 * and their parents by handle, a number the caller picks; insert turns handles into row ids and
 * records them in RowIds for later batches. SpaceTree collects nodes through append, hands over
 * full batches, and writes the rest on flush. Folder sums arrive through settle during a scan or
 * through rollUp afterwards, and children and path read the stored tree.
 */
#include "diskmap/SpaceTree.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrova;

namespace {

const std::string session = "s1";

// parent and handle are the caller's numbers, not row ids; insert looks the parent's row up by
// them. A node without a handle cannot be named as a parent.
SpaceTree::Pending pending(std::string path, std::optional<int64_t> parent, std::optional<int64_t> handle,
                           int64_t depth, bool isDir = true, int64_t bytes = 0, int64_t childCount = 0,
                           const std::string& sessionId = session) {
    // The name has to be cut out before path is moved into the node. "/r/a" gives "a"; a path with
    // no slash would give itself whole, since npos + 1 wraps to 0.
    auto name = path.substr(path.rfind('/') + 1);
    return {SpaceNode(sessionId, std::nullopt, std::move(path), std::move(name), isDir, bytes, childCount,
                      depth, false, false),
            parent, handle};
}

// Looking up an absent path in the result with [] adds a default node, so a missing row shows up
// as wrong values and not as an error.
std::map<std::string, SpaceNode> rowsByPath(AppDatabase& db, const std::string& sessionId = session) {
    std::map<std::string, SpaceNode> rows;
    for (auto& node :
         db.read([&](Connection& c) { return c.fetchAll<SpaceNode>("WHERE session_id = ?", sessionId); }))
        rows[node.path] = node;
    return rows;
}

// Counts the rows of every session, unlike rowsByPath.
int64_t rowCount(AppDatabase& db) {
    return db.read([](Connection& c) { return *c.scalar<int64_t>("SELECT COUNT(*) FROM space_node"); });
}

} // namespace

TEST(SpaceTreeInsertTest, ResolvesParentsFromTheBatchAndFromEarlierBatches) {
    auto db = AppDatabase::inMemory();
    SpaceTree::RowIds known;
    std::vector<SpaceTree::Pending> first{pending("/r", std::nullopt, 0, 0), pending("/r/a", 0, 1, 1)};
    auto firstRows = SpaceTree::insert({}, first, known, *db);
    ASSERT_EQ(firstRows.size(), 2u);

    // The second batch names parents from the first batch and from earlier in itself; the
    // "Other items" node has no handle and so no entry in the result.
    std::vector<SpaceTree::Pending> second{pending("/r/a/b", 1, 2, 2),
                                           pending("/r/a/b/f", 2, 3, 3, false, 4096),
                                           pending("/r/Other items", 0, std::nullopt, 1, true, 10, 2)};
    // "/r/a/b" finds handle 1 in known, while "/r/a/b/f" needs handle 2, which this same call has
    // just assigned. The returned pairs keep the batch order.
    auto secondRows = SpaceTree::insert({}, second, known, *db);
    ASSERT_EQ(secondRows.size(), 2u);
    EXPECT_EQ(secondRows[0].first, 2);
    EXPECT_EQ(secondRows[1].first, 3);

    auto rows = rowsByPath(*db);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(rows["/r"].parentId);
    EXPECT_EQ(rows["/r/a"].parentId, rows["/r"].id);
    EXPECT_EQ(rows["/r/a/b"].parentId, rows["/r/a"].id);
    EXPECT_EQ(rows["/r/a/b/f"].parentId, rows["/r/a/b"].id);
    EXPECT_EQ(rows["/r/Other items"].parentId, rows["/r"].id);
    EXPECT_EQ(known.find(3), rows["/r/a/b/f"].id);
    // insert also fills in the id on the caller's own Pending nodes, so the batch, known and the
    // table agree.
    EXPECT_EQ(second[1].node.id, rows["/r/a/b/f"].id);
}

TEST(SpaceTreeInsertTest, BatchWithAMissingParentStoresNothing) {
    auto db = AppDatabase::inMemory();
    SpaceTree::RowIds known;
    // Handle 7 was never stored; the rows before it in the batch must roll back with it, and a
    // parent that only comes later in the batch does not count.
    std::vector<SpaceTree::Pending> batch{pending("/r", std::nullopt, 0, 0), pending("/r/a", 0, 1, 1),
                                          pending("/r/x/lost", 7, 2, 2), pending("/r/x", 0, 7, 1)};
    try {
        SpaceTree::insert({}, batch, known, *db);
        FAIL() << "insert succeeded";
    } catch (const DiskMapScanError& error) {
        EXPECT_STREQ(error.description(), "parent of /r/x/lost was not inserted before its child");
    }
    EXPECT_EQ(rowCount(*db), 0);
    // known must be as untouched as the table. If handles 0 and 1 stayed in it after the rollback,
    // a later batch could point at rows that do not exist.
    EXPECT_FALSE(known.find(0));
    EXPECT_FALSE(known.find(1));
}

TEST(SpaceTreeFlushTest, WritesFullBatchesWhileAppendingAndKeepsParentsAcrossThem) {
    auto db = AppDatabase::inMemory();
    SpaceTree tree(db);
    // Nothing pending: no write is even started, so a stopped scan's token does not matter.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_NO_THROW(tree.flush(stopped.get_token()));
    EXPECT_EQ(rowCount(*db), 0);

    // A root with folders of 7 files each: parents and children fall into different batches.
    int64_t appended = 0;
    auto add = [&](SpaceTree::Pending node) {
        tree.append({}, std::move(node));
        ++appended;
        // 4999 and 5000 bracket the batch size: append must hold the nodes back one short of it
        // and hand them over on reaching it.
        if (appended == 4999) {
            EXPECT_EQ(tree.pending().size(), 4999u);
            EXPECT_EQ(rowCount(*db), 0) << "written before the batch was full";
        }
        if (appended == 5000) {
            EXPECT_TRUE(tree.pending().empty()) << "a full batch was not handed over";
            // An empty pending list shows that the batch was handed over, not that its rows are
            // stored, so the flush comes before the count.
            tree.flush({});
            EXPECT_EQ(rowCount(*db), 5000);
        }
    };
    int64_t handle = 0;
    add(pending("/r", std::nullopt, handle++, 0));
    // Each round adds a folder and 7 files, so the loop overshoots its limit: 1 + 1500 * 8 = 12001
    // nodes. The 5000th is the sixth file of "/r/d624"; the seventh lands in the next batch and
    // must find its parent's row id from the earlier one.
    for (int folder = 0; appended < 12'000; ++folder) {
        int64_t folderHandle = handle++;
        std::string folderPath = "/r/d" + std::to_string(folder);
        add(pending(folderPath, 0, folderHandle, 1));
        for (int file = 0; file < 7; ++file)
            add(pending(folderPath + "/f" + std::to_string(file), folderHandle, handle++, 2, false, 512));
    }
    // Two full batches are gone by now, which leaves 12001 - 10000 = 2001 nodes for the final
    // flush.
    EXPECT_EQ(static_cast<int64_t>(tree.pending().size()), appended - 10000);
    tree.flush({});
    EXPECT_EQ(rowCount(*db), appended);

    // Counts child rows whose parent is absent, is not exactly one level up, or has a path that
    // does not begin the child's. The slash is part of the comparison, so "/r/d1" does not pass as
    // the parent of "/r/d10/f0".
    auto orphans = db->read([](Connection& c) {
        return *c.scalar<int64_t>("SELECT COUNT(*) FROM space_node AS child LEFT JOIN space_node AS parent "
                                  "ON parent.id = child.parent_id WHERE child.parent_id IS NOT NULL "
                                  "AND (parent.id IS NULL OR parent.depth + 1 != child.depth "
                                  "OR substr(child.path, 1, length(parent.path) + 1) != parent.path || '/')");
    });
    EXPECT_EQ(orphans, 0);
}

TEST(SpaceTreeFlushTest, StoppedFlushKeepsItsNodesForTheFinalStore) {
    auto db = AppDatabase::inMemory();
    SpaceTree tree(db);
    tree.append({}, pending("/r", std::nullopt, 0, 0));
    tree.flush({});
    tree.append({}, pending("/r/a", 0, 1, 1));
    tree.append({}, pending("/r/a/f", 1, 2, 2, false, 8));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(tree.flush(stop.get_token()), Cancelled);
    ASSERT_EQ(tree.pending().size(), 2u);
    EXPECT_EQ(rowCount(*db), 1);

    // "/r/a" names handle 0, which the earlier flush stored, so insert needs the tree's own
    // rowIDs() to find it; with an empty RowIds it would fail for a missing parent.
    auto rest = tree.takePending();
    SpaceTree::insert({}, rest, tree.rowIDs(), *db);
    auto rows = rowsByPath(*db);
    EXPECT_EQ(rows["/r/a/f"].parentId, rows["/r/a"].id);
    EXPECT_EQ(rows["/r/a"].parentId, rows["/r"].id);
}

// The order matters: "/r/a/deep" has to become 1000 before "/r/a" adds it to the 100 of f1. Summed
// from the top, "/r/a" would get 100, because deep still holds 0.
TEST(SpaceTreeRollUpTest, SumsFoldersDeepestFirstAndLeavesLeavesAlone) {
    auto db = AppDatabase::inMemory();
    SpaceTree::RowIds known;
    std::vector<SpaceTree::Pending> batch{
        pending("/r", std::nullopt, 0, 0),
        pending("/r/a", 0, 1, 1),
        pending("/r/a/f1", 1, 2, 2, false, 100),
        pending("/r/a/deep", 1, 3, 2),
        pending("/r/a/deep/f2", 3, 4, 3, false, 1000),
        pending("/r/empty", 0, 5, 1),                               // all children skipped
        pending("/r/pkg.app", 0, 6, 1, true, 5000, 12),             // leaf sized whole
        pending("/r/file", 0, 7, 1, false, 7, 0),                   // a file keeps its size
        pending("/r/Other items", 0, std::nullopt, 1, true, 30, 3), // overflow node
    };
    SpaceTree::insert({}, batch, known, *db);
    // Another session's tree stays as written.
    std::vector<SpaceTree::Pending> other{pending("/o", std::nullopt, 0, 0, true, 0, 0, "s2"),
                                          pending("/o/f", 0, 1, 1, false, 9, 0, "s2")};
    // The second tree uses handles 0 and 1 again, so it needs a RowIds of its own to keep the two
    // trees' parents apart.
    SpaceTree::RowIds otherKnown;
    SpaceTree::insert({}, other, otherKnown, *db);

    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });

    struct Expected {
        const char* path;
        int64_t bytes;
        int64_t childCount;
    };
    // A folder without child rows keeps what it was stored with, as pkg.app does with 5000 and 12.
    // The root adds its direct children, 1100 + 0 + 5000 + 7 + 30 = 6137, and counts five of them,
    // the empty folder included.
    const Expected table[] = {
        {"/r/a/deep", 1000, 1},          {"/r/a", 1100, 2}, {"/r/empty", 0, 0},
        {"/r/pkg.app", 5000, 12},        {"/r/file", 7, 0}, {"/r/Other items", 30, 3},
        {"/r", 1100 + 5000 + 7 + 30, 5},
    };
    auto rows = rowsByPath(*db);
    for (const auto& expected : table) {
        SCOPED_TRACE(expected.path);
        EXPECT_EQ(rows[expected.path].bytes, expected.bytes);
        EXPECT_EQ(rows[expected.path].childCount, expected.childCount);
    }
    // The 9 bytes of "/o/f" would show here if rollUp reached past its session.
    EXPECT_EQ(rowsByPath(*db, "s2")["/o"].bytes, 0);

    // An empty session rolls up without error.
    db->write({}, [](Connection& c) { SpaceTree::rollUp("none", c); });
}

TEST(SpaceTreeQueryTest, ChildrenComeLargestFirstThenByName) {
    auto db = AppDatabase::inMemory();
    SpaceTree::RowIds known;
    // "/r/b" is stored before "/r/a" with the same 10 bytes, so insertion order alone would not
    // give the names expected below.
    std::vector<SpaceTree::Pending> batch{
        pending("/r", std::nullopt, 0, 0),        pending("/r/b", 0, 1, 1, false, 10),
        pending("/r/c", 0, 2, 1, false, 50),      pending("/r/a", 0, 3, 1, false, 10),
        pending("/r/leaf", 0, 4, 1, true, 10, 3),
    };
    SpaceTree::insert({}, batch, known, *db);
    std::vector<SpaceTree::Pending> other{pending("/o", std::nullopt, 0, 0, true, 0, 0, "s2")};
    SpaceTree::RowIds otherKnown;
    SpaceTree::insert({}, other, otherKnown, *db);

    // No parent id asks for the top level of the session.
    auto top = SpaceTree::children(*db, session, std::nullopt);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, "/r");

    std::vector<std::string> names;
    for (const auto& node : SpaceTree::children(*db, session, *known.find(0)))
        names.push_back(node.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b", "leaf"}));

    // The leaf has a child count of 3 but no child rows, and the query goes by rows.
    EXPECT_TRUE(SpaceTree::children(*db, session, *known.find(4)).empty());
    EXPECT_TRUE(SpaceTree::children(*db, "s2", *known.find(0)).empty());
}

TEST(SpaceTreeQueryTest, PathRunsFromTheRootAndStopsAtFifteenNodes) {
    auto db = AppDatabase::inMemory();
    SpaceTree::RowIds known;
    // Handle and depth are the same number in this chain, so known.find(19) is the deepest of its
    // 20 nodes.
    std::vector<SpaceTree::Pending> chain{pending("/r", std::nullopt, 0, 0)};
    std::string path = "/r";
    for (int64_t depth = 1; depth < 20; ++depth) {
        path += "/d" + std::to_string(depth);
        chain.push_back(pending(path, depth - 1, depth, depth));
    }
    SpaceTree::insert({}, chain, known, *db);

    auto root = SpaceTree::path(*db, *known.find(0));
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].path, "/r");

    auto third = SpaceTree::path(*db, *known.find(2));
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third.front().path, "/r");
    EXPECT_EQ(third.back().path, "/r/d1/d2");

    // The limit cuts at the root's end: of depths 0 to 19 the nodes 5 to 19 remain, so the first
    // node of a long path is not the root.
    auto deepest = SpaceTree::path(*db, *known.find(19));
    ASSERT_EQ(deepest.size(), 15u);
    EXPECT_EQ(deepest.front().depth, 5);
    EXPECT_EQ(deepest.back().depth, 19);

    EXPECT_TRUE(SpaceTree::path(*db, 999'999).empty());
}

TEST(SpaceTreeRollUpTest, RunningItAgainOrOverASecondTreeChangesNothingSummed) {
    auto db = AppDatabase::inMemory();
    // Folders hold their own space until summed.
    auto tree = [](const std::string& root) {
        return std::vector<SpaceTree::Pending>{
            pending(root, std::nullopt, 0, 0, true, 4096),
            pending(root + "/a", 0, 1, 1, true, 4096),
            pending(root + "/a/f", 1, 2, 2, false, 100),
            pending(root + "/g", 0, 3, 1, false, 7),
        };
    };
    auto first = tree("/r");
    SpaceTree::RowIds firstKnown;
    SpaceTree::insert({}, first, firstKnown, *db);
    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });
    auto summed = rowsByPath(*db);
    // A folder's own space stays in its sum: "/r/a" is 4096 + 100 = 4196, and "/r" is 4096 + 4196
    // + 7 = 8299.
    EXPECT_EQ(summed["/r/a"].bytes, 4096 + 100);
    EXPECT_EQ(summed["/r"].bytes, 4096 + 4096 + 100 + 7);
    EXPECT_EQ(summed["/r"].childCount, 2);

    // The sum replaces the folder's own bytes in the row, so adding the children a second time
    // would turn "/r/a" from 4196 into 4296.
    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });
    EXPECT_EQ(rowsByPath(*db), summed);

    // A second scan into the same session: its tree is summed, the first one stays as it was.
    auto second = tree("/s");
    SpaceTree::RowIds secondKnown;
    SpaceTree::insert({}, second, secondKnown, *db);
    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });
    auto both = rowsByPath(*db);
    for (const auto& [path, node] : summed)
        EXPECT_EQ(both[path], node) << path;
    EXPECT_EQ(both["/s"].bytes, summed["/r"].bytes);
    EXPECT_EQ(both["/s/a"].childCount, 1);
}

TEST(SpaceTreeFlushTest, FolderSumsReachWaitingNodesAndStoredRowsAlike) {
    auto db = AppDatabase::inMemory();
    SpaceTree tree(db);
    // "/r/a" is handed to the writer with the first full batch before its walk ends; "/r/b"
    // ends while its node still waits.
    int64_t handle = 0;
    auto root = tree.append({}, pending("/r", std::nullopt, handle++, 0, true, 10));
    auto a = tree.append({}, pending("/r/a", 0, handle++, 1, true, 20));
    int64_t aBytes = 20;
    // The first batch takes the root, "/r/a" and 4998 files; the loop ends when one more file
    // waits alone. By then handle is 5001, and "/r/a" has 4999 files and 20 + 4999 = 5019 bytes.
    while (tree.pending().size() != 1 || handle < 10) {
        tree.append({}, pending("/r/a/f" + std::to_string(handle), 1, handle, 2, false, 1));
        ++handle;
        ++aBytes;
    }
    // Handles 0 and 1 went to the root and "/r/a"; the others so far are its files.
    int64_t aChildren = handle - 2;
    tree.settle(a, 1, aBytes, aChildren);
    int64_t bHandle = handle++;
    auto b = tree.append({}, pending("/r/b", 0, bHandle, 1, true, 30));
    tree.append({}, pending("/r/b/f", bHandle, handle++, 2, false, 5));
    tree.settle(b, bHandle, 35, 1);
    // settle takes finished totals, own bytes included, and not amounts to add: "/r/b" got 30 + 5
    // = 35, and the root gets 10 + 5019 + 35 = 5064.
    tree.settle(root, 0, 10 + aBytes + 35, 2);
    tree.flush({});

    auto rows = rowsByPath(*db);
    EXPECT_EQ(rows["/r/a"].bytes, aBytes);
    EXPECT_EQ(rows["/r/a"].childCount, aChildren);
    EXPECT_EQ(rows["/r/b"].bytes, 35);
    EXPECT_EQ(rows["/r"].bytes, 10 + aBytes + 35);
    EXPECT_EQ(rows["/r"].childCount, 2);
    // Nothing is left for the roll-up.
    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });
    EXPECT_EQ(rowsByPath(*db), rows);
}

TEST(SpaceTreeFlushTest, SumsLostWithAStoppedWriteAreCompletedByTheRollUp) {
    auto db = AppDatabase::inMemory();
    SpaceTree tree(db);
    tree.append({}, pending("/r", std::nullopt, 0, 0, true, 10));
    auto a = tree.append({}, pending("/r/a", 0, 1, 1, true, 20));
    tree.flush({});
    tree.append({}, pending("/r/a/f", 1, 2, 2, false, 5));
    tree.settle(a, 1, 25, 1); // travels with the next batch, which the stop holds back

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(tree.flush(stop.get_token()), Cancelled);
    auto rest = tree.takePending();
    // Just the file comes back. The sum for "/r/a" is not among the nodes, because that row was
    // already stored by the first flush.
    ASSERT_EQ(rest.size(), 1u);
    SpaceTree::insert({}, rest, tree.rowIDs(), *db);
    EXPECT_EQ(rowsByPath(*db)["/r/a"].childCount, 0);

    // rollUp works from the stored rows, so it needs nothing from the lost settle: 20 + 5 = 25 for
    // "/r/a", then 10 + 25 = 35 for the root.
    db->write({}, [](Connection& c) { SpaceTree::rollUp(session, c); });
    auto rows = rowsByPath(*db);
    EXPECT_EQ(rows["/r/a"].bytes, 25);
    EXPECT_EQ(rows["/r/a"].childCount, 1);
    EXPECT_EQ(rows["/r"].bytes, 35);
}
