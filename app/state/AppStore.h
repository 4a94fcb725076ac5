// The one application state of the main program, on the main thread: navigation, permissions,
// the helper's registration, the malware definitions, one ModuleRun per section, the disk-map level
// shown, and the user's scan choices. Every screen and scripted run reads it and acts through it;
// its operations start jobs and never block the main thread or throw. An observed field notifies
// only when it changes, except the fields whose signals say they always notify.
#pragma once

#include "design/AppModule.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/FindingCategory.h"
#include "models/SpaceNode.h"
#include "clutter/ClutterSelection.h"
#include "helperclient/HelperAccess.h"
#include "helperclient/HelperClient.h"
#include "protection/DefinitionsService.h"
#include "state/AppEnvironment.h"
#include "state/DefaultsStore.h"
#include "state/MainTask.h"
#include "state/ModuleRun.h"
#include "state/MonitorStore.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrova::app {

class KeptByIgnoreList;
class UserDefaults;

class AppStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state is made once, by the program.")
    Q_PROPERTY(QString selection READ selectionName WRITE setSelectionName NOTIFY selectionChanged)
    Q_PROPERTY(QString bootError READ bootErrorText NOTIFY bootErrorChanged)
    // What the program keeps in memory for want of room on the disk, said while it waits to store
    // it; empty when there is nothing such.
    Q_PROPERTY(QString recordsHeld READ recordsHeldText NOTIFY recordsHeldChanged)
    // What a start that takes long is waiting for or doing, before the database is handed out:
    // "closing", "elsewhere", "recovering", or empty when it is none of those. The window then shows
    // `startupTitle` and `startupText` in place of the modules.
    Q_PROPERTY(QString startupWait READ startupWaitName NOTIFY startupWaitChanged)
    Q_PROPERTY(QString startupTitle READ startupTitle NOTIFY startupWaitChanged)
    Q_PROPERTY(QString startupText READ startupText NOTIFY startupWaitChanged)
    // A passing message of an action that could not be done (nothing to show a file with); empty
    // when there is none.
    Q_PROPERTY(QString notice READ notice WRITE setNotice NOTIFY noticeChanged)
    // By module name; a binding on store.runs[module] follows the fresh run a start over puts in.
    Q_PROPERTY(QVariantMap runs READ runsValue NOTIFY runsChanged)
    Q_PROPERTY(
        QUrl clutterLocation READ clutterLocation WRITE setClutterLocation NOTIFY clutterLocationChanged)
    Q_PROPERTY(QUrl orbiscopeLocation READ orbiscopeLocation WRITE setOrbiscopeLocation NOTIFY
                   orbiscopeLocationChanged)
    Q_PROPERTY(kestrova::app::MonitorStore* monitors READ monitors CONSTANT)
    Q_PROPERTY(QString helperStatus READ helperStatusName NOTIFY helperStatusChanged)
    Q_PROPERTY(QString helperError READ helperErrorText NOTIFY helperErrorChanged)
    Q_PROPERTY(bool hasDefinitions READ hasDefinitions NOTIFY definitionsChanged)
    Q_PROPERTY(QVariant definitionsStatus READ definitionsStatusValue NOTIFY definitionsStatusChanged)
    Q_PROPERTY(QString definitionsError READ definitionsErrorText NOTIFY definitionsErrorChanged)
    Q_PROPERTY(QVariant spaceParent READ spaceParentValue NOTIFY spaceParentChanged)
    Q_PROPERTY(QVariantList spaceChildren READ spaceChildrenValue NOTIFY spaceChildrenChanged)
    Q_PROPERTY(QVariantList spaceTrail READ spaceTrailValue NOTIFY spaceTrailChanged)
    Q_PROPERTY(QString scanHome READ scanHomeText CONSTANT)
    Q_PROPERTY(QStringList excludedCategories READ excludedCategoryNames NOTIFY excludedCategoriesChanged)
    Q_PROPERTY(QDateTime lastOmnisweepAt READ lastOmnisweepAtValue NOTIFY lastOmnisweepAtChanged)
    Q_PROPERTY(bool hasDatabase READ hasDatabase NOTIFY dbChanged)
    Q_PROPERTY(QString cleanupPolicy READ cleanupPolicyName NOTIFY cleanupPolicyChanged)
    // cocktailAvailable() as a binding: follows the Performance run and its every reload.
    Q_PROPERTY(int cocktailAvailable READ cocktailAvailable NOTIFY cocktailCountChanged)
    // The user's preferences the screens read and write.
    Q_PROPERTY(kestrova::app::DefaultsStore* defaults READ defaultsStore CONSTANT)

