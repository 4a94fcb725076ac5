/*
 * Hands a path to the file manager without waiting for it: show() sends the request and returns,
 * and a watcher opens the containing folder later if the reply is an error.
 */
#include "OrbiscopeReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kestrova::app::OrbiscopeReveal {
namespace {

void openFolderOf(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

void show(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not plain paths, followed by a startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Not awaited on the main thread: the answer only decides whether the fallback runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* done) {
        if (done->isError())
            openFolderOf(path);
        // The watcher has no parent, so it has to free itself; deleteLater because its own signal
        // is still being delivered.
        done->deleteLater();
    });
}

} // namespace kestrova::app::OrbiscopeReveal
