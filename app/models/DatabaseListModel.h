// The common ground of the list models a screen fills from one database read (a run's log rows,
// the monthly history, the ignore rules, an application's resources): the read runs on a worker,
// the rows come back as values keyed by role name, and only the newest read is shown; a read that
// ends after its model is gone is dropped. A model reads again when its store opens its database
// and when a property that shapes its query changes.
#pragma once

#include "state/AppStore.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QVariantHash>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::app {

class DatabaseListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A read is under way; the rows shown are those of the one before.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using Rows = std::vector<QVariantHash>;
    using Query = std::function<Rows(AppDatabase&)>;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    int count() const { return static_cast<int>(rows_.size()); }
    bool loading() const { return loading_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row as a map of its roles; empty past the end.
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE void reload();

signals:
    void storeChanged();
    void countChanged();
    void loadingChanged();
    // A read finished and its rows are shown (also when it failed and shows none).
    void loaded();

protected:
    // `roles` are the names of the roles, in role order from Qt::UserRole + 1.
    DatabaseListModel(QList<QByteArray> roles, QObject* parent);

    // The read for the current properties, made on the main thread and run on a worker; none
    // when there is nothing to read (the list is then emptied).
    virtual Query query() const = 0;
    // Called with the rows just shown, for the sums a subclass shows beside them.
    virtual void rowsShown() {}
    const Rows& rows() const { return rows_; }
    // Runs `write` on a worker, then reads again; a failed write is dropped and the read shows
    // what the database holds.
    void writeThenReload(std::function<void(AppDatabase&)> write);

private:
    void start(std::function<void(AppDatabase&)> write);
    void show(Rows rows);

    QList<QByteArray> roles_;
    QPointer<AppStore> store_;
    Rows rows_;
    uint64_t generation_ = 0;
    bool loading_ = false;
};

} // namespace kestrova::app
