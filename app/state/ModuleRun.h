// The observable state of one module's cycle (scan, review, run, done) that the screens bind to:
// its phase, session and loaded results, the progress of a scan or run, the outcome of the last
// run and the last failure. Lives on the main thread; progress from jobs arrives through its
// throttle. An assignment of an equal value notifies no one, except for the fields whose signals
// say they always notify.
#pragma once

#include "removal/CleanProgressEvent.h"
#include "design/AppModule.h"
#include "models/FindingGroupListModel.h"
#include "models/FindingListModel.h"
#include "models/CleanupRun.h"
#include "models/FindingCategory.h"
#include "models/ScanSession.h"
#include "models/SessionSnapshot.h"
#include "state/ProgressThrottle.h"
#include "state/RunPart.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app {

class ModuleRun : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A module's run belongs to the application state.")
    Q_PROPERTY(QString phase READ phaseName WRITE setPhaseName NOTIFY phaseChanged)
    Q_PROPERTY(QVariant session READ sessionValue NOTIFY sessionChanged)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    // The loaded results as list models; they follow every new snapshot.
    Q_PROPERTY(kestrova::app::FindingListModel* findings READ findings CONSTANT)
    Q_PROPERTY(kestrova::app::FindingGroupListModel* groups READ groups CONSTANT)
    Q_PROPERTY(qint64 selectedCount READ selectedCount NOTIFY snapshotChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY snapshotChanged)
    Q_PROPERTY(QString progressMessage READ progressMessageText NOTIFY progressMessageChanged)
    Q_PROPERTY(qint64 progressBytes READ progressBytes NOTIFY progressBytesChanged)
    Q_PROPERTY(QVariantMap moduleProgress READ moduleProgressValue NOTIFY moduleProgressChanged)
    Q_PROPERTY(QVariant cleanProgress READ cleanProgressValue NOTIFY cleanProgressChanged)
    Q_PROPERTY(QVariantList progressLog READ progressLogValue NOTIFY progressLogChanged)
    Q_PROPERTY(QVariant lastRun READ lastRunValue NOTIFY lastRunChanged)
    Q_PROPERTY(QVariantList breakdown READ breakdownValue NOTIFY breakdownChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString managerCategory READ managerCategoryName WRITE setManagerCategoryName NOTIFY
                   managerCategoryChanged)
    Q_PROPERTY(qint64 spaceTotal READ spaceTotal NOTIFY spaceTotalChanged)

