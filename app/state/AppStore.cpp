#include "state/AppStore.h"
#include "design/QtText.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/HelperLocks.h"
#include "cleanup/RunRecovery.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "platform/Reveal.h"
#include "state/RecordVariants.h"
#include "state/RunModes.h"
#include "state/UserDefaults.h"

#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace kestrova::app {
namespace {

using qt::text;

template <class T, class Signal> void assign(AppStore* store, T& field, T value, Signal changed) {
    if (field == value)
        return;
    field = std::move(value);
    emit(store->*changed)();
}

// The user-facing text of a failure; a cancellation is not one and has none.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Whether opening the database failed for want of room where it had never been made: its folder
// or its file could not be, or the file is still empty.
bool noRoomToMake(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    const bool noRoom = (system && system->code() == std::errc::no_space_on_device) ||
                        AppDatabase::isDiskFull(error, nullptr);
    if (!noRoom)
        return false;
    std::error_code failed;
    const auto file = AppDatabase::folder() / AppDatabase::fileName;
    return !std::filesystem::exists(file, failed) || std::filesystem::file_size(file, failed) == 0;
}

// The free room of the disk that holds, or will hold, the database folder.
std::optional<int64_t> roomForDatabase() {
    for (auto folder = AppDatabase::folder(); !folder.empty(); folder = folder.parent_path()) {
        std::error_code failed;
        if (std::filesystem::is_directory(folder, failed))
            return DiskReserve(folder).freeBytes();
        if (folder == folder.parent_path())
            break;
    }
    return std::nullopt;
}

bool sameNodes(const std::vector<SpaceNode>& a, const std::vector<SpaceNode>& b) {
    return a.size() == b.size() && (a.data() == b.data() || std::equal(a.begin(), a.end(), b.begin()));
}

} // namespace

AppStore::AppStore(AppEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      defaults_(environment_.defaults ? environment_.defaults : &UserDefaults::standard()),
      defaultsStore_(new DefaultsStore(*defaults_, this)) {
    selection_ = AppModule::omnisweep;
    for (auto module : design::AppModules::allCases)
        runs_[module] = new ModuleRun(this);
    // The monitor's storage is that of the home's disk, as the disk map's bar shows it.
    monitors_ = new MonitorStore(environment_.home, this);
    // The loop reads the fact of this state its health score needs on every pass; it lives in a
    // child of this object, so it never outlives it.
    monitors_->setAppState([this] { return MonitorStore::AppFacts{lastOmnisweepAt_}; });
    clutterLocation_ = QUrl::fromLocalFile(QString::fromStdString(environment_.home.string()));
    orbiscopeLocation_ = QUrl::fromLocalFile(QString::fromStdString(environment_.home.string()));
    helper_ = environment_.helper;
    // An empty or relative value would make the scans treat "/" or the working folder as the home:
    // it counts as absent.
    auto e2eHome = environment_.e2eHome ? environment_.e2eHome() : std::nullopt;
    scanHomeOverridden_ = e2eHome && !e2eHome->empty() && e2eHome->front() == '/';
    scanHome_ = scanHomeOverridden_ ? *e2eHome : SafetyRules::home();
    excludedCategories_ = defaults_->excludedCategories();

    watchPerformanceRun();
    connect(this, &AppStore::runsChanged, this, &AppStore::watchPerformanceRun);
    connect(defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == text(UserDefaults::cleanupPolicyTrashKey))
            emit cleanupPolicyChanged();
    });
    // A preference the disk had no room for waits for room as the records do, whether it was
    // refused before this state was made or after.
    connect(defaults_, &UserDefaults::unsavedChanged, this, [this] {
        if (defaults_->waitsForRoom())
            storeHeldWhenRoom();
    });
    if (defaults_->waitsForRoom())
        storeHeldWhenRoom();
    // The permissions are read again whenever the program becomes the active one.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        refreshPermissions();
                });
}

AppStore::~AppStore() = default;

void AppStore::watchPerformanceRun() {
    auto* performance =
        runs_.contains(AppModule::performance) ? runs_[AppModule::performance].data() : nullptr;
    disconnect(performanceWatch_);
    if (performance)
        performanceWatch_ =
            connect(performance, &ModuleRun::snapshotChanged, this, &AppStore::cocktailCountChanged);
    emit cocktailCountChanged();
}

// ---- fields -------------------------------------------------------------------------------------

