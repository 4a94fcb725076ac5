/*
 * Checks the findings list model from the side of a view: what the roles return, what a filter
 * lists and sums, and which signals a reload sends. Most tests load one snapshot, attach spies,
 * load a second and compare the announced row ranges with the difference. Within a session, rows
 * that leave, arrive or change are expected as separate steps, and a changed order as one layout
 * change. Very scattered differences, another session or a null snapshot end in a reset. The last
 * test repeats random reloads and follows the persistent indexes taken before each one.
 */
#include "models/FindingListModel.h"

#include "SnapshotBuilder.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace kestrova::app {
namespace {

using test::ModelWatch;
using test::SnapshotBuilder;
using C = FindingCategory;

std::vector<std::string> ids(const FindingListModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row), FindingListModel::IdRole).toString().toStdString());
    return out;
}

// What reached a view during one update.
struct ViewSignals {
    // Counting starts at construction, so build this after the first load and just before the
    // update to examine. Over several updates the counts add up.
    explicit ViewSignals(FindingListModel& model)
        : reset(&model, &QAbstractItemModel::modelReset), removed(&model, &QAbstractItemModel::rowsRemoved),
          inserted(&model, &QAbstractItemModel::rowsInserted),
          layout(&model, &QAbstractItemModel::layoutChanged),
          changed(&model, &QAbstractItemModel::dataChanged), count(&model, &FindingListModel::countChanged) {}

    // (first, last) of each rowsRemoved / rowsInserted / dataChanged, in order.
    static std::vector<std::pair<int, int>> ranges(const QSignalSpy& spy, bool indexes = false) {
        // rowsRemoved and rowsInserted carry (parent, first, last), so the rows are arguments 1
        // and 2. dataChanged starts with two model indexes instead, which `indexes` selects; they
        // keep the row they had when the signal was sent.
        std::vector<std::pair<int, int>> out;
        for (const auto& arguments : spy)
            if (indexes)
                out.emplace_back(arguments.at(0).toModelIndex().row(), arguments.at(1).toModelIndex().row());
            else
                out.emplace_back(arguments.at(1).toInt(), arguments.at(2).toInt());
        return out;
    }

    QSignalSpy reset, removed, inserted, layout, changed, count;
};

