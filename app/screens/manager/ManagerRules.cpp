#include "ManagerRules.h"

#include "cleanup/Format.h"
#include "state/RemovalRoute.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace kestrova::app::manager {

namespace {

constexpr std::array<std::string_view, 4> sortKeyTexts{"Size", "Name", "Date", "Last opened"};
constexpr std::array<std::string_view, 3> groupingTexts{"Kind", "Size", "Last opened"};

constexpr std::array<std::string_view, 4> sizeOrder{"Over 1 GB", "500 MB\u20131 GB", "100\u2013500 MB",
                                                    "50\u2013100 MB"};
constexpr std::array<std::string_view, 4> ageOrder{"Over a year ago", "6\u201312 months ago",
                                                   "3\u20136 months ago", "1\u20133 months ago"};

constexpr std::string_view separator = " \u00b7 ";

std::string metaOr(const Finding& finding, std::string_view key) {
    return meta(finding, key).value_or(std::string());
}

std::string decimal(int64_t value) {
    return std::to_string(value);
}

std::string plainBytes(int64_t bytes) {
    return Format::bytes(bytes);
}

// "n items (S)" as the questions write a count with its bytes.
std::string itemsWithBytes(int64_t count, int64_t bytes) {
    return decimal(count) + " items (" + plainBytes(bytes) + ")";
}

} // namespace

std::string_view rawValue(SortKey key) {
    return sortKeyTexts[static_cast<std::size_t>(key)];
}

std::string_view rawValue(LargeOldGrouping grouping) {
    return groupingTexts[static_cast<std::size_t>(grouping)];
}

std::optional<SortKey> sortKeyNamed(std::string_view text) {
    for (auto key : allSortKeys)
        if (rawValue(key) == text)
            return key;
    return std::nullopt;
}

std::optional<LargeOldGrouping> groupingNamed(std::string_view text) {
    for (auto grouping : allGroupings)
        if (rawValue(grouping) == text)
            return grouping;
    return std::nullopt;
}

bool isClutter(FindingCategory category) {
    return category == FindingCategory::largeOld || category == FindingCategory::duplicate ||
           category == FindingCategory::similar || category == FindingCategory::download;
}

// ---- buckets -------------------------------------------------------------------------------------

