/*
 * Runs the monitor as a chain of passes. A pass reads and measures on the one-thread worker, its
 * result is queued to the store's thread, and finishPass publishes it and arms the timer for the
 * next. generation_ ties each pass and timer call to the run that began it. Emptying the Trash and
 * measuring it on demand go through the shared JobPool instead, apart from the loop, and meet it
 * again in setTrashBytes. The getters at the end turn the last reading into values for QML.
 */
#include "state/MonitorStore.h"

#include "files/DirectoryWalker.h"
#include "monitors/Monitors.h"
#include "platform/Trash.h"
#include "platform/TrashEmptier.h"
#include "state/JobPool.h"

#include <QPointer>

#include <QMetaObject>

namespace kestrova::app {
namespace {

// One connection serves every call: the timer fires into whatever callback_ holds at that moment,
// so replacing the callback replaces the pending call.
class PreciseTimer final : public MonitorTimer {
public:
    PreciseTimer() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The member is emptied before the call, so a callback that schedules again keeps its
            // new entry instead of having it wiped afterwards.
            if (auto callback = std::exchange(callback_, nullptr))
                callback();
        });
    }
    void schedule(std::chrono::milliseconds interval, std::function<void()> callback) override {
        callback_ = std::move(callback);
        // Starting a QTimer that is already running restarts it, so the earlier interval is
        // forgotten along with its callback.
        timer_.start(interval);
    }
    void cancel() override {
        timer_.stop();
        callback_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> callback_;
};

} // namespace

MonitorStore::MonitorStore(const std::filesystem::path& home, QObject* parent)
    : MonitorStore(
          [sources = MonitorSources{.diskPath = home.string()}](const MonitorReading* previous) {
              // `sources` is the lambda's own copy, so the reader does not depend on `home`
              // outliving the constructor.
              return Monitors::read(previous, sources, std::chrono::system_clock::now());
          },
          &measureTrash, std::make_unique<PreciseTimer>(), parent) {}

MonitorStore::MonitorStore(Reader reader, TrashSizer trashSizer, std::unique_ptr<MonitorTimer> timer,
                           QObject* parent)
    : QObject(parent), reader_(std::move(reader)), trashSizer_(std::move(trashSizer)),
      timer_(std::move(timer)),
      emptier_([](const std::string& root, std::stop_token stop, const TrashEmptier::Progress& progress) {
          return TrashEmptier::empty(root, std::move(stop), progress);
      }),
      emptyingThrottle_(ProgressThrottle::make()) {
    worker_.setMaxThreadCount(1);
}

MonitorStore::~MonitorStore() {
    // The timer goes first, so no new pass can be launched while the running one is being ended.
    timer_->cancel();
    // A long Trash walk ends at its next entry; the pass's queued result dies with this object.
    stopWork_.request_stop();
    // The pass on the worker reaches reader_ and trashSizer_ through a plain `this`, so the object
    // has to outlive it.
    worker_.waitForDone();
}

void MonitorStore::start(AppState appState) {
    if (running_)
        return;
    appState_ = std::move(appState);
    running_ = true;
    // For example, a first start gives 1, stop gives 2 and a second start 3: a pass launched under
    // 1 that returns now no longer matches.
    ++generation_;
    // Only the reader's baseline is cleared. reading_ and history_ stay, so the last values remain
    // on show until the first new pass ends.
    previous_.reset();
    emit runningChanged();
    launchPass();
}

// A pass already on the worker runs to its end. stopWork_ is left alone, because a stop request
// cannot be taken back and later passes use the same source.
void MonitorStore::stop() {
    if (!running_)
        return;
    running_ = false;
    ++generation_;
    timer_->cancel();
    emit runningChanged();
}

void MonitorStore::launchPass() {
    // Everything that changes between passes is copied here, on the store's thread, so the worker
    // never reads generation_ or previous_ while they are being written.
    uint64_t generation = generation_;
    std::optional<MonitorReading> previous = previous_;
    std::stop_token stop = stopWork_.get_token();
    worker_.start([this, generation, previous = std::move(previous), stop] {
        // The pointer leads into the lambda's own copy and is valid for this call; null marks the
        // first pass of a run.
        MonitorReading reading = reader_(previous ? &*previous : nullptr);
        int64_t trash = trashSizer_ ? trashSizer_(stop) : 0;
        QMetaObject::invokeMethod(
            this,
            [this, generation, reading = std::move(reading), trash]() mutable {
                finishPass(generation, std::move(reading), trash);
            },
            Qt::QueuedConnection);
    });
}

