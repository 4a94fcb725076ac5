// Which findings of a snapshot a screen lists and in what order: by category or a set of them,
// group, size or age bucket, application filter and search text, sorted by size, name, date or
// last use; with the sums the screens show over what is listed. A plain value with one pure pass,
// so the pass can run on a worker over the shared, immutable snapshot.
#pragma once

#include "models/SessionSnapshot.h"
#include "platform/Clock.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

class SnapshotKeys;

struct FindingFilter {
    // How large and old files are grouped: by their stored groups, or in computed buckets.
    enum class Grouping { kind, size, accessed };
    // `none` keeps the snapshot's order (largest first).
    enum class SortKey { none, size, name, date, lastOpened };

    struct Result {
        std::vector<uint32_t> rows; // positions in the snapshot's findings, in display order
        int64_t bytes = 0;
        int64_t selectedCount = 0;
        int64_t selectedBytes = 0;
        int64_t unusedApps = 0; // application findings whose "unused" reads "true"
        int64_t malware = 0;    // findings whose "threat_type" is "malware"
    };

    static constexpr std::string_view allApplications = "All Applications";
    static constexpr std::string_view unusedFilter = "Unused";
    static constexpr std::string_view selectedFilter = "Selected";
    static constexpr std::string_view vendorPrefix = "Vendor: ";
    static constexpr std::string_view storePrefix = "Store: ";
    // An application not opened for this long counts as unused.
    static constexpr std::chrono::seconds unusedAfter{15'552'000};
    // Bucket names in display order, largest and oldest first.
    static constexpr std::string_view sizeBuckets[] = {"Over 1 GB", "500 MB\u20131 GB", "100\u2013500 MB",
                                                       "50\u2013100 MB"};
    static constexpr std::string_view ageBuckets[] = {"Over a year ago", "6\u201312 months ago",
                                                      "3\u20136 months ago", "1\u20133 months ago"};

    std::set<FindingCategory> categories; // empty: every category
    std::optional<std::string> groupId;   // none: every group
    Grouping grouping = Grouping::kind;
    std::string bucket;    // under size or age grouping: the bucket listed; empty: all of them
    std::string appFilter; // empty: no filter; otherwise only the application findings it matches
    QString search;        // kept as typed: spaces count
    SortKey sortKey = SortKey::none;
    bool ascending = false;

    bool operator==(const FindingFilter&) const = default;

    // What a pass may start from: the snapshot's keys, made once and shared (without them the pass
    // makes its own), and the rows of an earlier complete pass over the same snapshot whose filter
    // this one narrows(), which are then the only ones looked at, already in order.
    struct Start {
        const SnapshotKeys* keys = nullptr;
        const std::vector<uint32_t>* narrowing = nullptr;
    };

    // Gives up, returning what it has, once `stop` is requested.
    Result apply(const SessionSnapshot& snapshot, Date now, std::stop_token stop, Start start) const;
    Result apply(const SessionSnapshot& snapshot, Date now, std::stop_token stop = {}) const;
    // Whether everything this filter lists is listed by `earlier` too, in the same order: the same
    // filter with a search text that holds the earlier one (typing on extends it).
    bool narrows(const FindingFilter& earlier) const;

    static std::string_view sizeBucket(int64_t bytes);
    static std::string_view ageBucket(const std::optional<std::string>& lastAccessedAt, Date now);
    // The bucket of a finding under `grouping`; empty under `kind`.
    static std::string_view bucketOf(const Finding& finding, Grouping grouping, Date now);
    // The display order of `grouping`'s buckets: the size order for `size`, else the age order.
    static std::span<const std::string_view> bucketOrder(Grouping grouping);
    static bool matchesApp(const Finding& finding, std::string_view appFilter, Date now);
    // "All Applications", "Unused", "Selected", then one "Vendor: " and one "Store: " entry per
    // distinct value among the snapshot's application findings, each sorted by plain text.
    static std::vector<std::string> appFilterNames(const SessionSnapshot& snapshot);

    static std::optional<Grouping> groupingNamed(std::string_view name);
    static std::optional<SortKey> sortKeyNamed(std::string_view name);
};

} // namespace kestrova::app