public:
    using AppModule = design::AppModule;
    using Instant = std::chrono::system_clock::time_point;
    // What a start waits for or does before it hands the database out (see startupWait).
    enum class StartupWait { none, closingHere, openElsewhere, recovering };

    // Said while the database lives in memory because the disk had no room to make it.
    static constexpr const char* recordsInMemoryText =
        "The disk is full, so Wox Quorvanel keeps what it finds and removes in memory and stores it "
        "once there is room. Until then, quitting loses that record.";
    // While scans, the database or a preference wait in memory for room, storing them is tried this
    // often.
    static constexpr std::chrono::milliseconds heldRecordsRetry{5000};
    // Shown before the error's own text when the database cannot be opened.
    static constexpr const char* databaseErrorLead = "Couldn't open the local database: ";
    // Shown when the record of a run the last session cut short could not be completed at start.
    static constexpr const char* recoveryFailedLead = "An interrupted run couldn't be fully recorded: ";
    // Shown when lines of such a run's record did not fit the run and were left out.
    static constexpr const char* journalSetAsideText =
        "Some lines of an interrupted run's record didn't fit the run and were left out; the record is "
        "kept beside the database.";
    // While another process of the program holds the database folder, the start asks again this
    // often, and opens it as soon as it is free.
    static constexpr std::chrono::milliseconds heldFolderPoll{200};
    // A recovery that lasts longer than this is said in the window; a short one passes unseen.
    static constexpr std::chrono::milliseconds recoveryShownAfter{400};
    static constexpr const char* closingHereTitle = "Waiting for Wox Quorvanel to finish closing";
    static constexpr const char* closingHereText =
        "Wox Quorvanel is still storing what it did before it was quit. It opens here as soon as it is "
        "done.";
    static constexpr const char* openElsewhereTitle = "Wox Quorvanel is open elsewhere";
    // After AppDatabase::inUseText.
    static constexpr const char* openElsewhereTail = " It opens here by itself once it has been quit there.";
    static constexpr const char* recoveringTitle = "Finishing an interrupted run";
    static constexpr const char* recoveringText =
        "Wox Quorvanel ended during a run last time. It is setting right and recording what that run "
        "left; on a folder of many files this can take a few minutes.";
    static constexpr const char* startingText = "Starting…";
    static constexpr const char* scanningText = "Scanning";
    static constexpr const char* doneText = "Done";
    // Shown on the run when a removal cannot start, or a selection change was not written.
    static constexpr const char* noDatabaseText = "The local database isn't open, so nothing can be removed.";
    static constexpr const char* noSessionText = "There are no scan results to act on. Scan again first.";
    static constexpr const char* selectionFailedLead = "Couldn't change the selection: ";
    // The five modules an Omnisweep scan covers, in the order it scans them.
    static constexpr std::array<AppModule, 5> omnisweepSequence{AppModule::cleanup, AppModule::protection,
                                                                AppModule::performance,
                                                                AppModule::applications, AppModule::heapwise};
    // The maintenance tasks cocktailAvailable() counts.
    static constexpr std::array<std::string_view, 4> cocktailKeys{"flush_dns", "purgeable", "free_ram",
                                                                  "thin_snapshots"};

    explicit AppStore(AppEnvironment environment = AppEnvironment::system(), QObject* parent = nullptr);
    // Stops nothing: jobs under way run to their end and what they then report is dropped.
    ~AppStore() override;

    // ---- fields ---------------------------------------------------------------------------------
    AppModule selection() const { return selection_; }
    void setSelection(AppModule module);
    const std::optional<std::string>& bootError() const { return bootError_; }
    void setBootError(std::optional<std::string> error);
    StartupWait startupWait() const { return startupWait_; }
    void setStartupWait(StartupWait wait);
    // The run of every section; changes inside a run are observed on the run.
    const std::map<AppModule, QPointer<ModuleRun>>& runs() const { return runs_; }
    // Replaces the whole map: always notifies.
    void setRuns(std::map<AppModule, QPointer<ModuleRun>> runs);
    QUrl clutterLocation() const { return clutterLocation_; }
    void setClutterLocation(const QUrl& location);
    QUrl orbiscopeLocation() const { return orbiscopeLocation_; }
    void setOrbiscopeLocation(const QUrl& location);
    // The system monitor's store, idle until boot() starts its loop in a normal run.
    MonitorStore* monitors() const { return monitors_; }
    DefaultsStore* defaultsStore() const { return defaultsStore_; }
    UserDefaults& userDefaults() const { return *defaults_; }
    const std::shared_ptr<HelperClient>& helper() const { return helper_; }
    HelperClient::Status helperStatus() const { return helperStatus_; }
    // A new status clears what an earlier attempt to change it said went wrong.
    void setHelperStatus(HelperClient::Status status);
    // Whether the helper's socket is open, read with the status (notifies as the status does).
    bool helperListening() const { return helperListening_; }
    void setHelperListening(bool listening);
    const std::optional<std::string>& helperError() const { return helperError_; }
    void setHelperError(std::optional<std::string> error);
    const std::shared_ptr<DefinitionsService>& definitions() const { return definitions_; }
    // Whether signatures beyond the built-in test signature can come: the build names a feed.
    bool hasDefinitionsFeed() const;
    void setDefinitions(std::shared_ptr<DefinitionsService> definitions); // always notifies
    const std::optional<DefinitionsService::Status>& definitionsStatus() const { return definitionsStatus_; }
    void setDefinitionsStatus(std::optional<DefinitionsService::Status> status);
    const std::optional<std::string>& definitionsError() const { return definitionsError_; }
    void setDefinitionsError(std::optional<std::string> error);
    const std::optional<SpaceNode>& spaceParent() const { return spaceParent_; }
    void setSpaceParent(std::optional<SpaceNode> node);
    const std::vector<SpaceNode>& spaceChildren() const { return spaceChildren_; }
    void setSpaceChildren(std::vector<SpaceNode> nodes);
    const std::vector<SpaceNode>& spaceTrail() const { return spaceTrail_; }
    void setSpaceTrail(std::vector<SpaceNode> nodes);
    const std::string& scanHome() const { return scanHome_; }
    const std::set<FindingCategory>& excludedCategories() const { return excludedCategories_; }
    void setExcludedCategories(std::set<FindingCategory> categories);
    const std::optional<Instant>& lastOmnisweepAt() const { return lastOmnisweepAt_; }
    void setLastOmnisweepAt(std::optional<Instant> at);
    const std::shared_ptr<AppDatabase>& db() const { return db_; }
    void setDb(std::shared_ptr<AppDatabase> db); // always notifies
    // The ignore list as it is now, for the questions before a run: read when the database is set
    // and again whenever a rule is added or removed. Null until first read.
    const std::shared_ptr<const KeptByIgnoreList>& keptByIgnoreList() const { return keptByIgnoreList_; }
    // Reads it again (the Ignore List's settings call this after each change); ignoreListChanged
    // follows.
    void reloadIgnoreList();
    // The user defaults the store reads and writes.
    UserDefaults& defaults() const { return *defaults_; }

    // ---- operations -----------------------------------------------------------------------------
    // The module's run; a module without one gets a fresh run.
    ModuleRun* run(AppModule module);

    void boot();
    // Starts the system monitor's loop (the environment's hook in tests); running already: nothing.
    void startMonitorLoop();
    void refreshPermissions();
    void updateDefinitions(bool force);
    void installHelper();
    void uninstallHelper();

    void scan(AppModule module);
    void cancelScan(AppModule module);
    void startOver(AppModule module);
    void reload(AppModule module);

    void loadSpace(std::optional<int64_t> parentId);

    // `forGood` deletes this run's items whatever the policy (the Trash had no room for them);
    // the setting stays as it is.
    void clean(AppModule module, std::vector<FindingCategory> categories, bool forGood = false);
    void cancelClean(AppModule module);
    // Delete only when "cleanup.policy.trash" holds the Boolean false.
    CleanupRun::Policy cleanupPolicy() const;
    // Whether the user's Trash can take these items now: on a full disk it has no room for their
    // records, and moving them there would free nothing anyway.
    bool trashHasRoomFor(const std::vector<std::string>& paths) const;

    void runCocktail();
    int cocktailAvailable();

    void toggle(AppModule module, const Finding& finding);
    void setAll(AppModule module, FindingCategory category, bool selected);
    void smartSelect(AppModule module, FindingCategory category);
    void clutterSelect(AppModule module, FindingCategory category, ClutterSelection::Rule rule);
    void ignore(AppModule module, const Finding& finding);
    void setModuleTile(std::vector<FindingCategory> categories, bool on);
    void setExcluded(FindingCategory category, bool excluded);

    // The same operations for QML, with modules and categories by their stored names.
    Q_INVOKABLE QObject* moduleRun(const QString& module);
    Q_INVOKABLE void scan(const QString& module);
    Q_INVOKABLE void cancelScan(const QString& module);
    Q_INVOKABLE void startOver(const QString& module);
    Q_INVOKABLE void reload(const QString& module);
    Q_INVOKABLE void clean(const QString& module, const QStringList& categories);
    Q_INVOKABLE void cancelClean(const QString& module);
    Q_INVOKABLE void loadSpace(const QVariant& parentId);
    Q_INVOKABLE void toggleFinding(const QString& module, const QString& findingId);
    Q_INVOKABLE void setAll(const QString& module, const QString& category, bool selected);
    Q_INVOKABLE void smartSelect(const QString& module, const QString& category);
    Q_INVOKABLE void setExcluded(const QString& category, bool excluded);
    Q_INVOKABLE void clutterSelect(const QString& module, const QString& category, const QString& rule);
    Q_INVOKABLE void ignoreFinding(const QString& module, const QString& findingId);
    Q_INVOKABLE void setModuleTile(const QStringList& categories, bool on);
    Q_INVOKABLE void runCocktailNow() { runCocktail(); }
    // The same count read once; bindings use the property cocktailAvailable.
    Q_INVOKABLE int cocktailCount() { return cocktailAvailable(); }
    Q_INVOKABLE void refreshPermissionsNow() { refreshPermissions(); }
    Q_INVOKABLE void updateDefinitionsNow(bool force) { updateDefinitions(force); }
    Q_INVOKABLE void installHelperNow() { installHelper(); }
    Q_INVOKABLE void uninstallHelperNow() { uninstallHelper(); }
    Q_INVOKABLE void bootNow() { boot(); }

    // The QML-facing forms of the fields.
    QString selectionName() const;
    void setSelectionName(const QString& name);
    QString bootErrorText() const;
    QString recordsHeldText() const { return recordsHeld_ ? recordsInMemoryText : QString(); }
    bool recordsHeld() const { return recordsHeld_; }
    QString startupWaitName() const;
    QString startupTitle() const;
    QString startupText() const;
    QString notice() const { return notice_; }
    void setNotice(const QString& text);
    // Shows the item in the file manager; when nothing can, the notice says so, naming it by
    // `shownPath`, the path as the screen shows it.
    void reveal(const QString& path, const QString& shownPath);
    QVariantMap runsValue() const;
    QString helperStatusName() const;
    QString helperErrorText() const;
    bool hasDefinitions() const { return definitions_ != nullptr; }
    QVariant definitionsStatusValue() const;
    QString definitionsErrorText() const;
    QVariant spaceParentValue() const;
    QVariantList spaceChildrenValue() const;
    QVariantList spaceTrailValue() const;
    QString scanHomeText() const { return QString::fromStdString(scanHome_); }
    QStringList excludedCategoryNames() const;
    QDateTime lastOmnisweepAtValue() const;
    bool hasDatabase() const { return db_ != nullptr; }
    QString cleanupPolicyName() const;