std::string_view sizeBucket(int64_t bytes) {
    if (bytes < 100'000'000)
        return sizeOrder[3];
    if (bytes < 500'000'000)
        return sizeOrder[2];
    if (bytes < 1'000'000'000)
        return sizeOrder[1];
    return sizeOrder[0];
}

std::string_view ageBucket(const std::optional<std::string>& lastAccessedAt, Date now) {
    auto at = Clock::date(lastAccessedAt ? std::optional<std::string_view>(*lastAccessedAt) : std::nullopt);
    if (!at)
        return ageOrder[0];
    // Whole days, truncated toward zero, so a time in the future gives 0 or less.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
    const auto days = seconds / 86'400;
    if (days < 90)
        return ageOrder[3];
    if (days <= 179)
        return ageOrder[2];
    if (days <= 364)
        return ageOrder[1];
    return ageOrder[0];
}

std::string_view bucketOf(const Finding& finding, LargeOldGrouping grouping, Date now) {
    switch (grouping) {
    case LargeOldGrouping::kind:
        return {};
    case LargeOldGrouping::size:
        return sizeBucket(finding.bytes);
    case LargeOldGrouping::accessed:
        return ageBucket(finding.lastAccessedAt, now);
    }
    return {};
}

std::span<const std::string_view> bucketOrder(LargeOldGrouping grouping) {
    return grouping == LargeOldGrouping::size ? std::span<const std::string_view>(sizeOrder)
                                              : std::span<const std::string_view>(ageOrder);
}

std::vector<std::string_view> bucketNames(const SessionSnapshot& snapshot, LargeOldGrouping grouping,
                                          Date now) {
    std::set<std::string_view> present;
    for (const auto& finding : snapshot.findings)
        if (finding.category == FindingCategory::largeOld)
            present.insert(bucketOf(finding, grouping, now));
    std::vector<std::string_view> names;
    for (auto name : bucketOrder(grouping))
        if (present.contains(name))
            names.push_back(name);
    return names;
}

// ---- application filters -------------------------------------------------------------------------

std::vector<std::string> appFilterNames(const SessionSnapshot& snapshot) {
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
    // std::string orders bytes, which for UTF-8 is the order of code points.
    std::vector<std::string> names{std::string(allApplications), std::string(unusedFilter),
                                   std::string(selectedFilter)};
    for (const auto& vendor : vendors)
        names.push_back(std::string(vendorPrefix) + vendor);
    for (const auto& store : stores)
        names.push_back(std::string(storePrefix) + store);
    return names;
}

bool appMatches(std::string_view filter, const Finding& app, Date now) {
    if (filter == allApplications)
        return true;
    if (filter == selectedFilter)
        return app.selected;
    if (filter == unusedFilter) {
        if (app.locked)
            return false;
        auto opened = meta(app, "last_opened_at");
        auto at = Clock::date(opened ? std::optional<std::string_view>(*opened) : std::nullopt);
        return !at || *at < now - std::chrono::seconds(unusedSeconds);
    }
    if (filter.starts_with(vendorPrefix))
        return meta(app, "vendor") ==
               std::optional<std::string>(std::string(filter.substr(vendorPrefix.size())));
    if (filter.starts_with(storePrefix))
        return meta(app, "store") ==
               std::optional<std::string>(std::string(filter.substr(storePrefix.size())));
    return true;
}

// ---- visible rows --------------------------------------------------------------------------------

bool isBucketGrouping(const Query& query) {
    return query.category == FindingCategory::largeOld && query.grouping != LargeOldGrouping::kind;
}

const FindingGroup* currentGroup(const SessionSnapshot& snapshot, const Query& query) {
    const FindingGroup* first = nullptr;
    for (const auto& group : snapshot.groups) {
        if (group.category != query.category)
            continue;
        if (query.groupId && group.id == *query.groupId)
            return &group;
        if (!first)
            first = &group;
    }
    return first;
}

std::optional<std::string_view> currentBucket(const std::vector<std::string_view>& names,
                                              const std::optional<std::string>& chosen) {
    if (names.empty())
        return std::nullopt;
    if (chosen)
        for (auto name : names)
            if (name == *chosen)
                return name;
    return names.front();
}

std::vector<uint32_t> baseRows(const SessionSnapshot& snapshot, const Query& query, Date now) {
    std::vector<uint32_t> rows;
    const auto& findings = snapshot.findings;
    const auto count = static_cast<uint32_t>(findings.size());
    if (query.category == FindingCategory::app) {
        for (uint32_t i = 0; i < count; ++i)
            if (findings[i].category == FindingCategory::app && appMatches(query.appFilter, findings[i], now))
                rows.push_back(i);
        return rows;
    }
    if (isBucketGrouping(query)) {
        auto bucket = currentBucket(bucketNames(snapshot, query.grouping, now), query.groupId);
        if (!bucket)
            return rows;
        for (uint32_t i = 0; i < count; ++i)
            if (findings[i].category == FindingCategory::largeOld &&
                bucketOf(findings[i], query.grouping, now) == *bucket)
                rows.push_back(i);
        return rows;
    }
    const FindingGroup* group = currentGroup(snapshot, query);
    if (!group)
        return rows;
    for (uint32_t i = 0; i < count; ++i)
        if (findings[i].groupId && *findings[i].groupId == group->id)
            rows.push_back(i);
    return rows;
}

bool matchesSearch(const Finding& finding, const QString& search) {
    if (search.isEmpty())
        return true;
    return QString::fromStdString(finding.displayName).contains(search, Qt::CaseInsensitive) ||
           QString::fromStdString(finding.path).contains(search, Qt::CaseInsensitive);
}

void sortRows(std::vector<uint32_t>& rows, const SessionSnapshot& snapshot, SortKey key, bool ascending) {
    const auto& findings = snapshot.findings;
    switch (key) {
    case SortKey::size: {
        auto bytes = [&](uint32_t row) { return findings[row].bytes; };
        // Snapshots list the largest first, so the usual order needs only its runs of equal sizes
        // turned round (the exact reverse of the ascending stable order).
        if (!ascending && std::is_sorted(rows.begin(), rows.end(),
                                         [&](uint32_t a, uint32_t b) { return bytes(a) > bytes(b); })) {
            for (auto run = rows.begin(); run != rows.end();) {
                auto end =
                    std::find_if(run, rows.end(), [&](uint32_t row) { return bytes(row) != bytes(*run); });
                std::reverse(run, end);
                run = end;
            }
            return;
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [&](uint32_t a, uint32_t b) { return bytes(a) < bytes(b); });
        break;
    }
    case SortKey::name: {
        // One collation key per row, so the sort compares bytes instead of collating each time. The
        // names are case-folded first: not every collation backend honours case insensitivity.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rows.size());
        for (auto row : rows)
            keys.push_back(
                collator.sortKey(QString::fromStdString(findings[row].displayName).toCaseFolded()));
        std::vector<uint32_t> order(rows.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        std::vector<uint32_t> sorted;
        sorted.reserve(rows.size());
        for (auto i : order)
            sorted.push_back(rows[i]);
        rows = std::move(sorted);
        break;
    }
    case SortKey::date: {
        static const std::string none;
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
            const auto& left = findings[a].mtime ? *findings[a].mtime : none;
            const auto& right = findings[b].mtime ? *findings[b].mtime : none;
            return left < right;
        });
        break;
    }
    case SortKey::lastOpened: {
        std::vector<std::string> opened(findings.size());
        for (auto row : rows)
            opened[row] = metaOr(findings[row], "last_opened_at");
        std::stable_sort(rows.begin(), rows.end(),
                         [&](uint32_t a, uint32_t b) { return opened[a] < opened[b]; });
        break;
    }
    }
    if (!ascending)
        std::reverse(rows.begin(), rows.end());
}