void AppStore::setSelection(AppModule module) {
    assign(this, selection_, module, &AppStore::selectionChanged);
}
void AppStore::setBootError(std::optional<std::string> error) {
    assign(this, bootError_, std::move(error), &AppStore::bootErrorChanged);
}
void AppStore::setStartupWait(StartupWait wait) {
    assign(this, startupWait_, wait, &AppStore::startupWaitChanged);
}
void AppStore::setRuns(std::map<AppModule, QPointer<ModuleRun>> runs) {
    runs_ = std::move(runs);
    emit runsChanged();
}
void AppStore::setClutterLocation(const QUrl& location) {
    assign(this, clutterLocation_, location, &AppStore::clutterLocationChanged);
}
void AppStore::setOrbiscopeLocation(const QUrl& location) {
    assign(this, orbiscopeLocation_, location, &AppStore::orbiscopeLocationChanged);
}
void AppStore::setHelperStatus(HelperClient::Status status) {
    // Said of the status before: once it changed (enabled from a root shell, say) it is stale.
    if (status != helperStatus_)
        setHelperError(std::nullopt);
    const bool enabledNow =
        status == HelperClient::Status::enabled && helperStatus_ != HelperClient::Status::enabled;
    assign(this, helperStatus_, status, &AppStore::helperStatusChanged);
    if (enabledNow)
        spawn(releaseHelperLocksTask(this));
}
void AppStore::setHelperListening(bool listening) {
    assign(this, helperListening_, listening, &AppStore::helperStatusChanged);
}
void AppStore::setHelperError(std::optional<std::string> error) {
    assign(this, helperError_, std::move(error), &AppStore::helperErrorChanged);
}
void AppStore::setDefinitions(std::shared_ptr<DefinitionsService> definitions) {
    definitions_ = std::move(definitions);
    emit definitionsChanged();
}
bool AppStore::hasDefinitionsFeed() const {
    return definitions_ && definitions_->url().has_value();
}

void AppStore::setDefinitionsStatus(std::optional<DefinitionsService::Status> status) {
    assign(this, definitionsStatus_, std::move(status), &AppStore::definitionsStatusChanged);
}
void AppStore::setDefinitionsError(std::optional<std::string> error) {
    assign(this, definitionsError_, std::move(error), &AppStore::definitionsErrorChanged);
}
void AppStore::setSpaceParent(std::optional<SpaceNode> node) {
    assign(this, spaceParent_, std::move(node), &AppStore::spaceParentChanged);
}
void AppStore::setSpaceChildren(std::vector<SpaceNode> nodes) {
    if (sameNodes(spaceChildren_, nodes))
        return;
    spaceChildren_ = std::move(nodes);
    emit spaceChildrenChanged();
}
void AppStore::setSpaceTrail(std::vector<SpaceNode> nodes) {
    if (sameNodes(spaceTrail_, nodes))
        return;
    spaceTrail_ = std::move(nodes);
    emit spaceTrailChanged();
}
void AppStore::setExcludedCategories(std::set<FindingCategory> categories) {
    assign(this, excludedCategories_, std::move(categories), &AppStore::excludedCategoriesChanged);
}
void AppStore::setLastOmnisweepAt(std::optional<Instant> at) {
    assign(this, lastOmnisweepAt_, at, &AppStore::lastOmnisweepAtChanged);
}
void AppStore::setDb(std::shared_ptr<AppDatabase> db) {
    if (db != db_)
        selectionQueue_ = db ? std::make_shared<SerialQueue>() : nullptr;
    db_ = std::move(db);
    emit dbChanged();
    reloadIgnoreList();
}

ModuleRun* AppStore::run(AppModule module) {
    if (auto found = runs_.find(module); found != runs_.end() && found->second)
        return found->second;
    auto* fresh = new ModuleRun(this);
    runs_[module] = fresh;
    emit runsChanged();
    return fresh;
}

AppStore::RunLease::RunLease(QPointer<ModuleRun> run) : run_(std::move(run)) {
    if (run_)
        ++run_->activeTasks;
}

AppStore::RunLease::~RunLease() {
    if (run_ && --run_->activeTasks == 0 && run_->retired)
        run_->deleteLater();
}

void AppStore::retire(ModuleRun* old) {
    if (!old)
        return;
    old->retired = true;
    if (old->activeTasks == 0)
        old->deleteLater();
}

// ---- start-up -----------------------------------------------------------------------------------

void AppStore::boot() {
    spawn(bootTask(this));
}

