#include "state/UpdaterStore.h"

#include "cleanup/Format.h"
#include "platform/Clock.h"
#include "state/MainTask.h"
#include "state/UserDefaults.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace kestrova::app {
namespace {} // namespace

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
        auto result = outcome.get();
        succeeded = true;
        message = result.newer ? QString("Version %1 is available. Install it with your package manager.")
                                     .arg(QString::fromStdString(result.version))
                               : QString(UpdaterStore::latestText);
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    store->finish(message, succeeded);
}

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
        // Automatic checks: at most one a day, the first when the store is made.
        if (made->hasController() && made->automaticChecks()) {
            auto last = Clock::date(made->lastCheck());
            if (!last || std::chrono::system_clock::now() - *last > std::chrono::hours(24))
                made->checkForUpdates();
        }
        return made;
    }();
    return *store;
}

UpdaterStore* UpdaterStore::create(QQmlEngine*, QJSEngine*) {
    auto* store = &shared();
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

void UpdaterStore::finish(const QString& message, bool succeeded) {
    // A failed check leaves the last check as it was.
    if (succeeded)
        defaults_.set(lastCheckKey, Clock::now());
    checking_ = false;
    checkMessage_ = message;
    emit checkingChanged();
    emit checkMessageChanged();
    emit checkFinished();
}

} // namespace kestrova::app
