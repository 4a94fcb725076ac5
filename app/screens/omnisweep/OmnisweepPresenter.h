// The Omnisweep screen's presenter: the assistant rows, the scan's status
// rows, the five tiles, the totals, the Run button, the running and done views, and the actions
// behind every button. Main thread only.
#pragma once

#include "screens/omnisweep/OmnisweepText.h"
#include "screens/window/RunWatch.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrova::app {

// The getters only return cached members, so a property is as fresh as the last signal named in
// its NOTIFY. The cached members are written only by the three refresh functions, and the
// invokable actions go through the store. A presenter may live without a store, before one is set
// or after it is destroyed; the getters then give their initial or last values and the actions do
// nothing.
class OmnisweepPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY resultsChanged)
    // The start text, which says where Run puts what it removes.
    Q_PROPERTY(QString heroBody READ heroBody NOTIFY resultsChanged)
    Q_PROPERTY(QVariant lastScan READ lastScan NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList assistant READ assistant NOTIFY assistantChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY resultsChanged)
    Q_PROPERTY(QString totalsLine READ totalsLine NOTIFY resultsChanged)
    Q_PROPERTY(bool runEnabled READ runEnabled NOTIFY resultsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY resultsChanged)
    Q_PROPERTY(QString doneHeadline READ doneHeadline NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList doneStats READ doneStats NOTIFY resultsChanged)
    Q_PROPERTY(QString logPath READ logPath NOTIFY resultsChanged)
    Q_PROPERTY(QString runId READ runId NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList scanRows READ scanRows NOTIFY progressChanged)
    Q_PROPERTY(QString foundLine READ foundLine NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(double progressTotal READ progressTotal NOTIFY progressChanged)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY progressChanged)
    Q_PROPERTY(bool progressBusy READ progressBusy NOTIFY progressChanged)
    Q_PROPERTY(QString runNote READ runNote NOTIFY progressChanged)
    Q_PROPERTY(QVariantList progressRows READ progressRows NOTIFY progressChanged)

public:
    explicit OmnisweepPresenter(QObject* parent = nullptr);

    // Null before a store is set and again once the store is destroyed.
    AppStore* store() const { return store_; }
    void setStore(AppStore* store);

    QString phase() const { return phase_; }
    QString heroBody() const { return heroBody_; }
    QVariant lastScan() const { return lastScan_; }
    QVariantList assistant() const { return assistant_; }
    QString headline() const { return headline_; }
    QVariantList tiles() const { return tiles_; }
    QString totalsLine() const { return totalsLine_; }
    bool runEnabled() const { return runEnabled_; }
    // The text of the run's error, empty when it has none. lastScan carries the same error with a
    // prefix.
    QString errorText() const { return error_; }
    QString doneHeadline() const { return doneHeadline_; }
    QVariantList doneStats() const { return doneStats_; }
    QString logPath() const { return logPath_; }
    QString runId() const { return runId_; }
    QVariantList scanRows() const { return scanRows_; }
    QString foundLine() const { return foundLine_; }
    double progressValue() const { return progressValue_; }
    double progressTotal() const { return progressTotal_; }
    QString countsLine() const { return countsLine_; }
    bool progressBusy() const { return progressBusy_; }
    QString runNote() const { return runNote_; }
    QVariantList progressRows() const { return progressRows_; }

    Q_INVOKABLE void scan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void runAssistant(const QString& id);
    Q_INVOKABLE void toggleTile(int index);
    Q_INVOKABLE void reviewTile(int index);
    Q_INVOKABLE void enableTile(int index);
    // "" when Run may start at once (all of it to the Trash); else the question to ask first.
    Q_INVOKABLE QString runQuestion() const;
    // {question, detail, forGood}: what to ask before the run, as RunViews::runAsk.
    Q_INVOKABLE QVariantMap runAsk() const;
    // forGood is the value runAsk() returned, handed to the store unchanged; a call without it
    // does not ask for deletion beyond the policy.
    Q_INVOKABLE void run(bool forGood = false);
    Q_INVOKABLE void stopRun();
    Q_INVOKABLE void reviewRemaining();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void revealLogFile();
    // Every tile's categories in table order, each once: the list Run hands the removal.
    Q_INVOKABLE QStringList runCategories() const;

signals:
    void storeChanged();
    // This and the two below are sent at the end of each refresh, whether or not a value changed,
    // so the screen reads the whole group again.
    void resultsChanged();
    void progressChanged();
    void assistantChanged();

private:
    void refreshResults();
    void refreshProgress();
    // Builds rows only while the run is idle; in other phases the list is emptied.
    void refreshAssistant();
    void openModule(design::AppModule module);
    // May be null, so callers check it before use.
    ModuleRun* moduleRun() const { return watch_.run(); }

    // Not owned. QPointer turns null when the store is destroyed, which is why each action checks
    // it first.
    QPointer<AppStore> store_;
    // Follows a run only after setStore() has pointed it at the store; moduleRun() reads through
    // it.
    RunWatch watch_;
    // The connections setStore() made to the present store, kept so that it can cut them when
    // another one is set.
    std::vector<QMetaObject::Connection> storeConnections_;
    // The rows behind assistant_, in the same order, together with the actions to run.
    std::vector<Recommendation> recommendations_;

    // Starts with the name of the idle phase, so the screen has a phase to show before any run is
    // followed.
    QString phase_ = "idle";
    QString heroBody_;
    QVariant lastScan_;
    QVariantList assistant_;
    QString headline_;
    QVariantList tiles_;
    QString totalsLine_;
    bool runEnabled_ = false;
    QString error_;
    QString doneHeadline_;
    QVariantList doneStats_;
    QString logPath_;
    QString runId_;
    QVariantList scanRows_;
    QString foundLine_;
    double progressValue_ = 0;
    // 1 and not 0, so that the share done is defined before the first refresh: 0 of 1 is 0.
    double progressTotal_ = 1;
    QString countsLine_;
    bool progressBusy_ = false;
    QString runNote_;
    QVariantList progressRows_;
};

} // namespace kestrova::app