Task AppStore::bootTask(QPointer<AppStore> store) {
    // Opening the database is file work and runs on a worker, so a second call while it runs must
    // find the first one under way, as it would find the database open.
    if (!store || store->db_ || store->booting_)
        co_return;
    store->booting_ = true;
    const bool scripted = Headless::active();
    auto open = store->environment_.openDatabase;
    auto closingHere = store->environment_.closingHere;
    // Where another process of the program holds the database folder, the start waits for it and
    // says what it waits for: this session's program finishing its close, or one open in another
    // session. Nothing of the folder is touched meanwhile; the process that let it go may have
    // left a run for the recovery below.
    struct Opening {
        std::shared_ptr<AppDatabase> db;
        StartupWait heldBy = StartupWait::none;
        bool inMemory = false;
    };
    bool inMemory = false;
    std::shared_ptr<AppDatabase> db;
    std::exception_ptr failure;
    for (;;) {
        auto openJob = onWorker({}, [open, scripted, closingHere](std::stop_token) {
            try {
                return Opening{open(scripted)};
            } catch (const AppDatabase::InUse&) {
                if (closingHere && closingHere())
                    return Opening{nullptr, StartupWait::closingHere};
            } catch (const std::exception& error) {
                // The first start on a disk with no room to make the database opens all the same,
                // with the database in memory until there is room.
                if (scripted || !noRoomToMake(error))
                    throw;
                return Opening{AppDatabase::inMemory(), StartupWait::none, true};
            }
            // This session's program lets the folder go before it gives its closing name up: one
            // that ended between the two asks has let go of both, and the folder is free now.
            try {
                return Opening{open(scripted)};
            } catch (const AppDatabase::InUse&) {
                return Opening{nullptr, StartupWait::openElsewhere};
            }
        });
        auto opening = co_await openJob;
        if (!store)
            co_return;
        if (opening.failed()) {
            failure = opening.error();
            break;
        }
        auto opened = opening.get();
        if (opened.heldBy == StartupWait::none) {
            db = std::move(opened.db);
            inMemory = opened.inMemory;
            break;
        }
        store->setStartupWait(opened.heldBy);
        // The pool's end (the program quit while it waits) ends the wait too.
        auto pauseJob = onWorker({}, [](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            woken.wait_for(lock, stop, heldFolderPoll, [] { return false; });
            return stop.stop_requested();
        });
        auto paused = co_await pauseJob;
        if (!store || paused.failed() || paused.get())
            co_return;
    }

    // A run the last session of the program left half-done is set right before anything new
    // starts; a database in memory has none. What could not be set right is said: the user's list
    // and activity would otherwise be wrong without a word. One that takes long (a removal of many
    // files to finish) is said in the window meanwhile.
    store->setStartupWait(StartupWait::none);
    if (!failure) {
        auto makeDefinitions = store->environment_.definitions;
        auto recover = store->environment_.recoverRuns;
        auto logFolder = store->environment_.logFolder;
        auto recovering = std::make_shared<std::atomic<bool>>(true);
        QTimer::singleShot(recoveryShownAfter, store.data(), [store, recovering] {
            if (store && *recovering)
                store->setStartupWait(StartupWait::recovering);
        });
        using Prepared = std::tuple<std::shared_ptr<DefinitionsService>, std::string, bool>;
        auto prepareJob = onWorker({}, [db, makeDefinitions, scripted, recover, logFolder,
                                        recovering](std::stop_token stop) {
            std::string recovery;
            bool unfinished = false;
            if (db && db->fileFolder()) {
                try {
                    // Quitting while a killed run's item is being finished ends it between two
                    // files; the next start finishes it. On a disk another program keeps full,
                    // each batch of rows may wait long for room, and the rows of a long run take
                    // seconds to read: the window opens after a few seconds whatever was done,
                    // and the rest is stored alongside.
                    auto result =
                        recover
                            ? recover(*db, logFolder, stop)
                            : RunRecovery::afterCrash(*db, logFolder, stop,
                                                      std::chrono::steady_clock::now() + recoveryWaitsAtMost,
                                                      RunRecovery::Keep::time);
                    unfinished = result.unfinished;
                    if (!result.failures.empty())
                        recovery = recoveryFailedLead + result.failures.front();
                    else if (!result.setAside.empty())
                        recovery = journalSetAsideText;
                } catch (const std::exception& error) {
                    recovery = recoveryFailedLead + std::string(error.what());
                }
            }
            *recovering = false;
            return Prepared(makeDefinitions ? makeDefinitions(db, scripted) : nullptr, std::move(recovery),
                            unfinished);
        });
        auto prepared = co_await prepareJob;
        *recovering = false;
        if (!store)
            co_return;
        store->setStartupWait(StartupWait::none);
        store->booting_ = false;
        if (prepared.failed()) {
            failure = prepared.error();
        } else {
            auto [definitions, recovery, unfinished] = prepared.get();
            store->setDb(db);
            if (unfinished)
                store->setRightAlongside();
            if (inMemory) {
                store->recordsHeld_ = true;
                emit store->recordsHeldChanged();
                store->storeHeldWhenRoom();
            }
            store->setDefinitions(definitions);
            if (!recovery.empty())
                store->setNotice(toQString(recovery));
            // A disk map whose scan finished just before the program quit may still lack its index.
            if (db)
                spawn(levelIndexTask(db));
            store->storeWaitingLogs();
            std::optional<DefinitionsService::Status> status;
            if (definitions) {
                auto statusRead = onWorker({}, [definitions](std::stop_token) { return definitions->status(); });
                auto read = co_await statusRead;
                if (!read.failed())
                    status = read.get();
            }
            if (!store)
                co_return;
            store->setDefinitionsStatus(status);
        }
    }
    store->booting_ = false;
    if (failure) {
        // A full disk is said as it is: the user can do something about that.
        std::string text = errorText(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const AppDatabase::DiskFull&) {
        } catch (...) {
            text = std::string(databaseErrorLead) + text;
        }
        store->setBootError(text);
    }
    store->refreshPermissions();
    if (auto directory = ScreenshotMode::directory()) {
        if (store->environment_.screenshotRun)
            store->environment_.screenshotRun(*store, *directory);
    } else if (auto e2e = E2EMode::directory()) {
        if (store->environment_.e2eRun)
            store->environment_.e2eRun(*store, *e2e);
    } else {
        store->startMonitorLoop();
        spawn(updateDefinitionsTask(store, false));
    }
}

