#include "state/MonitorStore.h"

#include "files/DirectoryWalker.h"
#include "monitors/Monitors.h"
#include "platform/Trash.h"

#include <QMetaObject>

namespace kestrova::app {
namespace {

class PreciseTimer final : public MonitorTimer {
public:
    PreciseTimer() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto callback = std::exchange(callback_, nullptr))
                callback();
        });
    }
    void schedule(std::chrono::milliseconds interval, std::function<void()> callback) override {
        callback_ = std::move(callback);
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

MonitorStore::MonitorStore(QObject* parent)
    : MonitorStore([](const MonitorReading* previous) { return Monitors::read(previous); }, &measureTrash,
                   std::make_unique<PreciseTimer>(), parent) {}

MonitorStore::MonitorStore(Reader reader, TrashSizer trashSizer, std::unique_ptr<MonitorTimer> timer,
                           QObject* parent)
    : QObject(parent), reader_(std::move(reader)), trashSizer_(std::move(trashSizer)),
      timer_(std::move(timer)) {
    worker_.setMaxThreadCount(1);
}

MonitorStore::~MonitorStore() {
    timer_->cancel();
    // A long Trash walk ends at its next entry; the pass's queued result dies with this object.
    stopWork_.request_stop();
    worker_.waitForDone();
}

void MonitorStore::start(AppState appState) {
    if (running_)
        return;
    appState_ = std::move(appState);
    running_ = true;
    ++generation_;
    previous_.reset();
    emit runningChanged();
    launchPass();
}

void MonitorStore::stop() {
    if (!running_)
        return;
    running_ = false;
    ++generation_;
    timer_->cancel();
    emit runningChanged();
}

void MonitorStore::launchPass() {
    uint64_t generation = generation_;
    std::optional<MonitorReading> previous = previous_;
    std::stop_token stop = stopWork_.get_token();
    worker_.start([this, generation, previous = std::move(previous), stop] {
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
    if (generation != generation_ || !running_)
        return;
    previous_ = reading;
    reading_ = std::move(reading);
    emit readingChanged();

    history_.append(reading_->cpuLoad.value_or(0));
    if (history_.size() > historyLength)
        history_.removeFirst();
    emit historyChanged();

    if (trashBytes != trashBytes_) {
        trashBytes_ = trashBytes;
        emit trashBytesChanged();
    }

    AppFacts facts = appState_ ? appState_() : AppFacts{};
    health_ = HealthScorer::compute(&*reading_, facts.fdaGranted, facts.lastOmnisweepAt, trashBytes, 0, 0,
                                    std::chrono::system_clock::now());
    emit healthChanged();

    timer_->schedule(interval, [this, generation] {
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

int64_t MonitorStore::measureTrash(std::stop_token stop) {
    try {
        return DirectoryWalker::size(Trash().homeTrash() + "/files", std::move(stop)).bytes;
    } catch (const std::exception&) {
        return 0; // missing, unreadable or stopped: an empty Trash as far as the score goes
    }
}

} // namespace kestrova::app