TEST(FindingListModelTest, RolesShowEveryFieldOfTheRecord) {
    SnapshotBuilder builder;
    builder.finding("full", 1'500'000, true, C::largeOld, "g1").finding("bare", 0);
    // Taken after both findings are added, so that no later append can invalidate the reference.
    Finding& f = builder.snapshot.findings[0];
    f.displayName = "movie.mov";
    f.path = "/home/user/movie.mov";
    f.kind = "video";
    f.inode = 42;
    f.mtime = "2020-01-02T03:04:05Z";
    f.lastAccessedAt = "2021-01-02T03:04:05Z";
    f.createdAtFs = "2019-01-02T03:04:05Z";
    f.locked = true;
    f.keepSuggested = true;
    f.needsHelper = true;
    f.metadata = R"({"count": 42.0, "reason": ""})";

    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(builder.build());
    ASSERT_EQ(model.rowCount(), 2);

    // An invalid QVariant means different things in the two columns. In `bare` it demands that the
    // role return no value; in `full` it skips the comparison. An empty string is a valid value,
    // so the size text of a 0-byte finding must be "" and not absent, unlike its kind.
    struct Case {
        int role;
        QVariant full, bare;
    } cases[] = {
        {FindingListModel::IdRole, "full", "bare"},
        {FindingListModel::GroupIdRole, "g1", QVariant()},
        {FindingListModel::CategoryRole, "large_old", "system_junk"},
        {FindingListModel::CategoryTitleRole, QString::fromUtf8(title(C::largeOld).data()),
         QString::fromUtf8(title(C::systemJunk).data())},
        {FindingListModel::PathRole, "/home/user/movie.mov", "/home/user/bare"},
        {FindingListModel::DisplayNameRole, "movie.mov", "bare"},
        {Qt::DisplayRole, "movie.mov", "bare"},
        {FindingListModel::KindRole, "video", QVariant()},
        {FindingListModel::BytesRole, qint64(1'500'000), qint64(0)},
        {FindingListModel::SizeTextRole, "1.5 MB", ""},
        {FindingListModel::InodeRole, qint64(42), QVariant()},
        {FindingListModel::MtimeRole, "2020-01-02T03:04:05Z", QVariant()},
        {FindingListModel::LastAccessedAtRole, "2021-01-02T03:04:05Z", QVariant()},
        {FindingListModel::CreatedAtFsRole, "2019-01-02T03:04:05Z", QVariant()},
        {FindingListModel::DateTextRole, QVariant(), "\u2014"}, // the dated one is checked below
        {FindingListModel::SelectedRole, false, false},         // a locked finding never reads as ticked
        {FindingListModel::SelectionReasonRole, "manual", "none"},
        {FindingListModel::LockedRole, true, false},
        {FindingListModel::KeepSuggestedRole, true, false},
        {FindingListModel::NeedsHelperRole, true, false},
        {FindingListModel::MetadataRole, R"({"count": 42.0, "reason": ""})", "{}"},
    };
    // The builder ticks before locking; a record as stored never holds both.
    builder.snapshot.findings[0].selected = false;
    // Only the tick was cleared, not the reason stored with it, so the first row still expects
    // "manual" while it reads as not ticked.
    model.setSnapshot(builder.build());

    for (const auto& c : cases) {
        SCOPED_TRACE(model.roleNames().value(c.role).toStdString());
        if (c.full.isValid()) {
            EXPECT_EQ(model.data(model.index(0), c.role), c.full);
        }
        EXPECT_EQ(model.data(model.index(1), c.role).isValid(), c.bare.isValid());
        if (c.bare.isValid()) {
            EXPECT_EQ(model.data(model.index(1), c.role), c.bare);
        }
    }
    EXPECT_NE(model.data(model.index(0), FindingListModel::DateTextRole).toString(), "\u2014");
    // The stored 42.0 is shown without its fraction. A missing key and a row past the end (row 7
    // of 2) both give an empty string.
    EXPECT_EQ(model.meta(0, "count"), "42");
    EXPECT_EQ(model.meta(0, "missing"), "");
    EXPECT_EQ(model.meta(7, "count"), "");

    // Every role has a distinct name a delegate can bind to.
    auto names = model.roleNames();
    // Holds only while the role values run without gaps from IdRole to MetadataRole and each has a
    // name. A named role added after MetadataRole makes this fail until the bound is moved.
    EXPECT_EQ(names.size(), FindingListModel::MetadataRole - FindingListModel::IdRole + 1);
    EXPECT_EQ(QSet<QByteArray>(names.begin(), names.end()).size(), names.size());
}

TEST(FindingListModelTest, FilterListsOneCategoryOrGroupInSnapshotOrder) {
    auto snapshot = SnapshotBuilder()
                        .finding("a", 900, true, C::duplicate, "g1")
                        .finding("b", 800, false, C::systemJunk, "g2")
                        .finding("c", 700, true, C::duplicate, "g3")
                        .finding("d", 600, true, C::duplicate, "g1")
                        .finding("e", 500, false, C::duplicate)
                        .build();
    // The sums cover only the listed rows: duplicates give 900 + 700 + 600 + 500 = 2700 bytes, of
    // which a, c and d are ticked for 2200. "e" has no group, yet a filter by category alone lists
    // it.
    struct Case {
        std::optional<FindingCategory> category;
        std::optional<std::string> group;
        std::vector<std::string> ids;
        qint64 total, selectedBytes;
        int selected;
    } cases[] = {
        {std::nullopt, std::nullopt, {"a", "b", "c", "d", "e"}, 3500, 2200, 3},
        {C::duplicate, std::nullopt, {"a", "c", "d", "e"}, 2700, 2200, 3},
        {C::duplicate, "g1", {"a", "d"}, 1500, 1500, 2},
        {std::nullopt, "g2", {"b"}, 800, 0, 0},
        {C::trash, std::nullopt, {}, 0, 0, 0},
    };
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(snapshot);
    for (const auto& c : cases) {
        model.setFilter(c.category, c.group);
        EXPECT_EQ(ids(model), c.ids);
        EXPECT_EQ(model.count(), static_cast<int>(c.ids.size()));
        EXPECT_EQ(model.totalBytes(), c.total);
        EXPECT_EQ(model.selectedCount(), c.selected);
        EXPECT_EQ(model.selectedBytes(), c.selectedBytes);
    }
    // Bindings on the sums follow every change of what is listed.
    for (const char* name : {"totalBytes", "selectedCount", "selectedBytes", "count"}) {
        auto property = model.metaObject()->property(model.metaObject()->indexOfProperty(name));
        // A QML binding is evaluated again only through a notify signal. A misspelt or removed
        // property fails here too, since its lookup gives an invalid property without one.
        EXPECT_TRUE(property.hasNotifySignal()) << name;
    }
    model.setFilter(C::duplicate, "g1");
    ASSERT_NE(model.findingAt(1), nullptr);
    EXPECT_EQ(model.findingAt(1)->id, "d");
    EXPECT_EQ(model.findingAt(2), nullptr);
    EXPECT_EQ(model.rowOf("d"), 1);
    EXPECT_EQ(model.rowOf("b"), -1);
}

