#include "Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kestrova::app::Reveal {

QUrl parentFolder(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(path)).absolutePath());
}

void showItem(const QString& path) {
    showItem(path, [](const QUrl& folder) { return QDesktopServices::openUrl(folder); });
}

void showItem(const QString& path, FolderOpener openFolder) {
    const QUrl folder = parentFolder(path);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QDir::cleanPath(path)).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, openFolder](QDBusPendingCallWatcher* finished) {
                         QDBusPendingReply<> reply = *finished;
                         if (reply.isError())
                             openFolder(folder);
                         finished->deleteLater();
                     });
}

} // namespace kestrova::app::Reveal
