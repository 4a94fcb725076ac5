// My Activity's figures: the removal runs summed by month, the totals, the time saved, the health
// badge and the suggestions. The history and the Trash are read on a worker once each time the
// page is shown; a result that comes back after the page has gone is dropped.
#pragma once

#include "database/AppDatabase.h"
#include "monitors/Recommendations.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::app {

class ActivityPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY historyChanged)
    Q_PROPERTY(QVariantList months READ monthsValue NOTIFY historyChanged)
    Q_PROPERTY(QVariantList tiles READ tilesValue NOTIFY historyChanged)
    Q_PROPERTY(int runs READ runs NOTIFY historyChanged)
    Q_PROPERTY(qint64 trashBytes READ trashBytes NOTIFY trashChanged)
    Q_PROPERTY(QString healthScore READ healthScore NOTIFY healthChanged)
    Q_PROPERTY(QString healthText READ healthText NOTIFY healthChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestionsValue NOTIFY suggestionsChanged)
    Q_PROPERTY(bool emptying READ emptying NOTIFY trashChanged)

public:
    // One row of the history: the runs of one month and one action.
    struct Agg {
        std::string month;
        std::string action;
        int64_t runs = 0;
        int64_t bytes = 0;
        int64_t items = 0;
    };
    struct MonthRow {
        std::string id;
        int64_t bytes = 0;
        int64_t items = 0;
        int64_t runs = 0;
        bool operator==(const MonthRow&) const = default;
    };
    struct Totals {
        int64_t bytes = 0;
        int64_t items = 0;
        int64_t apps = 0;
        int64_t tasks = 0;
        int64_t runs = 0;
        bool operator==(const Totals&) const = default;
    };
    struct History {
        Totals totals;
        std::vector<MonthRow> months; // newest first
    };

    using QObject::QObject;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    bool loaded() const { return loaded_; }
    int runs() const { return int(history_.totals.runs); }
    const History& history() const { return history_; }
    qint64 trashBytes() const { return trashBytes_; }
    bool emptying() const { return emptying_; }
    QVariantList monthsValue() const;
    QVariantList tilesValue() const;
    QString healthScore() const;
    QString healthText() const;
    QVariantList suggestionsValue() const;

    // Reads the Trash and the history again (the page calls it once each time it is shown).
    Q_INVOKABLE void load();
    // The suggestion's button.
    Q_INVOKABLE void runSuggestion(const QString& id);
    // Deletes every entry of the Trash and its record, then measures it again; the page asks first.
    Q_INVOKABLE void emptyTrash();

    // The umbrella runs by month and action, plus the uninstall and task parts (which carry the
    // applications and tasks the umbrella rows, always "clean", cannot tell).
    static std::vector<Agg> fetch(AppDatabase& db);
    static History aggregate(const std::vector<Agg>& rows);
    // "59 min", "1 h 20 min": 3 s per item, 2 min per application, 1 min per task.
    static QString minutes(const Totals& totals);

signals:
    void storeChanged();
    void historyChanged();
    void trashChanged();
    void healthChanged();
    void suggestionsChanged();
    // The page wants the user to confirm emptying the Trash.
    void confirmEmptyTrash();

private:
    void measureTrash();
    Recommendations::Inputs recommendationInputs() const;

    AppStore* store_ = nullptr; // cleared when the state goes
    History history_;
    bool loaded_ = false;
    qint64 trashBytes_ = 0;
    bool emptying_ = false;
};

} // namespace kestrova::app
