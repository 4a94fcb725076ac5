#include "models/IgnoreRuleModel.h"

#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"

#include <QDir>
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

DatabaseListModel::Query IgnoreRuleModel::query() const {
    return [](AppDatabase& db) {
        auto rules = db.read([](Connection& c) {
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

void IgnoreRuleModel::add(const QString& path) {
    const QUrl url(path);
    QString local = url.isLocalFile() ? url.toLocalFile() : path;
    if (local.isEmpty() || !QDir::isAbsolutePath(local))
        return;
    const std::string value = QDir::cleanPath(local).toStdString();
    writeThenReload([value](AppDatabase& db) {
        db.write({}, [&](Connection& c) {
            c.insert(IgnoreRule(userScope, "path", value, addedFromSettings), Conflict::ignore);
        });
    });
}

void IgnoreRuleModel::remove(const QString& id) {
    writeThenReload([id = id.toStdString()](AppDatabase& db) {
        db.write({}, [&](Connection& c) {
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