std::vector<uint32_t> visibleRows(const SessionSnapshot& snapshot, const Query& query, Date now,
                                  std::stop_token stop) {
    auto rows = baseRows(snapshot, query, now);
    if (!query.search.isEmpty()) {
        std::vector<uint32_t> kept;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if ((i & 1023) == 0 && stop.stop_requested())
                return kept;
            if (matchesSearch(snapshot.findings[rows[i]], query.search))
                kept.push_back(rows[i]);
        }
        rows = std::move(kept);
    }
    if (stop.stop_requested())
        return rows;
    sortRows(rows, snapshot, query.sortKey, query.ascending);
    return rows;
}

// ---- one row -------------------------------------------------------------------------------------

std::string homeRelative(std::string_view path, std::string_view home) {
    std::string out;
    if (home.empty())
        return std::string(path);
    std::size_t from = 0;
    while (true) {
        auto at = path.find(home, from);
        if (at == std::string_view::npos)
            break;
        out.append(path.substr(from, at - from));
        out.push_back('~');
        from = at + home.size();
    }
    out.append(path.substr(from));
    return out;
}

bool isTask(const Finding& finding) {
    return finding.path.starts_with("task://");
}

std::string_view rowSymbol(const Finding& finding) {
    switch (finding.category) {
    case FindingCategory::maintenanceTask:
        return "wrench.adjustable";
    case FindingCategory::loginItem:
    case FindingCategory::backgroundItem:
        return "power";
    case FindingCategory::app:
        return "app.fill";
    case FindingCategory::leftover:
        return "doc.badge.gearshape";
    case FindingCategory::duplicate:
        return "doc.on.doc.fill";
    case FindingCategory::download:
        return "arrow.down.circle.fill";
    default:
        return finding.kind && *finding.kind == "folder" ? "folder.fill" : "doc.fill";
    }
}

std::string rowSubtitle(const Finding& finding, std::string_view home, Date now) {
    switch (finding.category) {
    case FindingCategory::maintenanceTask: {
        auto reason = metaOr(finding, "reason");
        return !reason.empty() ? reason : metaOr(finding, "description");
    }
    case FindingCategory::loginItem:
    case FindingCategory::backgroundItem: {
        std::string lead =
            meta(finding, "broken") == std::optional<std::string>("true") ? "Broken \u00b7 " : "";
        auto program = meta(finding, "program");
        return lead + (program ? *program : homeRelative(finding.path, home));
    }
    case FindingCategory::app: {
        std::vector<std::string> parts;
        if (auto version = meta(finding, "version"))
            parts.push_back("v" + *version);
        if (auto vendor = meta(finding, "vendor"))
            parts.push_back(*vendor);
        auto opened = meta(finding, "last_opened_at");
        if (auto at = Clock::date(opened ? std::optional<std::string_view>(*opened) : std::nullopt))
            parts.push_back("opened " + Format::relative(Clock::string(*at), now));
        else
            parts.push_back("never opened");
        std::string out;
        for (const auto& part : parts) {
            if (part.empty())
                continue;
            if (!out.empty())
                out += separator;
            out += part;
        }
        return out;
    }
    default:
        return homeRelative(finding.path, home);
    }
}

std::string_view rowFlag(const Finding& finding) {
    if (finding.locked)
        return "locked";
    if (meta(finding, "is_32bit") == std::optional<std::string>("true"))
        return "unsupported";
    if (finding.keepSuggested)
        return "keepSuggested";
    return "none";
}

