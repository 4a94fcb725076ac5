// The program's live monitor: while its loop runs it takes a reading every five seconds, keeps the
// last sixty processor loads, measures the Trash and recomputes the health score. Lives on the main
// thread; the reading and the Trash walk run on a worker and come back by queued call.
#pragma once

#include "monitors/HealthScorer.h"
#include "monitors/MonitorReading.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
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

public:
    // The two facts of the application state that the health score reads on every pass.
    struct AppFacts {
        bool fdaGranted = true;
        std::optional<Date> lastOmnisweepAt;
    };
    using AppState = std::function<AppFacts()>;
    using Reader = std::function<MonitorReading(const MonitorReading* previous)>;
    // Bytes in the Trash; 0 when it cannot be measured. Ends early when `stop` is requested.
    using TrashSizer = std::function<int64_t(std::stop_token stop)>;

    static constexpr std::chrono::milliseconds interval{5000};
    static constexpr qsizetype historyLength = 60;

    // The program's store: real readings, the user's Trash, a precise timer.
    explicit MonitorStore(QObject* parent = nullptr);
    MonitorStore(Reader reader, TrashSizer trashSizer, std::unique_ptr<MonitorTimer> timer,
                 QObject* parent = nullptr);
    ~MonitorStore() override;

    // Starts the loop with a first pass at once; running already: nothing. A restarted loop begins
    // without a previous reading, so its first load is recorded as 0.
    void start(AppState appState);
    // Ends the loop; a pass still running is dropped. Stopped already: nothing.
    void stop();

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

signals:
    void runningChanged();
    void readingChanged();
    void historyChanged();
    void trashBytesChanged();
    void healthChanged();

private:
    void launchPass();
    void finishPass(uint64_t generation, MonitorReading reading, int64_t trashBytes);

    Reader reader_;
    TrashSizer trashSizer_;
    std::unique_ptr<MonitorTimer> timer_;
    AppState appState_;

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
