// What a screen's finding list holds and in what order: the filter pass over a snapshot (buckets,
// application filters, search, stable sorts and their exact reverse, sums), and the model that
// runs it on a worker and shows only its newest pass.
#include "models/FindingFilter.h"
#include "models/FindingFilterModel.h"
#include "models/SnapshotKeys.h"

#include "SnapshotBuilder.h"
#include "state/JobPool.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrova::app::test {
namespace {

using namespace std::chrono_literals;

// A fixed present for all the tests, so ages and buckets do not depend on the day they run.
const Date now = *Clock::date("2026-06-01T00:00:00Z");

// A negative count gives a time after now, which the age cases use for access times in the future.
// A day is exactly 24 hours here.
std::string daysAgo(int days) {
    return Clock::string(now - std::chrono::hours(24 * days));
}

// Turns row numbers into finding ids and keeps their order. The rows index straight into the
// findings, so they must come from a pass over this same snapshot.
std::vector<std::string> ids(const SessionSnapshot& snapshot, const std::vector<uint32_t>& rows) {
    std::vector<std::string> out;
    for (auto row : rows)
        out.push_back(snapshot.findings[row].id);
    return out;
}

TEST(FindingFilterTest, SizeAndAgeBucketsFollowTheirBounds) {
    // A size equal to a bound belongs to the upper bucket: 99,999,999 bytes is still in the first
    // and 100,000,000 in the second. Sizes below the first bound, even negative ones, go to the
    // lowest bucket.
    struct SizeCase {
        int64_t bytes;
        std::string_view bucket;
    } sizes[] = {
        {-1, "50\u2013100 MB"},
        {10, "50\u2013100 MB"},
        {99'999'999, "50\u2013100 MB"},
        {100'000'000, "100\u2013500 MB"},
        {499'999'999, "100\u2013500 MB"},
        {500'000'000, "500 MB\u20131 GB"},
        {999'999'999, "500 MB\u20131 GB"},
        {1'000'000'000, "Over 1 GB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(FindingFilter::sizeBucket(c.bytes), c.bucket) << c.bytes;
    // Ages count in whole days: 89 days and 23 hours is 89 and stays in the first bucket, while 90
    // opens the second. Times in the future count as recent, and a missing or unreadable time as
    // the oldest.
    struct AgeCase {
        std::optional<std::string> at;
        std::string_view bucket;
    } ages[] = {
        {daysAgo(-3), "1\u20133 months ago"},
        {daysAgo(-40), "1\u20133 months ago"},
        {daysAgo(10), "1\u20133 months ago"},
        {daysAgo(89), "1\u20133 months ago"},
        {Clock::string(now - std::chrono::hours(24 * 89 + 23)), "1\u20133 months ago"}, // 89 whole days
        {daysAgo(90), "3\u20136 months ago"},
        {daysAgo(179), "3\u20136 months ago"},
        {daysAgo(180), "6\u201312 months ago"},
        {daysAgo(364), "6\u201312 months ago"},
        {daysAgo(365), "Over a year ago"},
        {std::nullopt, "Over a year ago"},
        {"yesterday", "Over a year ago"},
    };
    for (const auto& c : ages)
        EXPECT_EQ(FindingFilter::ageBucket(c.at, now), c.bucket) << c.at.value_or("none");
}

// Four applications of 10 bytes each and a junk finding of 5, which make 45 bytes in all. The
// selected rows are "old" and "junk".
SessionSnapshot appsSnapshot() {
    SnapshotBuilder b;
    // The builder appends each finding, so back() is the row just added. Metadata and lock have to
    // be set before the next one is added.
    auto app = [&](std::string id, std::string metadata, bool selected = false, bool locked = false) {
        b.finding(id, 10, selected, FindingCategory::app);
        b.snapshot.findings.back().metadata = std::move(metadata);
        b.snapshot.findings.back().locked = locked;
    };
    app("never", R"({"vendor":"Acme","store":"direct","unused":true})");
    app("old", R"({"vendor":"acme","last_opened_at":")" + daysAgo(200) + R"("})", true);
    // Opened exactly unusedAfter before now, which does not yet count as unused. The empty vendor
    // must not add an entry to the filter names.
    app("cutoff",
        R"({"vendor":"","last_opened_at":")" + Clock::string(now - FindingFilter::unusedAfter) + R"("})");
    app("locked", R"({"vendor":"Acme","store":"appstore"})", false, true);
    b.finding("junk", 5, true);
    return b.snapshot;
}

TEST(FindingFilterTest, ApplicationFiltersMatchAsTheirNamesSay) {
    const auto snapshot = appsSnapshot();
    // The fixed names come first, then the vendors and stores that occur in the snapshot. Case
    // matters for vendors: "Acme" and "acme" stay two entries, and the two apps of "Acme" share
    // one.
    EXPECT_EQ(FindingFilter::appFilterNames(snapshot),
              (std::vector<std::string>{"All Applications", "Unused", "Selected", "Vendor: Acme",
                                        "Vendor: acme", "Store: appstore", "Store: direct"}));
    struct Case {
        std::string filter;
        std::vector<std::string> listed;
    } cases[] = {
        {"All Applications", {"never", "old", "cutoff", "locked"}},
        {"Unused", {"never", "old"}}, // not the locked one, not the one opened exactly at the cut-off
        {"Selected", {"old"}},
        {"Vendor: Acme", {"never", "locked"}},
        {"Store: direct", {"never"}},
        {"Vendor: Nobody", {}},
        {"anything else", {"never", "old", "cutoff", "locked"}},
    };
    // These filters list applications only, so "junk" never appears. A vendor nobody has gives an
    // empty list, but a name of no known form filters nothing out among the applications.
    for (const auto& c : cases) {
        FindingFilter filter;
        filter.appFilter = c.filter;
        EXPECT_EQ(ids(snapshot, filter.apply(snapshot, now).rows), c.listed) << c.filter;
    }
    // With its defaults the filter takes in the junk row too, unlike "All Applications". The bytes
    // are 4 times 10 plus 5, and the selected ones 10 plus 5.
    FindingFilter all;
    auto result = all.apply(snapshot, now);
    // Does not count the same thing as the "Unused" filter, which lists two rows: only one
    // application has "unused":true in its metadata.
    EXPECT_EQ(result.unusedApps, 1);
    EXPECT_EQ(result.selectedCount, 2);
    EXPECT_EQ(result.selectedBytes, 15);
    EXPECT_EQ(result.bytes, 45);
}

TEST(FindingFilterTest, SearchCategoriesGroupsAndBucketsNarrowTheList) {
    SnapshotBuilder b;
    b.finding("Report", 2'000'000'000, false, FindingCategory::largeOld, "docs");
    b.finding("photo", 200'000'000, false, FindingCategory::largeOld, "images");
    b.finding("cache", 10, false, FindingCategory::systemJunk, "caches");
    b.finding("eicar", 1, false, FindingCategory::malware);
    b.snapshot.findings[0].lastAccessedAt = daysAgo(400);
    b.snapshot.findings[1].lastAccessedAt = daysAgo(10);
    // The folder part is set by hand, so a search for it can match the path and not the name.
    b.snapshot.findings[2].path = "/home/user/Library/Caches/cache";
    b.snapshot.findings[3].metadata = R"({"threat_type":"malware"})";
    const auto& snapshot = b.snapshot;
    struct Case {
        std::string what;
        // Each case starts from a fresh filter and changes only what its label says, so a wrong
        // list points to that one setting.
        std::function<void(FindingFilter&)> set;
        std::vector<std::string> listed;
    } cases[] = {
        {"nothing", [](FindingFilter&) {}, {"Report", "photo", "cache", "eicar"}},
        {"one category",
         [](FindingFilter& f) { f.categories = {FindingCategory::largeOld}; },
         {"Report", "photo"}},
        {"two categories",
         [](FindingFilter& f) {
             f.categories = {FindingCategory::systemJunk, FindingCategory::malware};
         },
         {"cache", "eicar"}},
        {"group", [](FindingFilter& f) { f.groupId = "images"; }, {"photo"}},
        {"size bucket",
         [](FindingFilter& f) {
             // A bucket goes with its grouping, so both are set. Report has 2,000,000,000 bytes
             // and is over 1 GB; photo has 200,000,000 and is in the second bucket.
             f.grouping = FindingFilter::Grouping::size;
             f.bucket = "Over 1 GB";
         },
         {"Report"}},
        {"age bucket",
         [](FindingFilter& f) {
             // Photo was opened 10 days ago and lands in this bucket although its name starts at
             // one month. Report, at 400 days, is in the oldest.
             f.grouping = FindingFilter::Grouping::accessed;
             f.bucket = "1\u20133 months ago";
         },
         {"photo"}}, // never opened counts as over a year
        {"search, any case", [](FindingFilter& f) { f.search = "REP"; }, {"Report"}},
        {"search in the folder part", [](FindingFilter& f) { f.search = "library/caches"; }, {"cache"}},
        {"spaces count", [](FindingFilter& f) { f.search = " "; }, {}},
    };
    for (const auto& c : cases) {
        FindingFilter filter;
        c.set(filter);
        EXPECT_EQ(ids(snapshot, filter.apply(snapshot, now).rows), c.listed) << c.what;
    }
    FindingFilter all;
    EXPECT_EQ(all.apply(snapshot, now).malware, 1);
}

TEST(FindingFilterTest, SortsAreStableAndDescendingIsTheirExactReverse) {
    SnapshotBuilder b;
    b.finding("A", 2'000).finding("b", 3'000).finding("B", 2'000).finding("c", 1'000);
    // The findings "B" and "c" get no modification time. Ascending by date they come first, in
    // snapshot order.
    b.snapshot.findings[0].mtime = "2026-01-02T00:00:00Z";
    b.snapshot.findings[1].mtime = "2026-01-01T00:00:00Z";
    // Only "c" has a last-opened time, so descending it leads. The other three tie and follow in
    // reversed snapshot order: B, b, A.
    b.snapshot.findings[3].metadata = R"({"last_opened_at":"2026-02-01T00:00:00Z"})";
    const auto& snapshot = b.snapshot;
    // "A" and "B" both have 2,000 bytes. Ascending, ties keep snapshot order, which gives c, A, B,
    // b; descending reverses the whole list, ties included, to b, B, A, c. Without a sort key the
    // snapshot order stays, although ascending is false.
    struct Case {
        FindingFilter::SortKey key;
        bool ascending;
        std::vector<std::string> listed;
    } cases[] = {
        {FindingFilter::SortKey::none, false, {"A", "b", "B", "c"}},
        {FindingFilter::SortKey::size, false, {"b", "B", "A", "c"}},
        {FindingFilter::SortKey::size, true, {"c", "A", "B", "b"}},
        {FindingFilter::SortKey::name, true, {"A", "b", "B", "c"}}, // "A" and "a" compare the same
        {FindingFilter::SortKey::date, true, {"B", "c", "b", "A"}}, // no time first
        {FindingFilter::SortKey::date, false, {"A", "b", "c", "B"}},
        {FindingFilter::SortKey::lastOpened, false, {"c", "B", "b", "A"}},
    };
    for (const auto& c : cases) {
        FindingFilter filter;
        filter.sortKey = c.key;
        filter.ascending = c.ascending;
        EXPECT_EQ(ids(snapshot, filter.apply(snapshot, now).rows), c.listed)
            << static_cast<int>(c.key) << " " << c.ascending;
    }
}

// Largest first from a list already in that order takes a shortcut; it must give the same order
// as the reversed stable sort, for every shape of runs.
TEST(FindingFilterTest, DescendingSizeMatchesTheReversedStableSort) {
    // The first five lists are already largest first, with ties, all equal, empty or a single
    // size. The last two are not, so the ordinary sort is compared as well.
    for (const auto& sizes : std::vector<std::vector<int64_t>>{
             {5, 5, 1}, {9, 7, 7, 7, 3, 3}, {4, 4, 4}, {}, {2}, {3, 1, 2}, {1, 2, 2, 3}}) {
        SnapshotBuilder b;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            b.finding(std::string(1, static_cast<char>('a' + i)), sizes[i]);
        // The expected order is made the plain way: row numbers are sorted stably by size, then
        // reversed. For sizes 5, 5, 1 the sort gives rows 2, 0, 1 and the reverse 1, 0, 2, so of
        // two equal sizes the later row comes first.
        std::vector<uint32_t> expected(sizes.size());
        for (uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t x, uint32_t y) { return sizes[x] < sizes[y]; });
        std::reverse(expected.begin(), expected.end());
        FindingFilter filter;
        filter.sortKey = FindingFilter::SortKey::size;
        EXPECT_EQ(ids(b.snapshot, filter.apply(b.snapshot, now).rows), ids(b.snapshot, expected));
    }
}

// The shared search text answers as a case-insensitive search of the name and the path would,
// also where folding is more than ASCII's (German, Greek final sigma, letters beyond the BMP).
TEST(FindingFilterTest, SharedSearchTextMatchesLikeACaseInsensitiveSearch) {
    const std::vector<std::pair<std::string, std::string>> findings{
        {"Straße.txt", "/home/user/Straße.txt"}, {"ΟΔΥΣΣΕΥΣ", "/home/user/odysseus/ΟΔΥΣΣΕΥΣ"},
        {"𐐀𐐁.dat", "/home/user/𐐀𐐁.dat"}, // Deseret capitals
        {"Ärger", "/home/user/Ümlaut/Ärger"},    {"plain", "/home/user/Mixed Case/plain"},
    };
    SnapshotBuilder b;
    for (const auto& [name, path] : findings) {
        b.finding(name, 1);
        b.snapshot.findings.back().path = path;
    }
    auto shared = b.build();
    // The keys are asked by row number, so they belong to this snapshot and no other.
    auto keys = SnapshotKeys::of(shared);
    // The doubled space in "MIXED  CASE" must not match the single one in the path, while the
    // empty text is contained in every row.
    for (const char* typed : {"STRASSE", "straSSe", "ße", "οδυσσευσ", "ΟΔΥΣΣΕΥΣ", "𐐨", "𐐩.D", "ärg",
                              "üMLAUT/", "mixed case/", "MIXED  CASE", "", "/home/user/"}) {
        const QString search = QString::fromUtf8(typed);
        // Folded once for each search, before the row loop, and passed in that form. The reference
        // below gets the text as typed.
        const QString folded = SnapshotKeys::fold(search);
        for (uint32_t i = 0; i < shared->findings.size(); ++i) {
            const auto& f = shared->findings[i];
            // Qt's own case-insensitive search of the name or the path is the reference. The test
            // therefore demands agreement with Qt and does not itself say whether, for instance,
            // "STRASSE" finds "Straße".
            const bool expected =
                QString::fromStdString(f.displayName).contains(search, Qt::CaseInsensitive) ||
                QString::fromStdString(f.path).contains(search, Qt::CaseInsensitive);
            EXPECT_EQ(keys->contains(i, folded), expected) << typed << " in " << f.path;
        }
    }
}

// A search typed on from a shown list filters that list instead of the whole snapshot: for every
// order and each way the earlier filter can differ, the narrowed pass lists exactly what a whole
// pass lists, and a filter that does not narrow the earlier one is never taken for one that does.
TEST(FindingFilterTest, TypingOnNarrowsTheShownListToWhatAWholePassLists) {
    SnapshotBuilder b;
    const char* names[] = {"cache-10", "Cache-2", "cache-1", "log", "CACHE-11", "cache-1", "x-cache", "beta"};
    for (int i = 0; i < 8; ++i) {
        // Sizes fall in pairs, from 1,000, 1,000, 900, 900 down to 700, so sorting by size has
        // ties whose order must hold. Rows 3 and 7, "log" and "beta", are in the other group and
        // must stay out of both passes.
        b.finding(names[i] + std::string("#") + std::to_string(i), 1'000 - 100 * (i / 2), false,
                  FindingCategory::systemJunk, i % 4 == 3 ? "other" : "caches");
        // The name "cache-1" occurs twice, so the id keeps the row number to tell the two apart,
        // while the name that is searched and sorted goes back to the plain one.
        b.snapshot.findings.back().displayName = names[i];
        // The days repeat every three rows, so sorting by date has ties too. No row gets a
        // last-opened time, so under that key all of them tie.
        b.snapshot.findings.back().mtime = "2026-01-0" + std::to_string(1 + i % 3) + "T00:00:00Z";
    }
    auto shared = b.build();
    auto keys = SnapshotKeys::of(shared);
    using Key = FindingFilter::SortKey;
    for (auto key : {Key::none, Key::size, Key::name, Key::date, Key::lastOpened})
        for (bool ascending : {false, true})
            for (const auto& [before, after] :
                 std::vector<std::pair<QString, QString>>{{"", "c"},
                                                          {"c", "ca"},
                                                          {"cache", "CACHE-1"},
                                                          {"ache", "cache-1"},
                                                          {"cache-1", "cache-11"}}) {
                FindingFilter earlier;
                earlier.groupId = "caches";
                earlier.sortKey = key;
                earlier.ascending = ascending;
                earlier.search = before;
                FindingFilter later = earlier;
                later.search = after;
                // A search narrows another when it contains it, in any case and at any position:
                // "ache" lies inside "cache-1" without starting it. Whatever the longer text
                // matches, the shorter one matched too, so no row can be missing from the shown
                // list.
                ASSERT_TRUE(later.narrows(earlier)) << before.toStdString() << " -> " << after.toStdString();
                auto shown = earlier.apply(*shared, now, {}, {keys.get(), nullptr}).rows;
                // The whole pass gets neither keys nor earlier rows and so serves as the reference
                // for the narrowed one.
                auto whole = later.apply(*shared, now);
                // Starts from the rows already shown, which are in the earlier filter's order. The
                // result must still have the order a whole pass gives, ties included.
                auto narrowed = later.apply(*shared, now, {}, {keys.get(), &shown});
                EXPECT_EQ(ids(*shared, narrowed.rows), ids(*shared, whole.rows))
                    << static_cast<int>(key) << ascending << " " << after.toStdString();
                // The sum must cover the narrowed rows only, not carry over from the longer list
                // before.
                EXPECT_EQ(narrowed.bytes, whole.bytes);
            }
    FindingFilter earlier;
    earlier.search = "cache-1";
    // The first two searches can match rows that "cache-1" did not show. The last three type on to
    // "cache-10", which alone would narrow, so the one other difference has to rule it out.
    struct Case {
        std::string what;
        std::function<void(FindingFilter&)> change;
    } others[] = {
        {"a shorter search", [](FindingFilter& f) { f.search = "cache-"; }},
        {"another search", [](FindingFilter& f) { f.search = "cache-2"; }},
        {"another group",
         [](FindingFilter& f) {
             f.groupId = "other";
             f.search = "cache-10";
         }},
        {"another order",
         [](FindingFilter& f) {
             f.sortKey = Key::name;
             f.search = "cache-10";
         }},
        {"the other direction",
         [](FindingFilter& f) {
             f.ascending = true;
             f.search = "cache-10";
         }},
    };
    for (const auto& c : others) {
        FindingFilter later = earlier;
        c.change(later);
        EXPECT_FALSE(later.narrows(earlier)) << c.what;
    }
}

// Waits up to 60 seconds for the model to finish its pass and gives false if it does not. Events
// are processed meanwhile, so a result from the worker can arrive.
bool settled(FindingFilterModel& model) {
    return QTest::qWaitFor([&] { return !model.busy(); }, 60'000);
}

// Reads the rows through the model, so it sees what a view would show, in the same order.
std::vector<std::string> listed(const FindingFilterModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.idAt(row).toStdString());
    return out;
}

TEST(FindingFilterModelTest, FiltersOnAWorkerAndFollowsReloadsInPlace) {
    FindingFilterModel model;
    ModelWatch watch(&model);
    SnapshotBuilder b;
    b.finding("a", 30, true).finding("b", 20).finding("c", 10, false, FindingCategory::trash);
    model.setSource(b.build());
    // Setting a source returns before the filtering is done; the model stays busy until the result
    // is taken in.
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(listed(model), (std::vector<std::string>{"a", "b", "c"}));

    // The spies start after the first fill has settled, so they count only what the changes below
    // cause.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy sums(&model, &FindingFilterModel::aggregatesChanged);
    model.setCategories({"system_junk"});
    model.setSortKey("size");
    model.setAscending(true);
    ASSERT_TRUE(settled(model));
    // "c" is trash and drops out. The others come smallest first, 20 and then 30 bytes, which
    // makes 50, and only "a" is selected.
    EXPECT_EQ(listed(model), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(model.totalBytes(), 50);
    EXPECT_EQ(model.selectedCount(), 1);
    // Three changes in one turn: one pass shown, the earlier two dropped.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(sums.count(), 1);

    // A reload with one finding ticked and one gone keeps the remaining row in place.
    SnapshotBuilder reloaded;
    reloaded.finding("a", 30, true).finding("c", 10, false, FindingCategory::trash);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setSource(reloaded.build());
    ASSERT_TRUE(settled(model));
    // The category set earlier still applies to the new source: "c" is in it but stays hidden.
    EXPECT_EQ(listed(model), (std::vector<std::string>{"a"}));
    // One removal and no second reset, as the reset count stays at the 1 from before. A reset
    // would make an attached view lose its selection.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 1);
}

TEST(FindingFilterModelTest, APassThatEndsAfterItsModelIsGoneIsDropped) {
    SnapshotBuilder b;
    // With this many rows a pass takes a while, which makes it likely that the model is destroyed
    // before it ends. The five rounds below add more chances.
    for (int i = 0; i < 20'000; ++i)
        b.finding("f" + std::to_string(i), i);
    auto snapshot = b.build();
    for (int round = 0; round < 5; ++round) {
        auto model = std::make_unique<FindingFilterModel>();
        model->setSearch("f1");
        model->setSource(snapshot);
        model.reset(); // while the pass runs
    }
    // The models are gone, so there is no busy flag to wait on; the shared pool is asked instead.
    ASSERT_TRUE(QTest::qWaitFor([] { return JobPool::shared().idle(); }, 60'000));
    // A finished pass may have left events for this thread. Handling them here lets a result meant
    // for a destroyed model show its effect in this test and not in a later one.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace kestrova::app::test
