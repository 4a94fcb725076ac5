// The module screen's presenter: reads the module's run and the store and offers the QML every
// text, tile, count and enabled state it draws, and the actions its buttons call. Cheap values
// follow every progress step; the results are derived again only when the results, the exclusions
// or the removal policy change.
#pragma once

#include "screens/module/ModuleScreenText.h"
#include "screens/window/RunWatch.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class ModuleScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString module READ module WRITE setModule NOTIFY moduleChanged)
    // The spec's fixed texts, but for the start text, which says what the removal policy does.
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY moduleChanged)
    Q_PROPERTY(QString heroBody READ heroBody NOTIFY heroBodyChanged)
    Q_PROPERTY(QString scanningTitle READ scanningTitle NOTIFY moduleChanged)
    // Follows what is ticked: tasks are run, everything else takes the module's word.
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY resultsChanged)
    Q_PROPERTY(bool needsLocation READ needsLocation NOTIFY moduleChanged)
    Q_PROPERTY(QStringList actionCategories READ actionCategories NOTIFY moduleChanged)
    // Results, phase and done view.
    Q_PROPERTY(QString phase READ phase NOTIFY resultsChanged)
    Q_PROPERTY(QVariant lastScan READ lastScan NOTIFY resultsChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY resultsChanged)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY resultsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY resultsChanged)
    Q_PROPERTY(QString doneHeadline READ doneHeadline NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList doneStats READ doneStats NOTIFY resultsChanged)
    Q_PROPERTY(QString logPath READ logPath NOTIFY resultsChanged)
    Q_PROPERTY(QString runId READ runId NOTIFY resultsChanged)
    // Progress of a scan or a run.
    Q_PROPERTY(QString scanMessage READ scanMessage NOTIFY progressChanged)
    Q_PROPERTY(QString soFarText READ soFarText NOTIFY progressChanged)
    Q_PROPERTY(QString runningTitle READ runningTitle NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(double progressTotal READ progressTotal NOTIFY progressChanged)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY progressChanged)
    Q_PROPERTY(bool progressBusy READ progressBusy NOTIFY progressChanged)
    Q_PROPERTY(QString runNote READ runNote NOTIFY progressChanged)
    Q_PROPERTY(QVariantList progressRows READ progressRows NOTIFY progressChanged)
    Q_PROPERTY(QString locationText READ locationText NOTIFY locationChanged)

public:
    explicit ModuleScreenPresenter(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString module() const;
    void setModule(const QString& module);

    QString heroTitle() const;
    QString heroBody() const;
    QString scanningTitle() const;
    QString actionTitle() const { return actionTitle_; }
    bool needsLocation() const { return spec_ && spec_->needsLocation; }
    QStringList actionCategories() const;

    QString phase() const { return phase_; }
    QVariant lastScan() const { return lastScan_; }
    QString headline() const { return headline_; }
    QVariantList tiles() const { return tiles_; }
    bool actionEnabled() const { return actionEnabled_; }
    QString errorText() const { return error_; }
    QString doneHeadline() const { return doneHeadline_; }
    QVariantList doneStats() const { return doneStats_; }
    QString logPath() const { return logPath_; }
    QString runId() const { return runId_; }
    QString scanMessage() const { return scanMessage_; }
    QString soFarText() const { return soFarText_; }
    QString runningTitle() const { return runningTitle_; }
    double progressValue() const { return progressValue_; }
    double progressTotal() const { return progressTotal_; }
    QString countsLine() const { return countsLine_; }
    bool progressBusy() const { return progressBusy_; }
    QString runNote() const { return runNote_; }
    QVariantList progressRows() const { return progressRows_; }
    QString locationText() const;

    Q_INVOKABLE void scan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void review(const QString& category);
    Q_INVOKABLE void reviewAll();
    // "" when the removal may start at once (all of it to the Trash); else the question to ask first.
    Q_INVOKABLE QString cleanQuestion(const QStringList& categories) const;
    // {question, detail, forGood}: what to ask before a run, as RunViews::runAsk.
    Q_INVOKABLE QVariantMap cleanAsk(const QStringList& categories) const;
    Q_INVOKABLE void clean(const QStringList& categories, bool forGood = false);
    Q_INVOKABLE void enable(const QString& category);
    Q_INVOKABLE void runTasks();
    Q_INVOKABLE void stopRun();
    Q_INVOKABLE void reviewRemaining();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void revealLogFile();
    Q_INVOKABLE void useHomeLocation();
    Q_INVOKABLE void setLocation(const QUrl& folder);
    Q_INVOKABLE QString shownPath(const QString& path) const;

signals:
    void storeChanged();
    void moduleChanged();
    void heroBodyChanged();
    void resultsChanged();
    void progressChanged();
    void locationChanged();

private:
    void follow();
    void refreshResults();
    void refreshProgress();
    ModuleRun* run() const { return watch_.run(); }
    QString home() const;

    QPointer<AppStore> store_;
    const ModuleSpec* spec_ = nullptr;
    RunWatch watch_;
    QMetaObject::Connection excludedConnection_, policyConnection_, locationConnection_,
        definitionsConnection_;

    QString phase_ = "idle";
    QVariant lastScan_;
    QString headline_;
    QVariantList tiles_;
    bool actionEnabled_ = false;
    QString actionTitle_;
    QString error_;
    QString doneHeadline_;
    QVariantList doneStats_;
    QString logPath_;
    QString runId_;
    QString scanMessage_;
    QString soFarText_;
    QString runningTitle_;
    double progressValue_ = 0;
    double progressTotal_ = 1;
    QString countsLine_;
    bool progressBusy_ = false;
    QString runNote_;
    QVariantList progressRows_;
};

// QML forms shared by the presenters.
QVariantMap statLineValue(const StatLine& line);
QVariantList statLinesValue(const std::vector<StatLine>& lines);
QVariantList progressItemsValue(const std::vector<ProgressItem>& rows);

} // namespace kestrova::app