std::optional<std::string> rowDate(const Finding& finding, Date now) {
    if (finding.category == FindingCategory::maintenanceTask)
        return std::nullopt;
    return Format::relative(finding.mtime ? std::optional<std::string_view>(*finding.mtime) : std::nullopt,
                            now);
}

std::string rowSize(int64_t bytes) {
    return bytes > 0 ? plainBytes(bytes) : std::string();
}

std::string_view kindLabel(AppResource::Kind kind) {
    static constexpr std::array<std::string_view, 12> labels{
        "Binary",     "Preferences",  "Support files", "Cache",    "Logs",          "Container",
        "Login item", "Launch agent", "Saved state",   "Web data", "Crash reports", "Other"};
    return labels[static_cast<std::size_t>(kind)];
}

std::vector<DetailRow> detailRows(std::vector<AppResource> resources, std::string_view home) {
    if (resources.empty())
        return {DetailRow{"", "", std::string(noDetails), ""}};
    std::stable_sort(resources.begin(), resources.end(),
                     [](const AppResource& a, const AppResource& b) { return a.bytes > b.bytes; });
    std::vector<DetailRow> rows;
    rows.reserve(resources.size());
    for (const auto& resource : resources)
        rows.push_back({resource.id, std::string(kindLabel(resource.kind)), homeRelative(resource.path, home),
                        plainBytes(resource.bytes)});
    return rows;
}

// ---- panes, bar and question ---------------------------------------------------------------------

std::string summaryText(int64_t count, int64_t bytes) {
    if (count == 0)
        return std::string(tickPrompt);
    std::string out = decimal(count) + " items";
    if (bytes > 0)
        out += std::string(separator) + plainBytes(bytes);
    return out + " selected";
}

std::string confirmText(const ConfirmFacts& facts) {
    const auto& t = facts.ticked;
    const auto n = decimal(t.count);
    switch (facts.category) {
    case FindingCategory::trash:
        return "Delete " + itemsWithBytes(t.count, t.bytes) + " permanently?";
    case FindingCategory::maintenanceTask:
        return "Run " + n + " task" + (t.count == 1 ? "" : "s") + " now?";
    case FindingCategory::loginItem:
        return "Stop " + n + " items from launching at login?";
    case FindingCategory::backgroundItem:
        return "Stop " + n + " background items for every user on this Mac?";
    case FindingCategory::app:
    case FindingCategory::leftover: {
        // One uninstall removes both kinds: the question names everything it will take.
        const bool appsFirst = facts.category == FindingCategory::app;
        const Ticked& apps = appsFirst ? t : facts.otherUninstall;
        const Ticked& leftovers = appsFirst ? facts.otherUninstall : t;
        if (apps.count == 0 && !appsFirst)
            return "Move " + decimal(leftovers.count) + " leftover items (" + plainBytes(leftovers.bytes) +
                   ") to the Trash?";
        if (leftovers.count == 0)
            return "Move " + decimal(apps.count) + " apps and their files to the Trash?";
        return "Move " + decimal(apps.count) + " apps and their files, and " + decimal(leftovers.count) +
               " leftover items (" + plainBytes(leftovers.bytes) + "), to the Trash?";
    }
    default:
        break;
    }
    if (isRemovedAsFiles(facts.category)) {
        // Deleted outright: everything under the delete policy, and what the helper removes.
        if (facts.policy == CleanupRun::Policy::delete_ || t.helperCount == t.count)
            return "Delete " + itemsWithBytes(t.count, t.bytes) + " permanently?";
        if (t.helperCount > 0)
            return "Move " + itemsWithBytes(t.count - t.helperCount, t.bytes - t.helperBytes) +
                   " to the Trash and delete " + itemsWithBytes(t.helperCount, t.helperBytes) +
                   " permanently?";
    }
    return "Move " + itemsWithBytes(t.count, t.bytes) + " to the Trash?";
}

std::string emptyText(const QString& search) {
    if (search.isEmpty())
        return "Nothing here.";
    return "No matches for \u201c" + search.toStdString() + "\u201d.";
}

std::vector<PaneRow> groupRows(const SessionSnapshot& snapshot, const Query& query) {
    std::unordered_set<std::string_view> ticked;
    for (const auto& finding : snapshot.findings)
        if (finding.selected && finding.groupId && finding.category == query.category)
            ticked.insert(*finding.groupId);
    const FindingGroup* current = currentGroup(snapshot, query);
    std::vector<PaneRow> rows;
    for (const auto& group : snapshot.groups) {
        if (group.category != query.category)
            continue;
        rows.push_back({group.id, group.name,
                        group.totalBytes > 0 ? plainBytes(group.totalBytes) : decimal(group.itemCount),
                        current && current->id == group.id, ticked.contains(group.id)});
    }
    return rows;
}