bool AppStore::scanningOrRunning() const {
    return std::any_of(runs_.begin(), runs_.end(), [](const auto& entry) {
        const auto phase = entry.second ? entry.second->phase() : ModuleRun::Phase::idle;
        return phase == ModuleRun::Phase::scanning || phase == ModuleRun::Phase::running;
    });
}

void AppStore::storeHeldWhenRoom() {
    if (storingHeld_)
        return;
    storingHeld_ = true;
    QTimer::singleShot(heldRecordsRetry, this, [store = QPointer<AppStore>(this)] {
        if (!store)
            return;
        store->storingHeld_ = false;
        // A small file of its own, whatever scans or runs: tried on every turn until it is written.
        if (store->defaults_->waitsForRoom()) {
            store->defaults_->saveAgain();
            store->storeHeldWhenRoom();
        }
        spawn(storeHeldTask(store));
    });
}

Task AppStore::storeHeldTask(QPointer<AppStore> store) {
    if (!store || !store->db_ || (!store->recordsHeld_ && !store->db_->scansInMemory()))
        co_return;
    // A scan or run under way writes where the scans are held now; what is held is stored after it.
    if (store->scanningOrRunning()) {
        store->storeHeldWhenRoom();
        co_return;
    }
    auto db = store->db_;
    if (!store->recordsHeld_) {
        auto storing = onWorker({}, [db](std::stop_token) { return db->storeScansHeld(); });
        auto stored = co_await storing;
        if (store && (stored.failed() || !stored.get()))
            store->storeHeldWhenRoom();
        co_return;
    }
    // The database itself waits in memory: it is copied into a file of its own once the disk has
    // room for it, the reserve and the log's room, and still leaves the user room to save a file.
    auto copying = onWorker({}, [db, open = store->environment_.openDatabase](std::stop_token)
                                    -> std::shared_ptr<AppDatabase> {
        const int64_t size = db->read([](Connection& connection) {
            return connection.scalar<int64_t>("PRAGMA page_count").value_or(0) *
                   connection.scalar<int64_t>("PRAGMA page_size").value_or(0);
        });
        const auto free = roomForDatabase();
        constexpr int64_t userRoom = 1024 * 1024;
        if (!free || *free < 2 * size + DiskReserve::bytes + DiskReserve::logBytes + userRoom)
            return nullptr;
        try {
            auto disk = open(false);
            disk->copyFrom(*db);
            return disk;
        } catch (const std::exception&) {
            return nullptr;
        }
    });
    auto copied = co_await copying;
    if (!store)
        co_return;
    auto disk = copied.failed() ? nullptr : copied.get();
    // A scan or run that started meanwhile wrote into the memory's copy: the copy is made again.
    if (!disk || store->scanningOrRunning() || store->db_ != db) {
        store->storeHeldWhenRoom();
        co_return;
    }
    store->setDb(disk);
    if (auto makeDefinitions = store->environment_.definitions)
        store->setDefinitions(makeDefinitions(disk, false));
    store->recordsHeld_ = false;
    emit store->recordsHeldChanged();
}

