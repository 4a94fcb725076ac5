/*
 * Lists the ignore rules for a view and changes them in the database. Loading, adding, removing
 * and resetting all go through change(), which starts a task that runs the optional write and then
 * a fresh fetch on a worker. The rows are replaced as a whole by setRules() when that returns, so
 * they follow what the database holds, not what was asked for. A store with an open database must
 * be set first, or these calls do nothing.
 */
#include "IgnoreRulesModel.h"

#include "files/SafetyRules.h"
#include "state/MainTask.h"

namespace kestrova::app {
namespace {

// Reads after an optional write; the model may be gone by the time either comes back.
Task changeTask(QPointer<IgnoreRulesModel> model, std::shared_ptr<AppDatabase> db,
                std::function<void(AppDatabase&)> write, std::function<void(std::vector<IgnoreRule>)> done) {
    // The job holds its own shared pointer to the database, so the database outlives the work even
    // when the model or store goes away.
    auto job = onWorker({}, [db, write](std::stop_token) {
        if (write) {
            try {
                write(*db);
            } catch (...) {
                // A failed write shows as the list read next.
            }
        }
        return IgnoreRulesModel::fetch(*db);
    });
    auto outcome = co_await job;
    // Must come before done, which captures the raw model pointer and would otherwise use a
    // destroyed object.
    if (!model)
        co_return;
    // A failed read empties the list instead of keeping the old rows.
    done(outcome.failed() ? std::vector<IgnoreRule>{} : outcome.get());
}

} // namespace

// Setting a store does not read the rules; load() has to be called for that.
void IgnoreRulesModel::setStore(AppStore* store) {
    if (store_ == store)
        return;
    store_ = store;
    if (store_)
        connect(store_, &QObject::destroyed, this, [this] { store_ = nullptr; });
    emit storeChanged();
}

void IgnoreRulesModel::setSelectedRule(const QString& id) {
    if (selectedRule_ == id)
        return;
    selectedRule_ = id;
    emit selectionChanged();
}

bool IgnoreRulesModel::removeEnabled() const {
    if (selectedRule_.isEmpty())
        return false;
    const std::string id = selectedRule_.toStdString();
    // The rules are looked up by id, not row, so the selection survives a reload that reorders
    // them. Default rules cannot be removed.
    for (const auto& rule : rules_)
        if (rule.id == id)
            return !rule.isDefault;
    // A selection whose row has gone can still be pressed: it deletes nothing and clears itself.
    return true;
}

bool IgnoreRulesModel::resetEnabled() const {
    return std::any_of(rules_.begin(), rules_.end(), [](const IgnoreRule& rule) { return !rule.isDefault; });
}

// A flat list: rows have no children, so a valid parent has to give 0.
int IgnoreRulesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rules_.size());
}

QVariant IgnoreRulesModel::data(const QModelIndex& index, int role) const {
    // Rejects an index outside the current rows before it is used to reach into the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& rule = rules_[size_t(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(rule.id);
    case ModuleRole:
    case Qt::DisplayRole:
        return QString::fromStdString(rule.module);
    case KindRole:
        return QString::fromStdString(rule.kind);
    case ValueRole:
        return QString::fromStdString(rule.value);
    case AddedFromRole:
        return QString::fromStdString(rule.addedFrom);
    case IsDefaultRole:
        return rule.isDefault;
    default:
        return {};
    }
}

QHash<int, QByteArray> IgnoreRulesModel::roleNames() const {
    return {{IdRole, "ruleId"},   {ModuleRole, "module"},       {KindRole, "kind"},
            {ValueRole, "value"}, {AddedFromRole, "addedFrom"}, {IsDefaultRole, "isDefault"}};
}

// The swap has to sit between the two reset calls so views drop their old indexes.
// selectionChanged follows although the selected id is the same, since removeEnabled also depends
// on the rows; loaded comes last, when everything is in place.
void IgnoreRulesModel::setRules(std::vector<IgnoreRule> rules) {
    beginResetModel();
    rules_ = std::move(rules);
    endResetModel();
    emit rowsChanged();
    emit selectionChanged();
    emit loaded();
}

void IgnoreRulesModel::change(std::function<void(AppDatabase&)> write) {
    // Returns without a signal, so loaded does not follow a call made without a database.
    if (!store_ || !store_->db())
        return;
    QPointer<IgnoreRulesModel> self(this);
    // The task calls back only while the model lives.
    spawn(changeTask(self, store_->db(), std::move(write),
                     [this](std::vector<IgnoreRule> rules) { setRules(std::move(rules)); }));
}

void IgnoreRulesModel::load() {
    // An empty function means no write, just the read.
    change({});
}

void IgnoreRulesModel::addPath(const QString& path) {
    if (path.isEmpty())
        return;
    // The path is standardized here, before the worker starts, and the lambda owns the resulting
    // string.
    change(
        [value = SafetyRules::standardize(path.toStdString())](AppDatabase& db) { insertPath(db, value); });
}

void IgnoreRulesModel::removeSelected() {
    // The store is checked here as well as in change(), so the selection is not cleared when
    // nothing can be deleted.
    if (selectedRule_.isEmpty() || !store_ || !store_->db())
        return;
    // Copied before the selection is cleared, because the deletion runs later and needs the id.
    const std::string id = selectedRule_.toStdString();
    setSelectedRule({});
    change([id](AppDatabase& db) { remove(db, id); });
}

void IgnoreRulesModel::reset() {
    change([](AppDatabase& db) { removeUserRules(db); });
}

std::vector<IgnoreRule> IgnoreRulesModel::fetch(AppDatabase& db) {
    return db.read([](Connection& connection) {
        // Default rules come first, then the user's, each group by module and value.
        return connection.fetchAll<IgnoreRule>("ORDER BY is_default DESC, module ASC, value ASC");
    });
}

void IgnoreRulesModel::insertPath(AppDatabase& db, const std::string& path) {
    db.write({}, [&](Connection& connection) {
        IgnoreRule rule(addedModule, "path", path, addedFromSettings);
        // An insert that conflicts with an existing row is skipped without an error, leaving that
        // row as it was.
        connection.insert(rule, Conflict::ignore);
    });
}

void IgnoreRulesModel::remove(AppDatabase& db, const std::string& id) {
    db.write({}, [&](Connection& connection) {
        // The is_default condition protects default rules in the database itself, whatever id is
        // passed; an id that no longer exists deletes nothing.
        connection.execute("DELETE FROM ignore_rule WHERE id = ? AND is_default = 0", id);
    });
}

void IgnoreRulesModel::removeUserRules(AppDatabase& db) {
    db.write({}, [](Connection& connection) {
        connection.execute("DELETE FROM ignore_rule WHERE is_default = 0");
    });
}

} // namespace kestrova::app