std::vector<PaneRow> bucketRows(const SessionSnapshot& snapshot, const Query& query, Date now) {
    struct Sum {
        int64_t bytes = 0;
        bool ticked = false;
    };
    std::map<std::string_view, Sum> sums;
    for (const auto& finding : snapshot.findings) {
        if (finding.category != FindingCategory::largeOld)
            continue;
        auto& sum = sums[bucketOf(finding, query.grouping, now)];
        sum.bytes += finding.bytes;
        sum.ticked = sum.ticked || finding.selected;
    }
    std::vector<std::string_view> names;
    for (auto name : bucketOrder(query.grouping))
        if (sums.contains(name))
            names.push_back(name);
    auto current = currentBucket(names, query.groupId);
    std::vector<PaneRow> rows;
    for (auto name : names)
        rows.push_back({std::string(name), std::string(name), plainBytes(sums[name].bytes), name == current,
                        sums[name].ticked});
    return rows;
}

std::vector<PaneRow> filterRows(const SessionSnapshot& snapshot, const Query& query, Date now) {
    std::vector<PaneRow> rows;
    for (auto& name : appFilterNames(snapshot)) {
        int64_t count = 0;
        for (const auto& finding : snapshot.findings)
            if (finding.category == FindingCategory::app && appMatches(name, finding, now))
                ++count;
        const bool chosen = name == query.appFilter;
        rows.push_back({name, name, decimal(count), chosen, false});
    }
    return rows;
}

Digest digest(const SessionSnapshot* snapshot, std::span<const ModuleSpec::CategorySpec> categories,
              const Query& query, CleanupRun::Policy policy, Date now, std::stop_token stop) {
    Digest out;
    // One walk for every category's sums and ticks.
    struct Sums {
        int64_t count = 0;
        int64_t bytes = 0;
        Ticked ticked;
    };
    std::map<FindingCategory, Sums> sums;
    if (snapshot)
        for (const auto& finding : snapshot->findings) {
            auto& sum = sums[finding.category];
            ++sum.count;
            sum.bytes += finding.bytes;
            if (!finding.selected)
                continue;
            ++sum.ticked.count;
            sum.ticked.bytes += finding.bytes;
            if (finding.needsHelper) {
                ++sum.ticked.helperCount;
                sum.ticked.helperBytes += finding.bytes;
            }
        }

    for (const auto& spec : categories) {
        CategoryRowFacts row;
        row.category = spec.category;
        row.label = std::string(title(spec.category));
        row.live = spec.live;
        const Sums& sum = sums[spec.category];
        if (!spec.live)
            row.count = "soon";
        else if (snapshot && sum.bytes > 0)
            row.count = plainBytes(sum.bytes);
        else
            row.count = decimal(sum.count);
        row.selected = spec.category == query.category;
        row.hasSelection = snapshot && sum.ticked.count > 0;
        out.categories.push_back(std::move(row));
    }

    out.ticked = sums[query.category].ticked;
    out.summary = summaryText(out.ticked.count, out.ticked.bytes);
    ConfirmFacts facts{query.category, out.ticked, policy, {}};
    if (query.category == FindingCategory::app)
        facts.otherUninstall = sums[FindingCategory::leftover].ticked;
    else if (query.category == FindingCategory::leftover)
        facts.otherUninstall = sums[FindingCategory::app].ticked;
    out.confirm = confirmText(facts);

    if (!snapshot)
        return out;
    if (query.category == FindingCategory::app)
        out.secondPane = filterRows(*snapshot, query, now);
    else if (isBucketGrouping(query))
        out.secondPane = bucketRows(*snapshot, query, now);
    else
        out.secondPane = groupRows(*snapshot, query);
    out.rows = visibleRows(*snapshot, query, now, stop);
    return out;
}

std::vector<std::string_view> selectEntries(FindingCategory category) {
    if (isClutter(category))
        return {"Select All", "Deselect All", "", "Smartly", "Oldest", "Newest", "Smallest", "Largest"};
    return {"Select All", "Deselect All", "", "Smart Selection"};
}

std::vector<SortKey> offeredSortKeys(FindingCategory category) {
    std::vector<SortKey> keys;
    for (auto key : allSortKeys)
        if (key != SortKey::lastOpened || category == FindingCategory::app)
            keys.push_back(key);
    return keys;
}

std::string_view directionEntry(bool ascending) {
    return ascending ? "Descending" : "Ascending";
}

} // namespace kestrova::app::manager
