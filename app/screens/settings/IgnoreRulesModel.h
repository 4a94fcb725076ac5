// The rows of the ignore-rule table as the settings window's Ignore List shows them, with the
// three changes the tab makes: add a path of the user's, remove one rule the user added, remove
// every rule the user added. The database work runs on a worker; a result that comes back after
// the model has gone is dropped, and a failed read or write leaves an empty or reloaded list,
// never a message.
#pragma once

#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"
#include "state/AppStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrova::app {

class IgnoreRulesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString selectedRule READ selectedRule WRITE setSelectedRule NOTIFY selectionChanged)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY selectionChanged)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, ModuleRole, KindRole, ValueRole, AddedFromRole, IsDefaultRole };

    // The scope every rule added here is stored under, and where it says it came from.
    static constexpr const char* addedModule = "system_junk";
    static constexpr const char* addedFromSettings = "settings";

    using QAbstractListModel::QAbstractListModel;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString selectedRule() const { return selectedRule_; }
    void setSelectedRule(const QString& id);
    bool removeEnabled() const;
    bool resetEnabled() const;
    int count() const { return int(rules_.size()); }
    const std::vector<IgnoreRule>& rules() const { return rules_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each reads the rules again when its write is done, whether the write worked or not.
    Q_INVOKABLE void load();
    // A file or folder, standardized; a rule that is already stored is not added twice.
    Q_INVOKABLE void addPath(const QString& path);
    Q_INVOKABLE void removeSelected();
    Q_INVOKABLE void reset();

    // The database side, on the calling (worker) thread.
    static std::vector<IgnoreRule> fetch(AppDatabase& db); // defaults first, then by module and value
    static void insertPath(AppDatabase& db, const std::string& path);
    static void remove(AppDatabase& db, const std::string& id); // never a default rule
    static void removeUserRules(AppDatabase& db);

signals:
    void storeChanged();
    void selectionChanged();
    void rowsChanged();
    // A load has put its rows in place (tests wait for it).
    void loaded();

private:
    void setRules(std::vector<IgnoreRule> rules);
    void change(std::function<void(AppDatabase&)> write);

    AppStore* store_ = nullptr; // cleared when the state goes
    std::vector<IgnoreRule> rules_;
    QString selectedRule_;
};

} // namespace kestrova::app