void MonitorStore::finishPass(uint64_t generation, MonitorReading reading, int64_t trashBytes) {
    // Both ways of ending a run raise the generation, so a stale result changes nothing and, above
    // all, does not schedule a second chain of passes.
    if (generation != generation_ || !running_)
        return;
    previous_ = reading;
    reading_ = std::move(reading);
    emit readingChanged();

    // A reading without a load still adds an entry, as 0, so the history gains one point per pass.
    // The 61st entry pushes out the oldest; sixty points span about five minutes.
    history_.append(reading_->cpuLoad.value_or(0));
    if (history_.size() > historyLength)
        history_.removeFirst();
    emit historyChanged();

    setTrashBytes(trashBytes);

    // Without a facts source the score is computed as if no Omnisweep had ever been recorded.
    AppFacts facts = appState_ ? appState_() : AppFacts{};
    // Linux keeps no folder from the program behind a permission: the score never loses points
    // for a missing one.
    constexpr bool wholeDiskReadable = true;
    health_ = HealthScorer::compute(&*reading_, wholeDiskReadable, facts.lastOmnisweepAt, trashBytes, 0, 0,
                                    std::chrono::system_clock::now());
    emit healthChanged();

    // The wait begins when a pass has ended, not when it began: a pass that takes 2 s puts the
    // starts about 7 s apart.
    timer_->schedule(interval, [this, generation] {
        // A slot called by one of the signals above may have stopped the monitor before this call
        // was scheduled; the check then lets the chain end here.
        if (generation == generation_ && running_)
            launchPass();
    });
}

QString MonitorStore::healthScore() const {
    return QString::fromUtf8(HealthScorer::badgeValue(health_.score));
}

QVariantMap MonitorStore::healthFactors() const {
    QVariantMap factors;
    for (const auto& [key, applied] : health_.factors)
        factors.insert(QString::fromStdString(key), applied);
    return factors;
}

void MonitorStore::start() {
    // Passes a copy, so the source set by setAppState serves later starts as well.
    start(defaultAppState_);
}

// Passes, measurements on demand and finished emptyings all end here, and the last to arrive wins.
// An unchanged size sends no signal.
void MonitorStore::setTrashBytes(int64_t bytes) {
    if (bytes == trashBytes_)
        return;
    trashBytes_ = bytes;
    emit trashBytesChanged();
}

void MonitorStore::measureTrashNow() {
    // The job may outlive the store, so it takes the sizer by copy and a QPointer, which is looked
    // into only in the call posted back to the main thread.
    QPointer<MonitorStore> self(this);
    JobPool::shared().start(stopWork_.get_token(), [self, sizer = trashSizer_](std::stop_token stop) {
        const int64_t bytes = sizer ? sizer(stop) : 0;
        // A stopped walk has no full size to give, so its number is dropped rather than shown.
        if (!stop.stop_requested())
            JobPool::shared().post([self, bytes] {
                if (auto* store = self.data())
                    store->setTrashBytes(bytes);
            });
    });
}

void MonitorStore::emptyTrash() {
    if (emptyingTrash_)
        return;
    const uint64_t emptying = ++emptying_;
    // The counts of the previous emptying are cleared before the flag goes up, so whoever reacts
    // to emptyingTrashChanged does not see them.
    setEmptyingProgress(0, 0);
    emptyingTrash_ = true;
    emit emptyingTrashChanged();
    QPointer<MonitorStore> self(this);
    const std::string root = trashRoot_.empty() ? Trash::homeTrashLocation() : trashRoot_;
    auto progress = [self, emptying, throttle = emptyingThrottle_](int64_t handled, int64_t total) {
        throttle->post([self, emptying, handled, total] {
            auto* store = self.data();
            // The throttle may hold a report past the end of its run. If run 1's last report
            // arrives during run 2, the numbers differ and it is dropped; between runs the flag
            // drops it.
            if (store && store->emptyingTrash_ && store->emptying_ == emptying)
                store->setEmptyingProgress(handled, total);
        });
    };
    // Not stopped with the monitor: a Trash half emptied because a window closed would surprise.
    // The end of the program stops it between two files all the same, and then nobody waits for
    // what is left to be measured.
    JobPool::shared().start(
        {}, [self, root, sizer = trashSizer_, emptier = emptier_, progress](std::stop_token stop) {
            auto result = emptier(root, stop, progress);
            if (stop.stop_requested())
                return;
            // Measured in the same job, after the deletion, so the result and the new size reach
            // the store together. The empty token means this walk is not cut short.
            const int64_t bytes = sizer ? sizer({}) : 0;
            JobPool::shared().post([self, result, bytes] {
                if (auto* store = self.data())
                    store->finishEmptying(result, bytes);
            });
        });
}

