/*
 * Shows the ignore rules from the database and lets the user add and remove their own. query()
 * reads the rows; add(), remove() and reset() do not touch the shown rows but hand their change to
 * writeThenReload(). Once rows are shown, rowsShown() announces the selection state again and has
 * the store reload its ignore list. The selection is held as a rule id, not a row number, so it
 * does not depend on the order of the rows.
 */
#include "models/IgnoreRuleModel.h"

#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "models/IgnoreRule.h"

#include <QUrl>

namespace kestrova::app {

IgnoreRuleModel::IgnoreRuleModel(QObject* parent)
    : DatabaseListModel({"ruleId", "module", "kind", "value", "isDefault", "addedFrom", "createdAt"},
                        parent) {}

bool IgnoreRuleModel::hasUserRules() const {
    for (const auto& row : rows())
        if (!row.value("isDefault").toBool())
            return true;
    return false;
}

void IgnoreRuleModel::setSelectedRule(const QString& id) {
    if (selectedRule_ == id)
        return;
    selectedRule_ = id;
    emit selectionChanged();
}

bool IgnoreRuleModel::removeEnabled() const {
    if (selectedRule_.isEmpty())
        return false;
    for (const auto& row : rows())
        if (row.value("ruleId").toString() == selectedRule_)
            return !row.value("isDefault").toBool();
    // A selection whose row has gone can still be pressed: it deletes nothing and clears itself.
    return true;
}

void IgnoreRuleModel::removeSelected() {
    if (selectedRule_.isEmpty())
        return;
    // The id is copied first because clearing the selection empties selectedRule_.
    const QString id = selectedRule_;
    setSelectedRule({});
    remove(id);
}

DatabaseListModel::Query IgnoreRuleModel::query() const {
    return [](AppDatabase& db) {
        auto rules = db.read([](Connection& c) {
            // Default rules hold 1 in is_default, so descending order puts them first.
            return c.fetchAll<IgnoreRule>("ORDER BY is_default DESC, module ASC, value ASC");
        });
        Rows rows;
        rows.reserve(rules.size());
        for (const auto& rule : rules)
            rows.push_back({{"ruleId", QString::fromStdString(rule.id)},
                            {"module", QString::fromStdString(rule.module)},
                            {"kind", QString::fromStdString(rule.kind)},
                            {"value", QString::fromStdString(rule.value)},
                            {"isDefault", rule.isDefault},
                            {"addedFrom", QString::fromStdString(rule.addedFrom)},
                            {"createdAt", QString::fromStdString(rule.createdAt)}});
        return rows;
    };
}

void IgnoreRuleModel::rowsShown() {
    // removeEnabled() depends on the rows as well as on the selected id, so its value can change
    // although the selection did not.
    emit selectionChanged();
    if (AppStore* shared = store())
        shared->reloadIgnoreList();
}

void IgnoreRuleModel::add(const QString& path) {
    const QUrl url(path);
    // A plain path has no file scheme and is taken as it stands; a file URL is first turned into
    // its local path.
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    // The scans compare rules with paths in this same standard form.
    const std::string value = SafetyRules::standardize(local.toStdString());
    // Empty and relative paths are dropped without a write or a reload.
    if (value.empty() || value.front() != '/')
        return;
    writeThenReload([value](AppDatabase& db) {
        db.write({}, [&](Connection& c) {
            c.insert(IgnoreRule(userScope, "path", value, addedFromSettings), Conflict::ignore);
        });
    });
}

void IgnoreRuleModel::remove(const QString& id) {
    writeThenReload([id = id.toStdString()](AppDatabase& db) {
        db.write({}, [&](Connection& c) {
            // The condition on is_default sits in the statement itself, so the id of a default
            // rule deletes nothing, whatever the screen allowed.
            c.execute("DELETE FROM ignore_rule WHERE id = ? AND is_default = 0", id);
        });
    });
}

void IgnoreRuleModel::reset() {
    writeThenReload([](AppDatabase& db) {
        db.write({}, [](Connection& c) { c.execute("DELETE FROM ignore_rule WHERE is_default = 0"); });
    });
}

} // namespace kestrova::app