signals:
    void selectionChanged();
    void bootErrorChanged();
    void recordsHeldChanged();
    void startupWaitChanged();
    void noticeChanged();
    void runsChanged(); // on every assignment and every entry added or replaced
    void clutterLocationChanged();
    void orbiscopeLocationChanged();
    void helperStatusChanged();
    void helperErrorChanged();
    void definitionsChanged(); // on every assignment
    void definitionsStatusChanged();
    void definitionsErrorChanged();
    void spaceParentChanged();
    void spaceChildrenChanged();
    void spaceTrailChanged();
    void excludedCategoriesChanged(); // also on every category added or removed in place
    void lastOmnisweepAtChanged();
    void dbChanged(); // on every assignment
    void ignoreListChanged();
    void cleanupPolicyChanged();
    void cocktailCountChanged();

private:
    // The handle of a module's latest scan or run task: the means to stop it.
    struct TaskHandle {
        std::shared_ptr<std::stop_source> source = std::make_shared<std::stop_source>();
        void cancel() const { source->request_stop(); }
        bool operator==(const TaskHandle&) const = default;
    };
    class RunLease;

    static Task bootTask(QPointer<AppStore> store);
    static Task updateDefinitionsTask(QPointer<AppStore> store, bool force);
    static Task installHelperTask(QPointer<AppStore> store);
    static Task uninstallHelperTask(QPointer<AppStore> store);
    static Task releaseHelperLocksTask(QPointer<AppStore> store);
    static Task scanTask(QPointer<AppStore> store, std::shared_ptr<AppDatabase> db, ScanSession session,
                         AppModule module, QPointer<ModuleRun> run, int64_t generation, std::stop_token stop);
    static Task reloadTask(QPointer<AppStore> store, AppModule module);
    // After a run, before it shows itself done: the other modules' results drop the findings whose
    // items are gone and measure again those the run emptied (`touched`: the paths it removed or
    // emptied), so no screen or question quotes what the run took.
    static Task refreshOthersTask(QPointer<AppStore> store, QPointer<ModuleRun> after,
                                  std::set<std::string> touched);
    static Task loadSpaceTask(QPointer<AppStore> store, std::optional<int64_t> parentId);
    // A run's record that waits for room on the disk (its parts' journals hold it, its own row or
    // its log file found none) is stored once there is room, tried again every little while until
    // it is all in the database and its file written. `umbrella` as the run's end made it, its
    // parts' ids in its log path.
    void storeWaitingRecords(QPointer<ModuleRun> run, CleanupRun umbrella);
    static Task storeWaitingTask(QPointer<AppStore> store, QPointer<ModuleRun> run, CleanupRun umbrella);
    static constexpr std::chrono::milliseconds waitingRecordsRetry{5000};
    // The same, from a start, for the log files of earlier runs.
    void storeWaitingLogs();
    static Task storeWaitingLogsTask(QPointer<AppStore> store);
    // The longest the start sets right runs cut short before the window opens; the rest is set
    // right alongside, as often as waiting records are stored, until none is left.
    static constexpr std::chrono::seconds recoveryWaitsAtMost{3};
    void setRightAlongside();
    static Task setRightAlongsideTask(QPointer<AppStore> store);
    static Task cleanTask(QPointer<AppStore> store, std::shared_ptr<AppDatabase> db, ScanSession session,
                          std::vector<FindingCategory> categories, CleanupRun::Policy policy,
                          bool trashRefused, QPointer<ModuleRun> run, std::stop_token stop);
    static Task cocktailTask(QPointer<AppStore> store);
    // One selection change: the service call on a worker, then a reload of the module, whether the
    // call worked or not. With `needsSession`, nothing happens without a session on the module.
    static Task selectionTask(QPointer<AppStore> store, AppModule module, bool needsSession,
                              std::function<void(AppDatabase&, const std::string& sessionId)> change);
    static Task moduleTileTask(QPointer<AppStore> store, std::vector<FindingCategory> categories, bool on);
    // Writes a scan's final session row on its own job, not stopped with the scan.
    static Task ignoreTask(QPointer<AppStore> store, AppModule module, Finding finding);
    static Task writeSessionTask(std::shared_ptr<AppDatabase> db, ScanSession session);
    static Task levelIndexTask(std::shared_ptr<AppDatabase> db);
    // What scans keep in memory, or the database kept there since a start on a full disk, is
    // stored once the disk has room and nothing scans or runs, tried every little while; so is a
    // preference the disk refused for want of room, whatever scans or runs.
    void storeHeldWhenRoom();
    static Task storeHeldTask(QPointer<AppStore> store);
    // Whether any module scans or runs now: what either writes goes where the database is then.
    bool scanningOrRunning() const;

    // The work of scanning one module for a scan under way, built with the store's values of this
    // moment; runs on a worker.
    std::function<void(std::stop_token)> scannerJob(AppModule module, const ScanSession& session,
                                                    std::shared_ptr<AppDatabase> db, QPointer<ModuleRun> run);
    bool helperEnabled() const { return helperStatus_ == HelperClient::Status::enabled; }
    // What the helper will do for this user: whether it is enabled, and whether it serves the user
    // as an administrator (read anew each time, as the helper reads it per connection).
    HelperAccess helperAccess() const { return {helperEnabled(), !helper_ || helper_->administrator()}; }
    void retire(ModuleRun* run);
    // Follows the Performance run in place now, for cocktailCountChanged.
    void watchPerformanceRun();

    AppEnvironment environment_;
    UserDefaults* defaults_;
    DefaultsStore* defaultsStore_;

    AppModule selection_ = AppModule::omnisweep;
    std::optional<std::string> bootError_;
    StartupWait startupWait_ = StartupWait::none;
    QString notice_;
    std::map<AppModule, QPointer<ModuleRun>> runs_;
    QUrl clutterLocation_;
    QUrl orbiscopeLocation_;
    MonitorStore* monitors_ = nullptr;
    std::shared_ptr<HelperClient> helper_;
    HelperClient::Status helperStatus_ = HelperClient::Status::notRegistered;
    bool helperListening_ = true;
    std::optional<std::string> helperError_;
    std::shared_ptr<DefinitionsService> definitions_;
    std::optional<DefinitionsService::Status> definitionsStatus_;
    std::optional<std::string> definitionsError_;
    std::optional<SpaceNode> spaceParent_;
    std::vector<SpaceNode> spaceChildren_;
    std::vector<SpaceNode> spaceTrail_;
    std::string scanHome_;
    bool scanHomeOverridden_ = false;
    std::set<FindingCategory> excludedCategories_;
    std::optional<Instant> lastOmnisweepAt_;
    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<const KeptByIgnoreList> keptByIgnoreList_;
    uint64_t ignoreListReads_ = 0;
    // The selection writes of db_ and the reads that show them, in the order they were asked for.
    std::shared_ptr<SerialQueue> selectionQueue_;
    std::map<AppModule, TaskHandle> scanTasks_;
    std::map<AppModule, int64_t> scanGeneration_;
    std::map<AppModule, TaskHandle> cleanTasks_;
    bool booting_ = false;
    // The database is in memory for want of room to make it on the disk.
    bool recordsHeld_ = false;
    // A try to store what is held is due.
    bool storingHeld_ = false;
    QMetaObject::Connection performanceWatch_;
};

} // namespace kestrova::app

namespace kestrova::app {

// Counts a task on a run while the task lives, so a run taken out of the store (start over) is
// freed only after the last task that reports to it has ended.
class AppStore::RunLease {
public:
    explicit RunLease(QPointer<ModuleRun> run);
    ~RunLease();
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;

private:
    QPointer<ModuleRun> run_;
};

} // namespace kestrova::app
