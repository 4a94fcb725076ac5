/*
 * Takes the application icon from the icon theme or the built-in copy, and registers it and the
 * desktop entry's name with QGuiApplication.
 */
#include "platform/DesktopIdentity.h"

#include <QGuiApplication>
#include <QString>

namespace kestrova::app {

QIcon applicationIcon() {
    const auto name = QString::fromLatin1(desktopEntryId);
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/%1.svg").arg(name)));
}

void applyDesktopIdentity() {
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopEntryId));
}

} // namespace kestrova::app
