/*
 * Offers update checks and reports the outcome as one line of text. A request, from QML or the
 * hourly timer, ends in checkForUpdates(), which sets checking_ and spawns checkTask(); the check
 * itself runs on a worker, and finish() records a success, clears checking_ and emits the signals.
 * The automatic switch and the last check live in UserDefaults, whose changed signal is passed on
 * from here. controller_ gates it all: without it no check starts.
 */
#include "state/UpdaterStore.h"

#include "cleanup/Format.h"
#include "platform/Clock.h"
#include "state/MainTask.h"
#include "state/UserDefaults.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace kestrova::app {
// Takes everything by value because the coroutine can outlive the call that spawned it. The
// worker's lambda copies only the strings and options, not the store, which may be gone when the
// await returns.
Task UpdaterStore::checkTask(QPointer<UpdaterStore> store, std::string feed, std::string key,
                             std::string version, UpdateCheck::Options options) {
    auto job = onWorker(
        {}, [=](std::stop_token stop) { return UpdateCheck::check(stop, feed, key, version, options); });
    auto outcome = co_await job;
    if (!store)
        co_return;
    QString message;
    bool succeeded = false;
    try {
        // A failed check throws here, which leaves succeeded false and makes the error's text the
        // message.
        auto result = outcome.get();
        succeeded = true;
        message =
            !result.newer ? QString(UpdaterStore::latestText)
            : result.download.empty()
                ? QString("Version %1 is available. Install it with your package manager.")
                      .arg(QString::fromStdString(result.version))
                : QString("Version %1 is available from %2")
                      .arg(QString::fromStdString(result.version), QString::fromStdString(result.download));
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    store->finish(message, succeeded);
}

// controller_ is worked out from config_, not from the moved-from parameter, so config_ must stay
// declared before it.
UpdaterStore::UpdaterStore(UpdateCheck::Config config, bool screenshotRun, UserDefaults& defaults,
                           std::string version, UpdateCheck::Options options, QObject* parent)
    : QObject(parent), config_(std::move(config)),
      controller_(config_.feedURL && config_.publicKey && !screenshotRun), defaults_(defaults),
      version_(std::move(version)), options_(std::move(options)) {
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key.toStdString() == automaticKey)
            emit automaticChecksChanged();
        else if (key.toStdString() == lastCheckKey)
            emit lastCheckChanged();
    });
}

UpdaterStore& UpdaterStore::shared() {
    static UpdaterStore* store = [] {
        auto* made =
            new UpdaterStore(UpdateCheck::fromBundle(), qEnvironmentVariableIsSet("KESTROVA_SCREENSHOTS"),
                             UserDefaults::standard(), KESTROVA_VERSION, UpdateCheck::Options{});
        made->startAutomaticChecks();
        return made;
    }();
    return *store;
}

UpdaterStore* UpdaterStore::create(QQmlEngine*, QJSEngine*) {
    auto* store = &shared();
    // Without this the QML engine would own the singleton and delete the store that shared() still
    // hands out.
    QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
    return store;
}

QString UpdaterStore::statusText() const {
    if (controller_)
        return "Updates come from " + QString::fromStdString(*config_.feedURL);
    if (config_.feedURL && !config_.publicKey)
        return noKeyText;
    return noFeedText;
}

// Without a controller a stored "on" reads as off but is not erased.
bool UpdaterStore::automaticChecks() const {
    return controller_ && defaults_.flag(automaticKey, false);
}

void UpdaterStore::setAutomaticChecks(bool on) {
    if (controller_)
        defaults_.set(automaticKey, on);
}

std::optional<std::string> UpdaterStore::lastCheck() const {
    return defaults_.string(lastCheckKey);
}

QString UpdaterStore::lastCheckText() const {
    auto last = lastCheck();
    if (!controller_ || !last)
        return "never";
    return QString::fromStdString(Format::relative(*last));
}

void UpdaterStore::checkForUpdates() {
    if (!controller_ || checking_)
        return;
    checking_ = true;
    emit checkingChanged();
    spawn(checkTask(QPointer<UpdaterStore>(this), *config_.feedURL, *config_.publicKey, version_, options_));
}

bool UpdaterStore::checkIfDue(Date now) {
    if (!controller_ || checking_ || !automaticChecks())
        return false;
    auto last = Clock::date(lastCheck());
    // After a success at 09:05, a look at 09:00 the next day finds 23 h 55 min and waits; the one
    // at 10:00 starts a check.
    if (last && now - *last < automaticInterval)
        return false;
    checkForUpdates();
    return true;
}

void UpdaterStore::startAutomaticChecks() {
    checkIfDue(std::chrono::system_clock::now());
    // A second call may still check, but must not connect the timer again, or each timeout would
    // look twice.
    if (automaticTimer_.isActive())
        return;
    // A program left running for days still checks once a day; the hourly look also catches a
    // check that failed, or a day that passed while the computer slept.
    automaticTimer_.setInterval(std::chrono::hours(1));
    connect(&automaticTimer_, &QTimer::timeout, this,
            [this] { checkIfDue(std::chrono::system_clock::now()); });
    automaticTimer_.start();
}

void UpdaterStore::finish(const QString& message, bool succeeded) {
    // A failed check leaves the last check as it was.
    if (succeeded)
        defaults_.set(lastCheckKey, Clock::now());
    // Both members are set before the signals below, so a slot on any of those sees the check as
    // ended and can start another.
    checking_ = false;
    checkMessage_ = message;
    emit checkingChanged();
    emit checkMessageChanged();
    emit checkFinished();
}

} // namespace kestrova::app
