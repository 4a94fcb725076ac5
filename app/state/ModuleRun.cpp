/*
 * Keeps the state of one module's cycle and tells the bound screens when it changes. Setters
 * either go through `assign`, which stays silent on an equal value, or store and emit at once for
 * records and lists that are not compared. A new snapshot is handed to both list models before its
 * signal goes out, and run events pass through `showCleanProgress` into the latest event and a
 * short log. The QML-facing getters convert the stored values on each read.
 */
#include "state/ModuleRun.h"

#include "state/JobPool.h"
#include "state/RecordVariants.h"

#include <array>

namespace kestrova::app {
namespace {

// In the order of `Phase`: `phaseName` indexes this array with the enum's value and
// `phaseFromName` casts the index back, so "manager" at index 3 is Phase::manager. A phase added
// or moved in the enum must be added or moved here too.
constexpr std::array<const char*, 6> phaseNames{"idle", "scanning", "results", "manager", "running", "done"};

QString categoryName(FindingCategory category) {
    auto text = rawValue(category);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Stores `value` and emits when it differs from the stored one.
template <class T, class Signal> void assign(ModuleRun* run, T& field, T value, Signal changed) {
    if (field == value)
        return;
    // Stored before the signal, because a directly connected slot reads the getter while the
    // signal is being emitted.
    field = std::move(value);
    emit(run->*changed)();
}

} // namespace

// Both list models get this run as their QObject parent, which deletes them; the raw pointers own
// nothing.
ModuleRun::ModuleRun(QObject* parent, std::shared_ptr<ProgressThrottle::Scheduler> scheduler)
    : QObject(parent), throttle_(ProgressThrottle::make(std::move(scheduler))),
      findings_(new FindingListModel(this)), groups_(new FindingGroupListModel(this)) {}

ModuleRun::~ModuleRun() {
    // A large snapshot is freed off the main thread.
    JobPool::shared().dispose(std::move(snapshot_));
}

QString ModuleRun::phaseName(Phase phase) {
    return QString::fromLatin1(phaseNames[static_cast<std::size_t>(phase)]);
}

std::optional<ModuleRun::Phase> ModuleRun::phaseFromName(const QString& name) {
    for (std::size_t i = 0; i < phaseNames.size(); ++i)
        if (name == QLatin1String(phaseNames[i]))
            return static_cast<Phase>(i);
    return std::nullopt;
}

void ModuleRun::setPhase(Phase phase) {
    assign(this, phase_, phase, &ModuleRun::phaseChanged);
}

void ModuleRun::setPhaseName(const QString& name) {
    // A name that is no phase leaves the current one in place and emits nothing.
    if (auto phase = phaseFromName(name))
        setPhase(*phase);
}

void ModuleRun::setSession(std::optional<ScanSession> session) {
    session_ = std::move(session);
    emit sessionChanged();
}

void ModuleRun::setSnapshot(std::shared_ptr<const SessionSnapshot> snapshot) {
    // The old snapshot is held in `old` until both models have switched, so this function does not
    // drop it under them. The models change before the signal, so a slot that reads the selected
    // counts and the lists finds them from the same snapshot. The last step hands the old one to
    // the job pool, so a large one is not freed here.
    auto old = std::exchange(snapshot_, std::move(snapshot));
    findings_->setSnapshot(snapshot_);
    groups_->setSnapshot(snapshot_);
    emit snapshotChanged();
    JobPool::shared().dispose(std::move(old));
}

void ModuleRun::setProgressMessage(std::string message) {
    assign(this, progressMessage_, std::move(message), &ModuleRun::progressMessageChanged);
}

void ModuleRun::setProgressBytes(qint64 bytes) {
    assign(this, progressBytes_, bytes, &ModuleRun::progressBytesChanged);
}

void ModuleRun::setModuleProgress(std::map<design::AppModule, std::string> progress) {
    assign(this, moduleProgress_, std::move(progress), &ModuleRun::moduleProgressChanged);
}

void ModuleRun::setModuleProgress(design::AppModule module, std::string state) {
    // Adds the entry when the module has none yet; the other modules' entries stay.
    moduleProgress_[module] = std::move(state);
    emit moduleProgressChanged();
}

void ModuleRun::setCleanProgress(std::optional<CleanProgressEvent> event) {
    cleanProgress_ = std::move(event);
    emit cleanProgressChanged();
}

void ModuleRun::setProgressLog(std::vector<CleanProgressEvent> log) {
    progressLog_ = std::move(log);
    emit progressLogChanged();
}

void ModuleRun::showCleanProgress(const CleanProgressEvent& event) {
    // The latest event is replaced even when the log below leaves it out, so the screen still
    // shows the helper or the item under way.
    setCleanProgress(event);
    // The helper at work, or an item whose removal has begun, is not handled yet: the log lists
    // only what was handled.
    if (event.helper != CleanProgressEvent::HelperStep::none || event.underWay)
        return;
    auto log = progressLog_;
    log.push_back(event);
    // Drops from the front, the oldest first: with six events kept, a seventh makes the size 7 and
    // the erase removes exactly one. The size check also keeps `end - limit` from falling before
    // the beginning of a shorter log.
    if (log.size() > progressLogLimit)
        log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(progressLogLimit));
    setProgressLog(std::move(log));
}

void ModuleRun::setStopping(bool stopping) {
    assign(this, stopping_, stopping, &ModuleRun::stoppingChanged);
}

void ModuleRun::setLastRun(std::optional<CleanupRun> run) {
    lastRun_ = std::move(run);
    emit lastRunChanged();
}

void ModuleRun::setRecordsWaiting(int64_t items) {
    assign(this, recordsWaiting_, items, &ModuleRun::recordsWaitingChanged);
}

void ModuleRun::setLogUnwritten(std::optional<LogUnwritten> why) {
    assign(this, logUnwritten_, std::move(why), &ModuleRun::logUnwrittenChanged);
}

void ModuleRun::setBreakdown(std::vector<RunPart> breakdown) {
    breakdown_ = std::move(breakdown);
    emit breakdownChanged();
}

void ModuleRun::setError(std::optional<std::string> error) {
    assign(this, error_, std::move(error), &ModuleRun::errorChanged);
}

void ModuleRun::setManagerCategory(FindingCategory category) {
    assign(this, managerCategory_, category, &ModuleRun::managerCategoryChanged);
}

void ModuleRun::setManagerCategoryName(const QString& name) {
    // An unknown category name is ignored, as an unknown phase name is.
    if (auto category = fromRawValue<FindingCategory>(name.toStdString()))
        setManagerCategory(*category);
}

void ModuleRun::setSpaceTotal(qint64 total) {
    assign(this, spaceTotal_, total, &ModuleRun::spaceTotalChanged);
}

QVariant ModuleRun::sessionValue() const {
    return toVariant(session_);
}

QVariantMap ModuleRun::moduleProgressValue() const {
    QVariantMap map;
    for (const auto& [module, state] : moduleProgress_) {
        auto key = design::AppModules::rawValue(module);
        // Keyed by the module's stored name, so QML looks entries up by name; the map sorts by
        // that text, not by the enum's order.
        map.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                   QString::fromStdString(state));
    }
    return map;
}

QVariant ModuleRun::cleanProgressValue() const {
    return toVariant(cleanProgress_);
}

QVariantList ModuleRun::progressLogValue() const {
    return toVariantList(progressLog_);
}

QVariant ModuleRun::lastRunValue() const {
    return toVariant(lastRun_);
}

QVariantList ModuleRun::breakdownValue() const {
    return toVariantList(breakdown_);
}

QString ModuleRun::errorText() const {
    return toQString(error_);
}

QString ModuleRun::managerCategoryName() const {
    return categoryName(managerCategory_);
}

} // namespace kestrova::app
