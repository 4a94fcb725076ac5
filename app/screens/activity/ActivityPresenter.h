// My Activity's figures: the texts of the month rows and the statistic tiles drawn from the history
// model, and the health header. The history and the Trash size are read again each time the page
// is shown, not while it stays on screen; the suggestions are the state's RecommendationList.
#pragma once

#include "models/ActivityHistoryModel.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class ActivityPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    // The rows behind `months` and `tiles`; it reads when the page loads.
    Q_PROPERTY(kestrova::app::ActivityHistoryModel* history READ history CONSTANT)
    // A load of this page has finished.
    Q_PROPERTY(bool loaded READ loaded NOTIFY historyChanged)
    // One map per month, newest first: id, runs, items, bytes, as the row shows them.
    Q_PROPERTY(QVariantList months READ monthsValue NOTIFY historyChanged)
    // The five statistic tiles: symbol, value, caption.
    Q_PROPERTY(QVariantList tiles READ tilesValue NOTIFY historyChanged)
    Q_PROPERTY(int runs READ runs NOTIFY historyChanged)
    Q_PROPERTY(QString healthScore READ healthScore NOTIFY healthChanged)
    Q_PROPERTY(QString healthText READ healthText NOTIFY healthChanged)

public:
    explicit ActivityPresenter(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    ActivityHistoryModel* history() { return &history_; }
    bool loaded() const { return loaded_; }
    int runs() const;
    QVariantList monthsValue() const;
    QVariantList tilesValue() const;
    QString healthScore() const;
    QString healthText() const;

    // Starts the monitor loop, measures the Trash and reads the history again; the page calls it
    // once each time it is shown. Before the database is open (the start still sets right a run
    // cut short) it does so once the database opens.
    Q_INVOKABLE void load();

signals:
    void storeChanged();
    void historyChanged();
    void healthChanged();

private:
    QPointer<AppStore> store_;
    ActivityHistoryModel history_;
    bool loaded_ = false;
    // A load asked for before the database was open.
    bool loadWanted_ = false;
};

} // namespace kestrova::app
