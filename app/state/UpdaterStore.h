// The program's one connection to its update checks (see core's UpdateCheck): whether checks are
// offered at all (a feed address and a public key in the information list, and no screenshot run),
// the automatic-check switch and the last successful check kept in the user defaults, and a check
// on request whose outcome is one line of text. It never installs anything.
#pragma once

#include "platform/Clock.h"
#include "platform/UpdateCheck.h"
#include "state/MainTask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>
#include <string>

class QQmlEngine;
class QJSEngine;

namespace kestrova::app {

class UserDefaults;

class UpdaterStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasController READ hasController CONSTANT)
    Q_PROPERTY(QString feedURL READ feedURLText CONSTANT)
    Q_PROPERTY(QString statusText READ statusText CONSTANT)
    Q_PROPERTY(
        bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY lastCheckChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString checkMessage READ checkMessage NOTIFY checkMessageChanged)

public:
    static constexpr std::string_view automaticKey = "updates.automatic";
    static constexpr std::string_view lastCheckKey = "updates.lastCheck";
    static constexpr const char* noFeedText = "This build has no update feed configured.";
    static constexpr const char* noKeyText =
        "The feed is set but the public key is missing; updates stay off.";
    static constexpr const char* latestText = "You have the latest version.";
    static constexpr auto automaticInterval = std::chrono::hours(24);

    // `screenshotRun`: no checks are offered, whatever the entries say.
    UpdaterStore(UpdateCheck::Config config, bool screenshotRun, UserDefaults& defaults, std::string version,
                 UpdateCheck::Options options, QObject* parent = nullptr);

    // The one store of the program, made on first use from the information list, the environment
    // and the standard defaults; main thread only.
    static UpdaterStore& shared();
    static UpdaterStore* create(QQmlEngine*, QJSEngine*);

    bool hasController() const { return controller_; }
    const std::optional<std::string>& feedURL() const { return config_.feedURL; }
    QString feedURLText() const { return QString::fromStdString(config_.feedURL.value_or("")); }
    QString statusText() const;
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);
    // The last successful check as stored; absent when none was made.
    std::optional<std::string> lastCheck() const;
    QString lastCheckText() const;
    bool checking() const { return checking_; }
    QString checkMessage() const { return checkMessage_; }

    // Does nothing without a controller or while a check runs.
    Q_INVOKABLE void checkForUpdates();
    // Starts a check when automatic checks are on and the last successful one is a day old or
    // there is none; true when it started one.
    bool checkIfDue(Date now);
    // Checks now when due, then looks again every hour for as long as the program runs.
    void startAutomaticChecks();

signals:
    void automaticChecksChanged();
    void lastCheckChanged();
    void checkingChanged();
    void checkMessageChanged();
    // A check has ended, well or not.
    void checkFinished();

private:
    static Task checkTask(QPointer<UpdaterStore> store, std::string feed, std::string key,
                          std::string version, UpdateCheck::Options options);
    void finish(const QString& message, bool succeeded);

    UpdateCheck::Config config_;
    bool controller_ = false;
    UserDefaults& defaults_;
    std::string version_;
    UpdateCheck::Options options_;
    bool checking_ = false;
    QString checkMessage_;
    QTimer automaticTimer_;
};

} // namespace kestrova::app
