/*
 * Asks the session bus's file manager to select an item, and opens the item's parent folder when
 * the request cannot be sent or comes back as an error. The short showItem supplies the desktop's
 * own folder opener and passes on to the long one, which builds one fallback for both failure
 * paths. The reply arrives later through the event loop, so the fallback owns copies of all it
 * uses.
 */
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
    // cleanPath drops a trailing slash first: "/a/b/" gives "/a", where QFileInfo alone would give
    // "/a/b".
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(path)).absolutePath());
}

QString unavailableText(const QString& shownPath) {
    return QStringLiteral("No file manager is available to show ") + shownPath;
}

void showItem(const QString& path, const QString& shownPath, Unavailable unavailable) {
    showItem(
        path, shownPath, [](const QUrl& folder) { return QDesktopServices::openUrl(folder); },
        std::move(unavailable));
}

void showItem(const QString& path, const QString& shownPath, FolderOpener openFolder,
              Unavailable unavailable) {
    const QUrl folder = parentFolder(path);
    // Nothing answered: the user is told rather than left clicking a button that does nothing.
    auto fallBack = [folder, shownPath, openFolder = std::move(openFolder),
                     unavailable = std::move(unavailable)] {
        if (!openFolder(folder) && unavailable)
            unavailable(unavailableText(shownPath));
    };
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QDir::cleanPath(path)).toString()} << QString();
    // Silence counts as failure too: after 3000 ms the pending call finishes with an error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack](QDBusPendingCallWatcher* finished) {
                         QDBusPendingReply<> reply = *finished;
                         if (reply.isError())
                             fallBack();
                         // Deferred, because this runs inside the watcher's own signal.
                         finished->deleteLater();
                     });
}

} // namespace kestrova::app::Reveal