void AppStore::startMonitorLoop() {
    if (environment_.startMonitors) {
        environment_.startMonitors(*this);
        return;
    }
    monitors_->start();
}

void AppStore::refreshPermissions() {
    setHelperStatus(helper_ ? helper_->status() : HelperClient::Status::unavailable);
    setHelperListening(helper_ && helper_->listening());
}

void AppStore::updateDefinitions(bool force) {
    spawn(updateDefinitionsTask(this, force));
}

Task AppStore::updateDefinitionsTask(QPointer<AppStore> store, bool force) {
    if (!store || !store->definitions_)
        co_return;
    auto definitions = store->definitions_;
    store->setDefinitionsError(std::nullopt);
    auto updateJob = onWorker(
        {}, [definitions, force](std::stop_token stop) { return definitions->updateIfDue(stop, force); });
    auto update = co_await updateJob;
    if (!store)
        co_return;
    if (!update.failed()) {
        store->setDefinitionsStatus(update.get());
        co_return;
    }
    store->setDefinitionsError(errorText(update.error()));
    auto statusReread = onWorker({}, [definitions](std::stop_token) { return definitions->status(); });
    auto read = co_await statusReread;
    if (store)
        store->setDefinitionsStatus(read.failed() ? std::nullopt
                                                  : std::optional<DefinitionsService::Status>(read.get()));
}

// ---- helper registration ------------------------------------------------------------------------

void AppStore::installHelper() {
    spawn(installHelperTask(this));
}

Task AppStore::installHelperTask(QPointer<AppStore> store) {
    if (!store || !store->helper_)
        co_return;
    auto helper = store->helper_;
    store->setHelperError(std::nullopt);
    // Registration asks an administrator through a dialog: it must not hold the main thread.
    auto registerJob = onWorker({}, [helper](std::stop_token) { helper->registerHelper(); });
    auto registration = co_await registerJob;
    if (!store)
        co_return;
    // The status first: a new one clears the error, and this attempt's error is not stale.
    store->setHelperStatus(helper->status());
    store->setHelperListening(helper->listening());
    if (registration.failed())
        store->setHelperError(errorText(registration.error()));
}

// The results of scans made while the helper was off show its items locked for want of it: those
// locks go once it is enabled, and the rows with them, without a rescan.
Task AppStore::releaseHelperLocksTask(QPointer<AppStore> store) {
    if (!store || !store->db_)
        co_return;
    std::vector<std::pair<AppModule, std::string>> sessions;
    for (const auto& [module, run] : store->runs_)
        if (run && run->session() && run->phase() != ModuleRun::Phase::scanning &&
            run->phase() != ModuleRun::Phase::running)
            sessions.emplace_back(module, run->session()->id);
    if (sessions.empty())
        co_return;
    const bool administrator = store->helperAccess().administrator;
    auto releaseJob = onWorker({}, [db = store->db_, sessions, administrator](std::stop_token) {
        std::set<std::string> changed;
        db->writeEvenIfCancelled([&](Connection& connection) {
            for (const auto& [module, sessionId] : sessions)
                if (!changed.contains(sessionId) &&
                    HelperLocks::releaseForEnabledHelper(connection, sessionId, administrator) > 0)
                    changed.insert(sessionId);
        });
        return changed;
    });
    auto released = co_await releaseJob;
    if (!store || released.failed())
        co_return;
    // Modules that share a session (Omnisweep's) each show it again.
    const std::set<std::string> changed = released.get();
    for (const auto& [module, sessionId] : sessions)
        if (changed.contains(sessionId))
            store->reload(module);
}

void AppStore::uninstallHelper() {
    spawn(uninstallHelperTask(this));
}

