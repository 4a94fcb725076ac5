/*
 * Checks how the group list model turns snapshots into rows for a view. A shared builder supplies
 * groups and findings; each test hands a built snapshot to setSnapshot and reads the result
 * through roles, row lookups and signal spies. The later tests edit their builder and load it
 * again, so the model can be seen updating rows in place. Group figures come from the group
 * records, while ticked figures are summed from the findings that name the group. Spies are
 * created after the first load so that they count only the update under test.
 */
#include "models/FindingGroupListModel.h"

#include "SnapshotBuilder.h"

#include "cleanup/Format.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

using test::ModelWatch;
using test::SnapshotBuilder;
using C = FindingCategory;
using R = FindingGroupListModel;

// Positions matter to the callers, which edit records by index: s1 is findings[4]. Photos is
// partly ticked (p1 and p3, 2'000'000 of 3'000'000 bytes), caches has items but no bytes, and
// "empty" has neither. "loose" is ticked but names no group, so its 5 bytes must not appear in any
// row.
SnapshotBuilder duplicates() {
    SnapshotBuilder builder;
    builder.group("photos", C::duplicate, 3'000'000, 3)
        .group("caches", C::systemJunk, 0, 7)
        .group("songs", C::duplicate, 1, 1)
        .group("empty", C::duplicate, 0, 0);
    builder.finding("p1", 1'000'000, true, C::duplicate, "photos")
        .finding("p2", 1'000'000, false, C::duplicate, "photos")
        .finding("p3", 1'000'000, true, C::duplicate, "photos")
        .finding("c1", 0, true, C::systemJunk, "caches")
        .finding("s1", 1, false, C::duplicate, "songs")
        .finding("loose", 5, true, C::duplicate);
    return builder;
}

TEST(FindingGroupListModelTest, RowsShowTheGroupAndWhatOfItIsTicked) {
    FindingGroupListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(duplicates().build());

    struct Case {
        std::string id;
        QString countText;
        qint64 selectedCount, selectedBytes;
    } cases[] = {
        {"photos", QString::fromStdString(Format::bytes(3'000'000)), 2, 2'000'000},
        {"caches", "7", 1, 0}, // no bytes: the number of items stands in
        {"songs", QString::fromStdString(Format::bytes(1)), 0, 0},
        {"empty", "0", 0, 0},
    };
    ASSERT_EQ(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.id);
        auto index = model.index(row);
        EXPECT_EQ(model.data(index, R::IdRole).toString().toStdString(), c.id);
        EXPECT_EQ(model.data(index, R::NameRole), model.data(index, Qt::DisplayRole));
        EXPECT_EQ(model.data(index, R::CountTextRole).toString(), c.countText);
        EXPECT_EQ(model.data(index, R::SelectedCountRole).toLongLong(), c.selectedCount);
        EXPECT_EQ(model.data(index, R::SelectedBytesRole).toLongLong(), c.selectedBytes);
        // Follows the ticked count, not the bytes: caches has one ticked item of 0 bytes and still
        // has a selection.
        EXPECT_EQ(model.data(index, R::HasSelectionRole).toBool(), c.selectedCount > 0);
        EXPECT_EQ(model.data(index, R::SortOrderRole).toLongLong(), row);
        EXPECT_FALSE(model.data(index, R::RepresentativePathRole).isValid());
    }
    EXPECT_EQ(model.data(model.index(1), R::CategoryRole).toString(), "system_junk");
    EXPECT_EQ(model.data(model.index(0), R::ItemCountRole).toLongLong(), 3);
    EXPECT_EQ(model.data(model.index(0), R::TotalBytesRole).toLongLong(), 3'000'000);

    // The filter renumbers the rows: without caches, the rows 0, 1 and 2 are photos, songs and
    // empty.
    model.setCategory(C::duplicate);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowOf("songs"), 1);
    EXPECT_EQ(model.rowOf("caches"), -1);
    ASSERT_NE(model.groupAt(2), nullptr);
    EXPECT_EQ(model.groupAt(2)->id, "empty");
    EXPECT_EQ(model.groupAt(3), nullptr);
}

TEST(FindingGroupListModelTest, TickingAFindingRefreshesTheTickedFiguresInPlace) {
    auto builder = duplicates();
    FindingGroupListModel model;
    ModelWatch watch(&model);
    model.setCategory(C::duplicate);
    model.setSnapshot(builder.build());
    QPersistentModelIndex songs(model.index(1));
    EXPECT_FALSE(model.data(songs, R::HasSelectionRole).toBool());

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    builder.snapshot.findings[4].selected = true; // s1
    model.setSnapshot(builder.build());

    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(songs.row(), 1);
    EXPECT_TRUE(model.data(songs, R::HasSelectionRole).toBool());
    EXPECT_EQ(model.data(songs, R::SelectedBytesRole).toLongLong(), 1);
    // The group records did not change; only the ticked figures are announced, for every row.
    ASSERT_EQ(changed.count(), 1);
    // One range spans all three listed rows although only songs gained a tick, so a view reads
    // these roles again for photos and empty too.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{R::SelectedCountRole, R::SelectedBytesRole, R::HasSelectionRole}));
}

TEST(FindingGroupListModelTest, RemovedGroupLeavesAndARescanStartsOver) {
    auto builder = duplicates();
    FindingGroupListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(builder.build());
    QPersistentModelIndex empty(model.index(3));

    // After a run the emptied group is gone and another shrank.
    builder.snapshot.groups.erase(builder.snapshot.groups.begin()); // photos
    // With photos erased, index 1 is now songs. At 0 bytes its count text falls back to its item
    // count, 1.
    builder.snapshot.groups[1].totalBytes = 0;
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setSnapshot(builder.build());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    // The index moves from row 3 to 2 because the removal is announced; a reset would have
    // invalidated it.
    EXPECT_EQ(empty.row(), 2);
    EXPECT_EQ(model.data(model.index(1), R::CountTextRole).toString(), "1");
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1); // songs' own record changed

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Another session is not compared row by row with the old one: the list is reset, and that
    // drops the persistent indexes views hold.
    model.setSnapshot(SnapshotBuilder("rescan").group("photos", C::duplicate).build());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(model.rowCount(), 1);
}

} // namespace
} // namespace kestrova::app
