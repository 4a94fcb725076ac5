/*
 * Decides which findings of a snapshot are listed, in what order, and with which sums. apply()
 * makes one pass of cheap tests first and the text search last, then sorts the surviving positions
 * and finally adds up sizes and counts over them. The findings are never copied or changed, as
 * rows are indexes into the snapshot. The static helpers turn sizes, dates and names into buckets,
 * filter entries and enum values, and apply() uses the bucket and application tests itself.
 */
#include "models/FindingFilter.h"

#include "models/SnapshotKeys.h"
#include "state/ModuleSpec.h"

#include <algorithm>

namespace kestrova::app {
namespace {

bool hasText(const std::optional<std::string>& value, std::string_view expected) {
    return value && *value == expected;
}

} // namespace

// Limits are decimal and inclusive: 500,000,000 bytes falls in the second bucket, 499,999,999 in
// the third. Whatever is below 100,000,000 lands in the last.
std::string_view FindingFilter::sizeBucket(int64_t bytes) {
    if (bytes >= 1'000'000'000)
        return sizeBuckets[0];
    if (bytes >= 500'000'000)
        return sizeBuckets[1];
    if (bytes >= 100'000'000)
        return sizeBuckets[2];
    return sizeBuckets[3];
}

std::string_view FindingFilter::ageBucket(const std::optional<std::string>& lastAccessedAt, Date now) {
    auto at = Clock::date(lastAccessedAt);
    // A finding without a usable access date is listed among the oldest.
    if (!at)
        return ageBuckets[0];
    // Division drops the started day, so 364 days and 23 hours count as 364 and stay in the second
    // bucket. A date in the future gives a negative or zero count and falls through to the newest
    // bucket.
    const auto days = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count() / 86'400;
    if (days >= 365)
        return ageBuckets[0];
    if (days >= 180)
        return ageBuckets[1];
    if (days >= 90)
        return ageBuckets[2];
    return ageBuckets[3];
}

std::string_view FindingFilter::bucketOf(const Finding& finding, Grouping grouping, Date now) {
    switch (grouping) {
    case Grouping::size:
        return sizeBucket(finding.bytes);
    case Grouping::accessed:
        return ageBucket(finding.lastAccessedAt, now);
    case Grouping::kind:
        break;
    }
    return {};
}

// The filter is the same text that appFilterNames() offers, so the prefixes must stay identical in
// both. Findings that are not applications never match, whatever the filter.
bool FindingFilter::matchesApp(const Finding& finding, std::string_view filter, Date now) {
    if (finding.category != FindingCategory::app)
        return false;
    if (filter == selectedFilter)
        return finding.selected;
    if (filter == unusedFilter) {
        // Locked applications are never listed as unused, however long ago they were opened.
        if (finding.locked)
            return false;
        auto opened = Clock::date(meta(finding, "last_opened_at"));
        // No known opening date counts as unused. Otherwise the opening must lie more than
        // unusedAfter back, which is 180 days; exactly 180 days is not yet enough.
        return !opened || *opened < now - unusedAfter;
    }
    if (filter.starts_with(vendorPrefix))
        return hasText(meta(finding, "vendor"), filter.substr(vendorPrefix.size()));
    if (filter.starts_with(storePrefix))
        return hasText(meta(finding, "store"), filter.substr(storePrefix.size()));
    return true; // "All Applications" and any other text
}

std::span<const std::string_view> FindingFilter::bucketOrder(Grouping grouping) {
    if (grouping == Grouping::size)
        return sizeBuckets;
    return ageBuckets;
}

std::vector<std::string> FindingFilter::appFilterNames(const SessionSnapshot& snapshot) {
    std::set<std::string> vendors;
    std::set<std::string> stores;
    for (const auto& finding : snapshot.findings) {
        if (finding.category != FindingCategory::app)
            continue;
        if (auto vendor = meta(finding, "vendor"); vendor && !vendor->empty())
            vendors.insert(*vendor);
        if (auto store = meta(finding, "store"))
            stores.insert(*store);
    }
    std::vector<std::string> names{std::string(allApplications), std::string(unusedFilter),
                                   std::string(selectedFilter)};
    // std::set orders by bytes, which for UTF-8 is the order of the code points.
    for (const auto& vendor : vendors)
        names.push_back(std::string(vendorPrefix) + vendor);
    for (const auto& store : stores)
        names.push_back(std::string(storePrefix) + store);
    return names;
}

// Overwriting the search in a copy of the earlier filter lets one comparison cover all other
// fields, sort order included. Going from "fire" to "firef" narrows, while going back to "fir"
// does not, since rows the earlier pass dropped may match again.
bool FindingFilter::narrows(const FindingFilter& earlier) const {
    FindingFilter same = earlier;
    same.search = search;
    return same == *this && SnapshotKeys::fold(search).contains(SnapshotKeys::fold(earlier.search));
}

FindingFilter::Result FindingFilter::apply(const SessionSnapshot& snapshot, Date now,
                                           std::stop_token stop) const {
    return apply(snapshot, now, std::move(stop), Start{});
}

FindingFilter::Result FindingFilter::apply(const SessionSnapshot& snapshot, Date now, std::stop_token stop,
                                           Start start) const {
    Result result;
    const auto& findings = snapshot.findings;
    std::optional<SnapshotKeys> ownKeys;
    // Keys are built only when the search or the name order needs them and the caller gave none.
    // ownKeys lives to the end of the call, so the pointer taken here stays valid.
    if (!start.keys && (!search.isEmpty() || sortKey == SortKey::name))
        start.keys = &ownKeys.emplace(snapshot);
    const QString folded = SnapshotKeys::fold(search);
    const auto candidates = start.narrowing ? start.narrowing->size() : findings.size();
    result.rows.reserve(candidates);
    for (size_t place = 0; place < candidates; ++place) {
        // The stop request is looked at once every 4096 candidates (places 0, 4096, 8192 and so
        // on), which keeps the check cheap. The rows returned then are incomplete and unsorted and
        // the sums still zero, so a caller that requested the stop must discard them.
        if ((place & 4095) == 0 && stop.stop_requested())
            return result;
        // With narrowing, place counts through the earlier rows, and i is the position in the
        // snapshot that they hold. Keys and findings are both looked up by i.
        const auto i = start.narrowing ? (*start.narrowing)[place] : static_cast<uint32_t>(place);
        const Finding& f = findings[i];
        if (!categories.empty() && !categories.contains(f.category))
            continue;
        if (groupId && f.groupId != groupId)
            continue;
        // A bucket left set under kind grouping has no effect.
        if (grouping != Grouping::kind && !bucket.empty() && bucketOf(f, grouping, now) != bucket)
            continue;
        if (!appFilter.empty() && !matchesApp(f, appFilter, now))
            continue;
        if (!search.isEmpty() && !start.keys->contains(i, folded))
            continue;
        result.rows.push_back(i);
    }

    auto by = [&](auto key) {
        // Stable ascending; descending is its exact reverse, equal keys included.
        std::stable_sort(result.rows.begin(), result.rows.end(),
                         [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    };
    if (stop.stop_requested())
        return result;
    bool reversed = false;
    // The earlier pass left its rows in this filter's order.
    const SortKey order = start.narrowing ? SortKey::none : sortKey;
    switch (order) {
    case SortKey::none:
        break;
    case SortKey::size: {
        // For sizes 9, 5, 5, 2 at rows 0 to 3, the ascending stable order is 3, 1, 2, 0 and its
        // reverse 0, 2, 1, 3. Turning round only the run of fives gives the same result.
        auto bytes = [&](uint32_t i) { return findings[i].bytes; };
        // Snapshots list the largest first, so the usual order needs only its runs of equal sizes
        // turned round: the exact reverse of the ascending stable order, without a sort.
        if (!ascending && std::is_sorted(result.rows.begin(), result.rows.end(),
                                         [&](uint32_t a, uint32_t b) { return bytes(a) > bytes(b); })) {
            for (auto run = result.rows.begin(); run != result.rows.end();) {
                auto end = std::find_if(run, result.rows.end(),
                                        [&](uint32_t row) { return bytes(row) != bytes(*run); });
                std::reverse(run, end);
                run = end;
            }
            // Marks the rows as already descending, so that the common reversal after the switch
            // does not undo them.
            reversed = true;
            break;
        }
        by(bytes);
        break;
    }
    case SortKey::name: {
        const auto& keys = start.keys->nameKeys();
        std::stable_sort(result.rows.begin(), result.rows.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        break;
    }
    // Dates are compared as text. A finding without one counts as empty text, so it comes first
    // when ascending and last when descending.
    case SortKey::date:
        by([&](uint32_t i) -> std::string_view {
            return findings[i].mtime ? std::string_view(*findings[i].mtime) : std::string_view();
        });
        break;
    case SortKey::lastOpened: {
        // Metadata is read once per listed row instead of at each comparison of the sort. The list
        // is sized for the whole snapshot so that it can be indexed by position.
        std::vector<std::string> opened(findings.size());
        for (auto row : result.rows)
            opened[row] = meta(findings[row], "last_opened_at").value_or(std::string());
        by([&](uint32_t i) -> const std::string& { return opened[i]; });
        break;
    }
    }
    // Without a sort key the direction is ignored and the snapshot's order stays.
    if (order != SortKey::none && !ascending && !reversed)
        std::reverse(result.rows.begin(), result.rows.end());

    // The sums cover just the rows that passed the filter, not the whole snapshot.
    for (auto row : result.rows) {
        const Finding& f = findings[row];
        result.bytes += f.bytes;
        if (f.selected) {
            ++result.selectedCount;
            result.selectedBytes += f.bytes;
        }
        // Only metadata that names the key is parsed.
        if (f.category == FindingCategory::app && f.metadata.find("\"unused\"") != std::string::npos &&
            hasText(meta(f, "unused"), "true"))
            ++result.unusedApps;
        if (f.metadata.find("\"threat_type\"") != std::string::npos &&
            hasText(meta(f, "threat_type"), "malware"))
            ++result.malware;
    }
    return result;
}

// An empty name means the default, and an unknown one gives no value, so that a caller can tell it
// apart and keep its current setting.
std::optional<FindingFilter::Grouping> FindingFilter::groupingNamed(std::string_view name) {
    if (name == "kind" || name.empty())
        return Grouping::kind;
    if (name == "size")
        return Grouping::size;
    if (name == "accessed")
        return Grouping::accessed;
    return std::nullopt;
}

std::optional<FindingFilter::SortKey> FindingFilter::sortKeyNamed(std::string_view name) {
    if (name.empty() || name == "none")
        return SortKey::none;
    if (name == "size")
        return SortKey::size;
    if (name == "name")
        return SortKey::name;
    if (name == "date")
        return SortKey::date;
    if (name == "lastOpened")
        return SortKey::lastOpened;
    return std::nullopt;
}

} // namespace kestrova::app
