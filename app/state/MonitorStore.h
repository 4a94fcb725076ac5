// The program's live monitor: while its loop runs it takes a reading every five seconds, keeps the
// last sixty processor loads, measures the Trash and recomputes the health score. Lives on the main
// thread; the reading and the Trash walk run on a worker and come back by queued call.
#pragma once

#include "monitors/HealthScorer.h"
#include "monitors/MonitorReading.h"
#include "platform/TrashEmptier.h"
#include "state/ProgressThrottle.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QThreadPool>
#include <QDateTime>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrova::app {

// What drives the loop: a precise single-shot timer in the program, a hand-fired one in tests.
class MonitorTimer {
public:
    virtual ~MonitorTimer() = default;
    // Calls `callback` once, on the main thread, after `interval`; replaces a pending call.
    virtual void schedule(std::chrono::milliseconds interval, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
};

class MonitorStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The monitor belongs to the application state.")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY readingChanged)
    Q_PROPERTY(QList<double> history READ history NOTIFY historyChanged)
    Q_PROPERTY(qint64 trashBytes READ trashBytes NOTIFY trashBytesChanged)
    // The score as the health badge names it (see HealthScorer::badgeValue).
    Q_PROPERTY(QString healthScore READ healthScore NOTIFY healthChanged)
    Q_PROPERTY(int healthPoints READ healthPoints NOTIFY healthChanged)
    Q_PROPERTY(QVariantMap healthFactors READ healthFactors NOTIFY healthChanged)
    // The fields of the last reading; each is undefined while the reading lacks it.
    Q_PROPERTY(QDateTime takenAt READ takenAt NOTIFY readingChanged)
    Q_PROPERTY(QVariant cpuLoad READ cpuLoad NOTIFY readingChanged)
    Q_PROPERTY(QVariant cpuTemp READ cpuTemp NOTIFY readingChanged)
    Q_PROPERTY(QVariant ramUsed READ ramUsed NOTIFY readingChanged)
    Q_PROPERTY(QVariant ramTotal READ ramTotal NOTIFY readingChanged)
    Q_PROPERTY(QVariant ramPressure READ ramPressure NOTIFY readingChanged)
    Q_PROPERTY(QVariant swapBytes READ swapBytes NOTIFY readingChanged)
    Q_PROPERTY(QVariant diskFree READ diskFree NOTIFY readingChanged)
    Q_PROPERTY(QVariant diskTotal READ diskTotal NOTIFY readingChanged)
    Q_PROPERTY(QVariant diskPurgeable READ diskPurgeable NOTIFY readingChanged)
    Q_PROPERTY(QVariant diskTemp READ diskTemp NOTIFY readingChanged)
    Q_PROPERTY(QVariant batteryPct READ batteryPct NOTIFY readingChanged)
    Q_PROPERTY(QVariant batteryHealthPct READ batteryHealthPct NOTIFY readingChanged)
    Q_PROPERTY(QVariant batteryCycles READ batteryCycles NOTIFY readingChanged)
    Q_PROPERTY(QVariant charging READ charging NOTIFY readingChanged)
    Q_PROPERTY(QVariant minutesRemaining READ minutesRemaining NOTIFY readingChanged)
    Q_PROPERTY(QVariant netUpBps READ netUpBps NOTIFY readingChanged)
    Q_PROPERTY(QVariant netDownBps READ netDownBps NOTIFY readingChanged)
    Q_PROPERTY(QVariant uptimeSeconds READ uptimeSeconds NOTIFY readingChanged)
    // At most five maps {pid, name, cpu, ram}, busiest first.
    Q_PROPERTY(QVariantList topProcesses READ topProcesses NOTIFY readingChanged)
    // An Empty Trash is under way.
    Q_PROPERTY(bool emptyingTrash READ emptyingTrash NOTIFY emptyingTrashChanged)
    // How far it is: entries of the Trash dealt with, of how many (0 of 0 until they are counted).
    Q_PROPERTY(qint64 trashEntriesHandled READ trashEntriesHandled NOTIFY emptyingProgressChanged)
    Q_PROPERTY(qint64 trashEntriesTotal READ trashEntriesTotal NOTIFY emptyingProgressChanged)

public:
    // The fact of the application state that the health score reads on every pass.
    struct AppFacts {
        std::optional<Date> lastOmnisweepAt;
    };
    using AppState = std::function<AppFacts()>;
    using Reader = std::function<MonitorReading(const MonitorReading* previous)>;
    // Bytes in the Trash; 0 when it cannot be measured. Ends early when `stop` is requested.
    using TrashSizer = std::function<int64_t(std::stop_token stop)>;
    // Empties the Trash at a root, telling how far it is; TrashEmptier::empty in the program.
    using Emptier = std::function<TrashEmptier::Result(const std::string& root, std::stop_token stop,
                                                       const TrashEmptier::Progress& progress)>;

    static constexpr std::chrono::milliseconds interval{5000};
    static constexpr qsizetype historyLength = 60;