TEST(FindingListModelTest, ReloadAfterATickAnnouncesThatRowAlone) {
    SnapshotBuilder builder;
    // Bytes fall by one per letter, from 903 for 'a' (character code 97) to 894 for 'j'. Row 6 is
    // 'g' with 897 bytes, the sum expected once it is ticked.
    for (char id = 'a'; id <= 'j'; ++id)
        builder.finding(std::string(1, id), 1000 - id);
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(builder.build());
    QPersistentModelIndex scrolledTo(model.index(6));
    QSignalSpy sums(&model, &FindingListModel::contentChanged);
    EXPECT_EQ(model.selectedCount(), 0);

    builder.snapshot.findings[6].selected = true;
    ViewSignals seen(model);
    model.setSnapshot(builder.build());

    EXPECT_EQ(seen.reset.count() + seen.removed.count() + seen.inserted.count() + seen.layout.count(), 0);
    EXPECT_EQ(ViewSignals::ranges(seen.changed, true), (std::vector<std::pair<int, int>>{{6, 6}}));
    EXPECT_EQ(seen.count.count(), 0);
    EXPECT_EQ(scrolledTo.row(), 6);
    EXPECT_EQ(sums.count(), 1);
    EXPECT_EQ(model.selectedCount(), 1);
    EXPECT_EQ(model.selectedBytes(), 1000 - 'g');
}

