/*
 * Turns a rule into ticked findings in two stages: ids works on one group in memory, and select
 * wraps it in the database reads and updates. The comparators order findings from oldest to newest
 * or smallest to largest, and pickFirst and pickLast take one end of that order. For duplicates
 * the end taken is the copy to keep, so it is the opposite of the rule's name; in other categories
 * it is the finding to tick.
 */
#include "clutter/ClutterSelection.h"

#include "database/AppDatabase.h"
#include "models/FindingGroup.h"
#include "clutter/ClutterScanner.h"

namespace kestrova {
namespace {

// A stamp that gives no date becomes the earliest date, so an undated finding sorts as the oldest.
Date dateOr(const std::optional<std::string>& stamp) {
    auto date = Clock::date(stamp);
    return date ? *date : Date::min();
}

Date keyDate(const Finding& finding) {
    if (auto modified = Clock::date(finding.mtime))
        return *modified;
    return dateOr(finding.createdAtFs);
}

// Exact duplicates have equal sizes, so among them the path decides: of /a and /b, /b comes first
// and /a last.
bool sizeBefore(const Finding& a, const Finding& b) {
    if (a.bytes != b.bytes)
        return a.bytes < b.bytes;
    return a.path > b.path;
}

// Returns a reference into the group, so the span's data must outlive it. A tie keeps the earlier
// finding.
template <class Before> const Finding& pickFirst(std::span<const Finding> group, Before before) {
    const Finding* pick = &group.front();
    for (const auto& finding : group.subspan(1))
        if (before(finding, *pick))
            pick = &finding;
    return *pick;
}

template <class Before> const Finding& pickLast(std::span<const Finding> group, Before before) {
    const Finding* pick = &group.front();
    for (const auto& finding : group.subspan(1))
        if (before(*pick, finding))
            pick = &finding;
    return *pick;
}

std::vector<std::string> allBut(const Finding& keep, std::span<const Finding> group) {
    std::vector<std::string> out;
    for (const auto& finding : group)
        if (finding.id != keep.id)
            out.push_back(finding.id);
    return out;
}

} // namespace

bool ClutterSelection::modifiedBefore(const Finding& a, const Finding& b) {
    Date keyA = keyDate(a), keyB = keyDate(b);
    if (keyA != keyB)
        return keyA < keyB;
    Date bornA = dateOr(a.createdAtFs), bornB = dateOr(b.createdAtFs);
    if (bornA != bornB)
        return bornA < bornB;
    if (a.path == b.path)
        return false;
    return a.path > b.path;
}

std::vector<std::string> ClutterSelection::smartDuplicates(std::span<const Finding> group) {
    // One keeper rule for the scanner and the selection, so the copy a group is named after is
    // the copy that stays.
    return ClutterScanner::smartSelect(group);
}

std::vector<std::string> ClutterSelection::ids(Rule rule, FindingCategory category,
                                               std::span<const Finding> group) {
    // pickFirst and pickLast read group.front(), which an empty span does not have.
    if (group.empty())
        return {};
    if (category == FindingCategory::duplicate) {
        // select passes in only unlocked findings, so a pair with one copy locked arrives here as
        // one finding and nothing is ticked.
        if (group.size() < 2)
            return {};
        switch (rule) {
        case Rule::smartly:
            return smartDuplicates(group);
        case Rule::oldest:
            // With copies modified on days 1, 5 and 9, day 9 is kept and days 1 and 5 are ticked;
            // Rule::newest keeps day 1 instead.
            return allBut(pickLast(group, modifiedBefore), group);
        case Rule::newest:
            return allBut(pickFirst(group, modifiedBefore), group);
        case Rule::smallest:
            return allBut(pickLast(group, sizeBefore), group);
        case Rule::largest:
            return allBut(pickFirst(group, sizeBefore), group);
        case Rule::none:
            return {};
        }
        return {};
    }
    switch (rule) {
    case Rule::oldest:
        return {pickFirst(group, modifiedBefore).id};
    case Rule::newest:
        return {pickLast(group, modifiedBefore).id};
    case Rule::smallest:
        return {pickFirst(group, sizeBefore).id};
    case Rule::largest:
        return {pickLast(group, sizeBefore).id};
    // The smart rule only chooses among duplicates, so here it ticks nothing.
    case Rule::smartly:
    case Rule::none:
        return {};
    }
    return {};
}

void ClutterSelection::select(AppDatabase& db, const std::string& sessionId, FindingCategory category,
                              Rule rule) {
    db.write({}, [&](Connection& connection) {
        connection.execute("UPDATE finding SET selected = 0, selection_reason = 'none' WHERE session_id = ? "
                           "AND category = ?",
                           sessionId, category);
        std::vector<std::string> tick;
        auto groups =
            connection.fetchAll<FindingGroup>("WHERE session_id = ? AND category = ?", sessionId, category);
        for (const auto& group : groups) {
            auto findings = connection.fetchAll<Finding>("WHERE group_id = ? AND locked = 0", group.id);
            auto picked = ids(rule, category, findings);
            tick.insert(tick.end(), picked.begin(), picked.end());
        }
        auto reason = rawValue(rule == Rule::smartly ? Finding::SelectionReason::smart
                                                     : Finding::SelectionReason::manual);
        // 1200 identifiers go out as 500, 500 and 200. With nothing to tick the loop does not run,
        // so no empty IN list is built.
        for (size_t start = 0; start < tick.size(); start += chunkSize) {
            size_t count = std::min(chunkSize, tick.size() - start);
            std::string sql = "UPDATE finding SET selected = 1, selection_reason = ? WHERE id IN (";
            for (size_t i = 0; i < count; ++i)
                sql += i ? ",?" : "?";
            sql += ") AND locked = 0";
            auto statement = connection.prepare(sql);
            // SQLite numbers parameters from 1: the reason takes 1 and the identifiers follow from
            // 2.
            int index = 1;
            sql::bind(*statement, index++, reason);
            for (size_t i = 0; i < count; ++i)
                sql::bind(*statement, index++, tick[start + i]);
            statement->exec();
        }
    });
}

} // namespace kestrova
