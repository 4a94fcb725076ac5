/*
 * Writes tick states into the finding table and turns a finding into an ignore rule. Ticking by
 * hand, for some ids or a whole category, leaves the lock test to the SQL, while the smart pass
 * fetches unlocked rows and decides one by one. Ignoring a finding keeps a set order: the rule,
 * the deletion, the notes on remaining duplicates, then the group's totals, recomputed once the
 * row is gone.
 */
#include "cleanup/SelectionService.h"

#include "database/AppDatabase.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "files/IgnoreList.h"
#include "files/SafetyRules.h"
#include "removal/GroupTotals.h"

#include <nlohmann/json.hpp>

namespace kestrova {
namespace {

// Keeps the stored reason in step with the flag: unticking writes none, so an earlier manual or
// smart reason does not outlive its tick.
std::string_view reasonFor(bool selected) {
    return rawValue(selected ? Finding::SelectionReason::manual : Finding::SelectionReason::none);
}

} // namespace

void SelectionService::set(AppDatabase& db, std::span<const std::string> findingIds, bool selected) {
    std::string sql = "UPDATE finding SET selected = ?, selection_reason = ? WHERE id IN (";
    // One placeholder per id, so ids are bound as values and not spliced into the SQL: three ids
    // give IN (?,?,?).
    for (size_t i = 0; i < findingIds.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ") AND locked = 0";
    db.write({}, [&](Connection& connection) {
        auto statement = connection.prepare(sql);
        // Positions count from 1 and must follow the placeholders: the flag is 1, the reason 2,
        // the ids start at 3.
        int index = 1;
        sql::bind(*statement, index++, selected);
        sql::bind(*statement, index++, reasonFor(selected));
        for (const auto& id : findingIds)
            sql::bind(*statement, index++, id);
        statement->exec();
    });
}

void SelectionService::setAll(AppDatabase& db, const std::string& sessionId, FindingCategory category,
                              bool selected) {
    db.write({}, [&](Connection& connection) {
        connection.execute(
            "UPDATE finding SET selected = ?, selection_reason = ? WHERE session_id = ? AND category = ? "
            "AND locked = 0",
            selected, reasonFor(selected), sessionId, category);
    });
}

void SelectionService::smart(AppDatabase& db, const std::string& sessionId, FindingCategory category) {
    db.write({}, [&](Connection& connection) {
        auto groups =
            connection.fetchAll<FindingGroup>("WHERE session_id = ? AND category = ?", sessionId, category);
        for (const auto& group : groups) {
            bool groupDefault = SafetyRules::smartSelect(category, group.name, false);
            // The lock is tested here, in the same transaction, so the update by id below needs no
            // test of its own.
            auto findings = connection.fetchAll<Finding>("WHERE group_id = ? AND locked = 0", group.id);
            for (const auto& finding : findings) {
                bool tick = groupDefault;
                auto flag = finding.metaValue("smart");
                // Only a real boolean overrides: with a group default of true, a flag of false
                // unticks the finding and stores none, while the text "true" is passed over.
                if (flag && flag->is_boolean())
                    tick = flag->get<bool>();
                connection.execute(
                    "UPDATE finding SET selected = ?, selection_reason = ? WHERE id = ?", tick,
                    rawValue(tick ? Finding::SelectionReason::smart : Finding::SelectionReason::none),
                    finding.id);
            }
        }
    });
}

void SelectionService::ignore(AppDatabase& db, const Finding& finding) {
    std::string scope(IgnoreList::module(finding.category));
    // The bundle identifier is read from the finding itself: the selection rules sit below the
    // applications feature and must not depend on its scanner.
    std::optional<std::string> bundle;
    if (finding.category == FindingCategory::app)
        if (auto value = finding.metaValue("bundle_id"); value && value->is_string())
            bundle = value->get<std::string>();
    IgnoreRule rule =
        bundle ? IgnoreRule(scope, std::string(IgnoreList::bundleKind), *bundle, addedFromResults)
               : IgnoreRule(scope, std::string(IgnoreList::pathKind), finding.path, addedFromResults);
    db.write({}, [&](Connection& connection) {
        auto existing = connection.scalar<int64_t>(
            "SELECT COUNT(*) FROM ignore_rule WHERE module = ? AND kind = ? AND value = ?", rule.module,
            rule.kind, rule.value);
        if (existing.value_or(0) == 0)
            connection.insert(rule);
        connection.execute("DELETE FROM finding WHERE id = ?", finding.id);
        if (finding.category == FindingCategory::duplicate && finding.groupId)
            for (const auto& copy : connection.fetchAll<Finding>("WHERE group_id = ? AND id != ?",
                                                                 *finding.groupId, finding.id)) {
                auto metadata = nlohmann::json::parse(copy.metadata, nullptr, false);
                // Text that fails to parse gives a discarded value instead of an exception; like
                // any other non-object, it is replaced so the path can still be recorded.
                if (!metadata.is_object())
                    metadata = nlohmann::json::object();
                // A missing key starts as null, which push_back turns into an array; later ignores
                // append, so after /a and /b the copy lists both.
                metadata[keptCopiesKey].push_back(finding.path);
                connection.execute("UPDATE finding SET metadata = ? WHERE id = ?", metadata.dump(), copy.id);
            }
        if (finding.groupId)
            GroupTotals::recompute(connection, *finding.groupId);
    });
}

} // namespace kestrova