TEST(FindingListModelTest, ReloadRemovesAndInsertsOnlyWhatLeftOrCame) {
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(SnapshotBuilder()
                          .finding("a", 90)
                          .finding("b", 80)
                          .finding("c", 70)
                          .finding("d", 60)
                          .finding("e", 50)
                          .finding("f", 40)
                          .build());
    QPersistentModelIndex e(model.index(4));
    QPersistentModelIndex b(model.index(1));

    ViewSignals seen(model);
    model.setSnapshot(SnapshotBuilder()
                          .finding("a", 90)
                          .finding("x", 85)
                          .finding("d", 60, true)
                          .finding("e", 50)
                          .finding("y", 45)
                          .finding("z", 44)
                          .build());

    EXPECT_EQ(ids(model), (std::vector<std::string>{"a", "x", "d", "e", "y", "z"}));
    EXPECT_EQ(seen.reset.count() + seen.layout.count(), 0);
    // Removal runs from the last one back, then arrivals from the first on.
    EXPECT_EQ(ViewSignals::ranges(seen.removed), (std::vector<std::pair<int, int>>{{5, 5}, {1, 2}}));
    // Removing from the back keeps the old row numbers valid for the ranges still to go: f at 5,
    // then b and c at 1 to 2. That leaves a, d, e. Inserting from the front then uses final row
    // numbers: x at 1, y and z at 4 to 5.
    EXPECT_EQ(ViewSignals::ranges(seen.inserted), (std::vector<std::pair<int, int>>{{1, 1}, {4, 5}}));
    EXPECT_EQ(ViewSignals::ranges(seen.changed, true), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(e.row(), 3);
    EXPECT_FALSE(b.isValid());
    // The row count dips to three between the steps, but only the totals before and after decide
    // whether countChanged is sent.
    EXPECT_EQ(seen.count.count(), 0); // six rows before and after
}

TEST(FindingListModelTest, ReloadThatOnlyDropsOrOnlyAddsIsAnnouncedInSteps) {
    // Size depends on the letter alone, so a finding in both lists is identical and must not be
    // announced as changed. Rows follow the order of the string, not the size: in "xabcy", x has 2
    // bytes and still comes before a with 25.
    auto make = [](std::string_view ids) {
        SnapshotBuilder builder;
        for (char id : ids)
            builder.finding(std::string(1, id), 'z' - id);
        return builder.build();
    };
    using Ranges = std::vector<std::pair<int, int>>;
    // Removed ranges use row numbers of the old list, inserted ranges those of the new one.
    // Between "abcdef" and "acf", b is row 1 and d, e are rows 3 to 4 in either direction; only
    // the order of the steps is reversed.
    struct Case {
        std::string before, after;
        Ranges removed, inserted;
    } cases[] = {
        {"abcdef", "acf", {{3, 4}, {1, 1}}, {}},
        {"acf", "abcdef", {}, {{1, 1}, {3, 4}}},
        {"abc", "xabcy", {}, {{0, 0}, {4, 4}}},
        {"abc", "abc", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        FindingListModel model;
        ModelWatch watch(&model);
        model.setSnapshot(make(c.before));
        ViewSignals seen(model);
        model.setSnapshot(make(c.after));
        EXPECT_EQ(ids(model).size(), c.after.size());
        EXPECT_EQ(ViewSignals::ranges(seen.removed), c.removed);
        EXPECT_EQ(ViewSignals::ranges(seen.inserted), c.inserted);
        EXPECT_EQ(seen.reset.count() + seen.layout.count() + seen.changed.count(), 0);
    }
}

TEST(FindingListModelTest, ReloadScatteredAllOverIsOneReset) {
    SnapshotBuilder builder;
    for (int i = 0; i < 1000; ++i)
        builder.finding("f" + std::to_string(i), 1000 - i, i % 2 == 0);
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(builder.build());

    // A run removed every ticked finding: five hundred single-row gaps.
    std::erase_if(builder.snapshot.findings, [](const Finding& f) { return f.selected; });
    ViewSignals seen(model);
    model.setSnapshot(builder.build());
    // The odd-numbered findings remain, so no two removed rows are neighbours. Announcing each gap
    // would take 500 steps, and one reset replaces them at the price of the view's persistent
    // indexes.
    EXPECT_EQ(seen.reset.count(), 1);
    EXPECT_EQ(seen.removed.count(), 0);
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_EQ(model.selectedCount(), 0);
}

TEST(FindingListModelTest, ReorderedRowsMoveWithTheirPersistentIndexes) {
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(SnapshotBuilder().finding("a", 30).finding("b", 20).finding("c", 10).build());
    QPersistentModelIndex a(model.index(0));
    QPersistentModelIndex c(model.index(2));

    ViewSignals seen(model);
    // "c" grew past the others, "b" left and "n" arrived.
    model.setSnapshot(SnapshotBuilder().finding("c", 40).finding("n", 35).finding("a", 30).build());

    EXPECT_EQ(ids(model), (std::vector<std::string>{"c", "n", "a"}));
    EXPECT_EQ(seen.reset.count(), 0);
    // The survivors a and c swap their relative order, which removals and insertions alone cannot
    // express without losing their indexes. A layout change lets a go from row 0 to 2 and c from 2
    // to 0.
    EXPECT_EQ(seen.layout.count(), 1);
    EXPECT_EQ(a.row(), 2);
    EXPECT_EQ(c.row(), 0);
    EXPECT_EQ(model.data(c, FindingListModel::BytesRole).toLongLong(), 40);
}

TEST(FindingListModelTest, AKeyListedTwiceNeverBreaksTheRowCount) {
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(SnapshotBuilder().finding("a", 3).finding("a", 2).finding("b", 1).build());
    // Two old rows share the id "a" but only one is left to match, and the order changes as well.
    // A surplus row would show up in ids(), which reads up to rowCount().
    model.setSnapshot(SnapshotBuilder().finding("b", 4).finding("a", 3).build());
    EXPECT_EQ(ids(model), (std::vector<std::string>{"b", "a"}));
}

TEST(FindingListModelTest, AnotherSessionOrNoSnapshotReplacesTheWholeList) {
    FindingListModel model;
    ModelWatch watch(&model);
    model.setSnapshot(SnapshotBuilder("one").finding("a", 1).finding("b", 1).build());

    ViewSignals seen(model);
    model.setSnapshot(SnapshotBuilder("two").finding("a", 1).finding("b", 1).build());
    EXPECT_EQ(seen.reset.count(), 1);
    EXPECT_EQ(seen.removed.count() + seen.inserted.count(), 0);

    model.setSnapshot(nullptr);
    EXPECT_EQ(seen.reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.totalBytes(), 0);
    EXPECT_EQ(model.findingAt(0), nullptr);
    // Counts both updates: going from two rows to two sends nothing, going from two to none sends
    // the one signal.
    EXPECT_EQ(seen.count.count(), 1);
}

// Random reloads of one session: whatever left, came, changed or moved, the rows end as the new
// snapshot lists them, and every index a view kept still points at its finding or is gone.
TEST(FindingListModelTest, RandomReloadsKeepEveryViewIndexOnItsFinding) {
    // The fixed seed makes a failing round repeat on each run.
    std::mt19937 random(20261214);
    // Ids are never reused, so a finding that was removed cannot return and its old index has to
    // stay invalid.
    int next = 0;
    // The map yields ids in order and the sort is stable, so findings of equal size always keep
    // the same order. The last digit fixes the category for good: f7 gets `category`, f8 goes to
    // the trash and is filtered out. Returns the builder, not the snapshot, so that the caller can
    // read the records back.
    auto make = [&](const std::map<std::string, int64_t>& sizes, C category) {
        std::vector<std::pair<std::string, int64_t>> order(sizes.begin(), sizes.end());
        std::stable_sort(order.begin(), order.end(), [](auto& x, auto& y) { return x.second > y.second; });
        SnapshotBuilder builder;
        for (const auto& [id, bytes] : order)
            builder.finding(id, bytes, bytes % 3 == 0, id.back() % 2 ? category : C::trash);
        return builder;
    };
    std::map<std::string, int64_t> sizes;
    for (int i = 0; i < 60; ++i)
        sizes["f" + std::to_string(next++)] = random() % 50;

    FindingListModel model;
    ModelWatch watch(&model);
    model.setFilter(C::systemJunk);
    model.setSnapshot(make(sizes, C::systemJunk).build());
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept.emplace(model.findingAt(row)->id, QPersistentModelIndex(model.index(row)));

        // Most rounds are a tick or two; some remove, add or resize.
        for (auto it = sizes.begin(); it != sizes.end();) {
            // One roll per finding decides its fate, and removal is tested first: in round 35 a
            // roll of 4 removes it and a roll of 12 gives it a new size. erase() already returns
            // the next element, so only the other branch advances the iterator.
            auto roll = random() % 100;
            if (round % 5 == 0 && roll < 10)
                it = sizes.erase(it);
            else {
                if (round % 7 == 0 && roll < 15)
                    it->second = random() % 50;
                else if (roll < 3)
                    it->second += 3; // flips the tick and may move it
                ++it;
            }
        }
        // The number of arrivals, 0 to 5, is drawn once at the start of the loop, in every third
        // round.
        for (auto arrivals = round % 3 == 0 ? random() % 6 : 0; arrivals > 0; --arrivals)
            sizes["f" + std::to_string(next++)] = random() % 50;

        auto builder = make(sizes, C::systemJunk);
        model.setSnapshot(builder.build());

        std::vector<std::string> expected;
        for (const auto& f : builder.snapshot.findings)
            if (f.category == C::systemJunk)
                expected.push_back(f.id);
        // Stops the test on a mismatch, because the checks below look up findings by row and rely
        // on the list being right.
        ASSERT_EQ(ids(model), expected);
        for (const auto& [id, index] : kept) {
            if (sizes.contains(id)) {
                // Category never changes for an id, so whatever is still in `sizes` is still
                // listed. A reset would invalidate these indexes, so each round must get by with
                // row steps or a layout change.
                ASSERT_TRUE(index.isValid()) << id;
                ASSERT_EQ(model.findingAt(index.row())->id, id);
            } else {
                ASSERT_FALSE(index.isValid()) << id;
            }
        }
    }
}

} // namespace
} // namespace kestrova::app