Task AppStore::uninstallHelperTask(QPointer<AppStore> store) {
    if (!store || !store->helper_)
        co_return;
    auto helper = store->helper_;
    auto unregisterJob = onWorker({}, [helper](std::stop_token) { helper->unregisterHelper(); });
    auto removal = co_await unregisterJob;
    if (!store)
        co_return;
    store->setHelperStatus(helper->status());
    store->setHelperListening(helper->listening());
    if (removal.failed())
        store->setHelperError(errorText(removal.error()));
}

// ---- QML-facing forms ---------------------------------------------------------------------------

QString AppStore::selectionName() const {
    return text(design::AppModules::rawValue(selection_));
}

void AppStore::setSelectionName(const QString& name) {
    if (auto module = design::AppModules::fromRawValue(name.toStdString()))
        setSelection(*module);
}

void AppStore::setNotice(const QString& text) {
    if (notice_ == text)
        return;
    notice_ = text;
    emit noticeChanged();
}

void AppStore::reveal(const QString& path, const QString& shownPath) {
    Reveal::showItem(path, shownPath, [self = QPointer<AppStore>(this)](const QString& message) {
        if (self)
            self->setNotice(message);
    });
}

QString AppStore::bootErrorText() const {
    return toQString(bootError_);
}

QString AppStore::startupWaitName() const {
    switch (startupWait_) {
    case StartupWait::closingHere:
        return "closing";
    case StartupWait::openElsewhere:
        return "elsewhere";
    case StartupWait::recovering:
        return "recovering";
    case StartupWait::none:
        break;
    }
    return {};
}

QString AppStore::startupTitle() const {
    switch (startupWait_) {
    case StartupWait::closingHere:
        return closingHereTitle;
    case StartupWait::openElsewhere:
        return openElsewhereTitle;
    case StartupWait::recovering:
        return recoveringTitle;
    case StartupWait::none:
        break;
    }
    return {};
}

QString AppStore::startupText() const {
    switch (startupWait_) {
    case StartupWait::closingHere:
        return closingHereText;
    case StartupWait::openElsewhere:
        return QString::fromUtf8(AppDatabase::inUseText) + openElsewhereTail;
    case StartupWait::recovering:
        return recoveringText;
    case StartupWait::none:
        break;
    }
    return {};
}

QVariantMap AppStore::runsValue() const {
    QVariantMap map;
    for (const auto& [module, run] : runs_)
        map.insert(text(design::AppModules::rawValue(module)), QVariant::fromValue<QObject*>(run.data()));
    return map;
}

QString AppStore::helperStatusName() const {
    return text(rawValue(helperStatus_));
}

QString AppStore::helperErrorText() const {
    return toQString(helperError_);
}

QVariant AppStore::definitionsStatusValue() const {
    if (!definitionsStatus_)
        return {};
    const auto& status = *definitionsStatus_;
    return QVariantMap{{"version", toQString(status.version)},
                       {"updatedAt", toQString(status.updatedAt)},
                       {"count", qint64(status.count)},
                       {"source", toQString(status.source)}};
}

QString AppStore::definitionsErrorText() const {
    return toQString(definitionsError_);
}

QVariant AppStore::spaceParentValue() const {
    return toVariant(spaceParent_);
}

QVariantList AppStore::spaceChildrenValue() const {
    return toVariantList(spaceChildren_);
}

QVariantList AppStore::spaceTrailValue() const {
    return toVariantList(spaceTrail_);
}

QStringList AppStore::excludedCategoryNames() const {
    QStringList names;
    for (auto category : excludedCategories_)
        names.append(text(rawValue(category)));
    names.sort();
    return names;
}

QDateTime AppStore::lastOmnisweepAtValue() const {
    if (!lastOmnisweepAt_)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(lastOmnisweepAt_->time_since_epoch()).count(),
        Qt::UTC);
}

QString AppStore::cleanupPolicyName() const {
    return text(rawValue(cleanupPolicy()));
}

CleanupRun::Policy AppStore::cleanupPolicy() const {
    return defaults_->flag(UserDefaults::cleanupPolicyTrashKey, true) ? CleanupRun::Policy::trash
                                                                      : CleanupRun::Policy::delete_;
}

bool AppStore::trashHasRoomFor(const std::vector<std::string>& paths) const {
    return paths.empty() || !environment_.trashHasRoom || environment_.trashHasRoom(paths);
}

QObject* AppStore::moduleRun(const QString& module) {
    auto parsed = design::AppModules::fromRawValue(module.toStdString());
    return parsed ? run(*parsed) : nullptr;
}

} // namespace kestrova::app