public:
    enum class Phase { idle, scanning, results, manager, running, done };
    Q_ENUM(Phase)

    // At most this many run progress events are kept, the newest last.
    static constexpr std::size_t progressLogLimit = 6;

    explicit ModuleRun(QObject* parent = nullptr, std::shared_ptr<ProgressThrottle::Scheduler> scheduler =
                                                      ProgressThrottle::systemScheduler());
    ~ModuleRun() override;

    static QString phaseName(Phase phase);
    static std::optional<Phase> phaseFromName(const QString& name);

    // Shared with the jobs that post progress to this run.
    const std::shared_ptr<ProgressThrottle>& throttle() const { return throttle_; }

    Phase phase() const { return phase_; }
    void setPhase(Phase phase);
    const std::optional<ScanSession>& session() const { return session_; }
    void setSession(std::optional<ScanSession> session);
    const std::shared_ptr<const SessionSnapshot>& snapshot() const { return snapshot_; }
    void setSnapshot(std::shared_ptr<const SessionSnapshot> snapshot);
    const std::string& progressMessage() const { return progressMessage_; }
    void setProgressMessage(std::string message);
    qint64 progressBytes() const { return progressBytes_; }
    void setProgressBytes(qint64 bytes);
    const std::map<design::AppModule, std::string>& moduleProgress() const { return moduleProgress_; }
    void setModuleProgress(std::map<design::AppModule, std::string> progress);
    // One entry changed in place: always notifies.
    void setModuleProgress(design::AppModule module, std::string state);
    const std::optional<CleanProgressEvent>& cleanProgress() const { return cleanProgress_; }
    void setCleanProgress(std::optional<CleanProgressEvent> event);
    const std::vector<CleanProgressEvent>& progressLog() const { return progressLog_; }
    void setProgressLog(std::vector<CleanProgressEvent> log);
    // Shows a run's progress event: the latest, and appended to the log of the last six unless it
    // tells of the helper at work or of an item whose removal has only begun.
    void showCleanProgress(const CleanProgressEvent& event);
    // Stop was pressed during the run; the run ends once the part under way lets it.
    bool stopping() const { return stopping_; }
    void setStopping(bool stopping);
    const std::optional<CleanupRun>& lastRun() const { return lastRun_; }
    void setLastRun(std::optional<CleanupRun> run);
    const std::vector<RunPart>& breakdown() const { return breakdown_; }
    void setBreakdown(std::vector<RunPart> breakdown);
    // The items the last run left, with why; set before the run is shown.
    const std::vector<LeftItem>& leftItems() const { return leftItems_; }
    void setLeftItems(std::vector<LeftItem> items) { leftItems_ = std::move(items); }
    // The tasks the last run ran, each with its own message; set before the run is shown.
    const std::vector<TaskOutcome>& taskOutcomes() const { return taskOutcomes_; }
    void setTaskOutcomes(std::vector<TaskOutcome> tasks) { taskOutcomes_ = std::move(tasks); }
    // How many of the last run's items have their record waiting for room on the disk (another
    // program keeps it full); 0 once it is all stored.
    int64_t recordsWaiting() const { return recordsWaiting_; }
    void setRecordsWaiting(int64_t items);
    // Why the last run's log file is not written; nothing once it is.
    const std::optional<LogUnwritten>& logUnwritten() const { return logUnwritten_; }
    void setLogUnwritten(std::optional<LogUnwritten> why);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    FindingCategory managerCategory() const { return managerCategory_; }
    void setManagerCategory(FindingCategory category);
    qint64 spaceTotal() const { return spaceTotal_; }
    void setSpaceTotal(qint64 total);

    // The QML-facing forms of the fields.
    QString phaseName() const { return phaseName(phase_); }
    void setPhaseName(const QString& name);
    QVariant sessionValue() const;
    bool hasSnapshot() const { return snapshot_ != nullptr; }
    FindingListModel* findings() const { return findings_; }
    FindingGroupListModel* groups() const { return groups_; }
    qint64 selectedCount() const { return snapshot_ ? snapshot_->selectedCount() : 0; }
    qint64 selectedBytes() const { return snapshot_ ? snapshot_->selectedBytes() : 0; }
    QString progressMessageText() const { return QString::fromStdString(progressMessage_); }
    QVariantMap moduleProgressValue() const;
    QVariant cleanProgressValue() const;
    QVariantList progressLogValue() const;
    QVariant lastRunValue() const;
    QVariantList breakdownValue() const;
    QString errorText() const;
    QString managerCategoryName() const;
    void setManagerCategoryName(const QString& name);

    // Jobs started on this run that have not ended; a run taken out of the store is freed once
    // this reaches zero.
    int activeTasks = 0;
    // Taken out of the store by a start over; no screen reads it any more.
    bool retired = false;

signals:
    void phaseChanged();
    void sessionChanged();  // on every assignment
    void snapshotChanged(); // on every assignment
    void progressMessageChanged();
    void progressBytesChanged();
    void moduleProgressChanged();
    void cleanProgressChanged(); // on every assignment
    void progressLogChanged();   // on every assignment
    void lastRunChanged();       // on every assignment
    void recordsWaitingChanged();
    void logUnwrittenChanged();
    void breakdownChanged();     // on every assignment
    void errorChanged();
    void managerCategoryChanged();
    void spaceTotalChanged();
    void stoppingChanged();

private:
    std::shared_ptr<ProgressThrottle> throttle_;
    Phase phase_ = Phase::idle;
    std::optional<ScanSession> session_;
    std::shared_ptr<const SessionSnapshot> snapshot_;
    FindingListModel* findings_;
    FindingGroupListModel* groups_;
    std::string progressMessage_;
    qint64 progressBytes_ = 0;
    std::map<design::AppModule, std::string> moduleProgress_;
    std::optional<CleanProgressEvent> cleanProgress_;
    std::vector<CleanProgressEvent> progressLog_;
    std::optional<CleanupRun> lastRun_;
    std::vector<RunPart> breakdown_;
    std::vector<LeftItem> leftItems_;
    int64_t recordsWaiting_ = 0;
    std::optional<LogUnwritten> logUnwritten_;
    std::vector<TaskOutcome> taskOutcomes_;
    std::optional<std::string> error_;
    FindingCategory managerCategory_ = FindingCategory::systemJunk;
    qint64 spaceTotal_ = 0;
    bool stopping_ = false;
};

} // namespace kestrova::app