    // The program's store: real readings, the user's Trash, a precise timer. Its storage is that of
    // the disk that holds `home`, where the user's files and what the program cleans live (a home
    // on a partition of its own fills up while the system's disk has room).
    explicit MonitorStore(const std::filesystem::path& home, QObject* parent = nullptr);
    MonitorStore(Reader reader, TrashSizer trashSizer, std::unique_ptr<MonitorTimer> timer,
                 QObject* parent = nullptr);
    ~MonitorStore() override;

    // Starts the loop with a first pass at once; running already: nothing. A restarted loop begins
    // without a previous reading, so its first load is recorded as 0.
    void start(AppState appState);
    // The same with the facts source set by setAppState (the application state's own).
    Q_INVOKABLE void start();
    void setAppState(AppState appState) { defaultAppState_ = std::move(appState); }
    // Ends the loop; a pass still running is dropped. Stopped already: nothing.
    Q_INVOKABLE void stop();
    // Measures the Trash now, on a worker, whether or not the loop runs.
    Q_INVOKABLE void measureTrashNow();
    // Deletes every entry of the user's Trash with its record, on a worker, saying how far it is a
    // few times a second, then measures the Trash again; `trashEmptied` tells how it went. A second
    // call while one runs does nothing: the first one deletes all there is.
    Q_INVOKABLE void emptyTrash();

    bool running() const { return running_; }
    bool hasReading() const { return reading_.has_value(); }
    const std::optional<MonitorReading>& reading() const { return reading_; }
    const QList<double>& history() const { return history_; }
    qint64 trashBytes() const { return trashBytes_; }
    // The score as the scorer gives it; "unknown" with 0 points and no factors before the first pass.
    const HealthResult& health() const { return health_; }
    QString healthScore() const;
    int healthPoints() const { return health_.points; }
    QVariantMap healthFactors() const;

    // The size of the freedesktop home Trash's files/ folder: links are measured, never followed.
    static int64_t measureTrash(std::stop_token stop);

    QDateTime takenAt() const;
    QVariant cpuLoad() const;
    QVariant cpuTemp() const;
    QVariant ramUsed() const;
    QVariant ramTotal() const;
    QVariant ramPressure() const;
    QVariant swapBytes() const;
    QVariant diskFree() const;
    QVariant diskTotal() const;
    QVariant diskPurgeable() const;
    QVariant diskTemp() const;
    QVariant batteryPct() const;
    QVariant batteryHealthPct() const;
    QVariant batteryCycles() const;
    QVariant charging() const;
    QVariant minutesRemaining() const;
    QVariant netUpBps() const;
    QVariant netDownBps() const;
    QVariant uptimeSeconds() const;
    QVariantList topProcesses() const;
    bool emptyingTrash() const { return emptyingTrash_; }
    qint64 trashEntriesHandled() const { return trashEntriesHandled_; }
    qint64 trashEntriesTotal() const { return trashEntriesTotal_; }
    // Where Empty Trash works: the user's home Trash unless a test says otherwise.
    void setTrashRoot(std::string root) { trashRoot_ = std::move(root); }
    // How it deletes: TrashEmptier unless a test holds it half-way.
    void setTrashEmptier(Emptier emptier) { emptier_ = std::move(emptier); }

signals:
    void runningChanged();
    void readingChanged();
    void historyChanged();
    void trashBytesChanged();
    void healthChanged();
    void emptyingTrashChanged();
    void emptyingProgressChanged();
    // An Empty Trash ended: how many entries went, how many stayed, and the first failure's text.
    void trashEmptied(int removed, int failed, const QString& error);

private:
    void launchPass();
    void finishPass(uint64_t generation, MonitorReading reading, int64_t trashBytes);
    void setTrashBytes(int64_t bytes);
    void finishEmptying(const TrashEmptier::Result& result, int64_t bytes);
    void setEmptyingProgress(int64_t handled, int64_t total);
    template <class T> QVariant field(std::optional<T> MonitorReading::*member) const;

    Reader reader_;
    TrashSizer trashSizer_;
    std::unique_ptr<MonitorTimer> timer_;
    AppState appState_;
    AppState defaultAppState_;
    std::string trashRoot_;
    Emptier emptier_;
    bool emptyingTrash_ = false;
    // Raised by every Empty Trash, so a late progress report of an earlier one is dropped.
    uint64_t emptying_ = 0;
    qint64 trashEntriesHandled_ = 0;
    qint64 trashEntriesTotal_ = 0;
    // Tens of thousands of entries a minute reach the panel a few times a second.
    std::shared_ptr<ProgressThrottle> emptyingThrottle_;

    bool running_ = false;
    // Raised by every start and stop, so a pass of an earlier run is dropped when it comes back.
    uint64_t generation_ = 0;
    std::optional<MonitorReading> previous_;

    std::optional<MonitorReading> reading_;
    QList<double> history_;
    qint64 trashBytes_ = 0;
    HealthResult health_{"unknown", 0, {}};

    std::stop_source stopWork_;
    QThreadPool worker_; // one thread: passes never overlap
};

} // namespace kestrova::app
