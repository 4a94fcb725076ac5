#include "models/DatabaseListModel.h"

// GCC 12 reports null dereferences in the copies std::function makes of the lambdas below, not in
// this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "database/AppDatabase.h"
#include "state/JobPool.h"

namespace kestrova::app {

DatabaseListModel::DatabaseListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void DatabaseListModel::setStore(AppStore* store) {
    if (store == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_)
        connect(store_, &AppStore::dbChanged, this, &DatabaseListModel::reload);
    emit storeChanged();
    reload();
}

int DatabaseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant DatabaseListModel::data(const QModelIndex& index, int role) const {
    const int column = role - (Qt::UserRole + 1);
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= count() || column < 0 || column >= roles_.size())
        return {};
    return rows_[static_cast<std::size_t>(index.row())].value(QString::fromLatin1(roles_[column]));
}

QHash<int, QByteArray> DatabaseListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + static_cast<int>(i), roles_[i]);
    return names;
}

QVariantMap DatabaseListModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= count())
        return map;
    const auto& values = rows_[static_cast<std::size_t>(row)];
    for (auto it = values.begin(); it != values.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void DatabaseListModel::reload() {
    start(nullptr);
}

void DatabaseListModel::writeThenReload(std::function<void(AppDatabase&)> write) {
    start(std::move(write));
}

void DatabaseListModel::start(std::function<void(AppDatabase&)> write) {
    const auto generation = ++generation_;
    auto db = store_ ? store_->db() : nullptr;
    Query read = db ? query() : nullptr;
    if (!db || (!read && !write)) {
        if (!rows_.empty() || loading_)
            show({});
        return;
    }
    if (!loading_) {
        loading_ = true;
        emit loadingChanged();
    }
    QPointer<DatabaseListModel> self(this);
    // A write is never stopped half way: what the user asked for lands even if the list is gone.
    JobPool::shared().start({}, [self, generation, db, read, write](std::stop_token) {
        if (write) {
            try {
                write(*db);
            } catch (...) {
            }
        }
        Rows rows;
        if (read) {
            try {
                rows = read(*db);
            } catch (...) {
                rows.clear(); // a failed read shows an empty list
            }
        }
        const bool wrote = static_cast<bool>(write);
        JobPool::shared().post([self, generation, wrote, rows = std::move(rows)]() mutable {
            auto* model = self.data();
            if (!model)
                return;
            if (generation == model->generation_)
                model->show(std::move(rows));
            // A newer read may have run before this write landed (the two ran side by side): it is
            // read again, so that the list ends with every change made.
            else if (wrote)
                model->reload();
        });
    });
}

void DatabaseListModel::show(Rows rows) {
    const int before = count();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count() != before)
        emit countChanged();
    rowsShown();
    if (loading_) {
        loading_ = false;
        emit loadingChanged();
    }
    emit loaded();
}

} // namespace kestrova::app