// Both counts change under one signal, so a listener never sees a new `handled` beside an old
// `total`.
void MonitorStore::setEmptyingProgress(int64_t handled, int64_t total) {
    if (handled == trashEntriesHandled_ && total == trashEntriesTotal_)
        return;
    trashEntriesHandled_ = handled;
    trashEntriesTotal_ = total;
    emit emptyingProgressChanged();
}

void MonitorStore::finishEmptying(const TrashEmptier::Result& result, int64_t bytes) {
    // The order matters to listeners: the new size is in place before the flag falls, and
    // trashEmptied comes last, when emptyTrash can be called again.
    setTrashBytes(bytes);
    emptyingTrash_ = false;
    emit emptyingTrashChanged();
    emit trashEmptied(result.removed, result.failed, QString::fromStdString(result.firstError));
}

// Takes the field as a pointer to member, so one body serves all the optional values. No reading,
// or a field the reading lacks, gives an invalid QVariant, which QML sees as undefined.
template <class T> QVariant MonitorStore::field(std::optional<T> MonitorReading::*member) const {
    if (!reading_ || !((*reading_).*member))
        return {};
    const T& value = *((*reading_).*member);
    // std::string becomes QString for QML. On 64-bit Linux int64_t is `long` while qint64 is `long
    // long`, so the value is converted to the type Qt works with.
    if constexpr (std::is_same_v<T, std::string>)
        return QString::fromStdString(value);
    else if constexpr (std::is_same_v<T, int64_t>)
        return QVariant::fromValue<qint64>(value);
    else
        return QVariant::fromValue(value);
}

QDateTime MonitorStore::takenAt() const {
    if (!reading_)
        return {};
    // Cut to whole milliseconds, so 1.2345 s after the epoch gives 1234.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(reading_->takenAt.time_since_epoch()).count(),
        Qt::UTC);
}
QVariant MonitorStore::cpuLoad() const {
    return field(&MonitorReading::cpuLoad);
}
QVariant MonitorStore::cpuTemp() const {
    return field(&MonitorReading::cpuTemp);
}
QVariant MonitorStore::ramUsed() const {
    return field(&MonitorReading::ramUsed);
}
QVariant MonitorStore::ramTotal() const {
    return field(&MonitorReading::ramTotal);
}
QVariant MonitorStore::ramPressure() const {
    return field(&MonitorReading::ramPressure);
}
QVariant MonitorStore::swapBytes() const {
    return field(&MonitorReading::swapBytes);
}
QVariant MonitorStore::diskFree() const {
    return field(&MonitorReading::diskFree);
}
QVariant MonitorStore::diskTotal() const {
    return field(&MonitorReading::diskTotal);
}
QVariant MonitorStore::diskPurgeable() const {
    return field(&MonitorReading::diskPurgeable);
}
QVariant MonitorStore::diskTemp() const {
    return field(&MonitorReading::diskTemp);
}
QVariant MonitorStore::batteryPct() const {
    return field(&MonitorReading::batteryPct);
}
QVariant MonitorStore::batteryHealthPct() const {
    return field(&MonitorReading::batteryHealthPct);
}
QVariant MonitorStore::batteryCycles() const {
    return field(&MonitorReading::batteryCycles);
}
QVariant MonitorStore::charging() const {
    return field(&MonitorReading::charging);
}
QVariant MonitorStore::minutesRemaining() const {
    return field(&MonitorReading::minutesRemaining);
}
QVariant MonitorStore::netUpBps() const {
    return field(&MonitorReading::netUpBps);
}
QVariant MonitorStore::netDownBps() const {
    return field(&MonitorReading::netDownBps);
}
QVariant MonitorStore::uptimeSeconds() const {
    return field(&MonitorReading::uptimeSeconds);
}

// Keeps the order of the reading; before the first reading the list is empty.
QVariantList MonitorStore::topProcesses() const {
    QVariantList list;
    if (reading_)
        for (const auto& process : reading_->topProcesses)
            list.append(QVariantMap{{"pid", process.pid},
                                    {"name", QString::fromStdString(process.name)},
                                    {"cpu", process.cpu},
                                    {"ram", QVariant::fromValue<qint64>(process.ram)}});
    return list;
}

// Runs on worker threads, so a failure is turned into a value here instead of leaving the job as
// an exception. Only files/ is walked: the records the Trash keeps in info/ do not count.
int64_t MonitorStore::measureTrash(std::stop_token stop) {
    try {
        DirectoryWalker::Options options;
        options.stop = std::move(stop);
        return DirectoryWalker::sizeOfContents(Trash().homeTrash() + "/files", options).bytes;
    } catch (const std::exception&) {
        return 0; // missing, unreadable or stopped: an empty Trash as far as the score goes
    }
}

} // namespace kestrova::app
