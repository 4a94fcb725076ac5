/*
 * Keeps a tray icon in step with whether one is wanted, and ties the application's
 * quit-on-last-window-closed setting to the icon being visible. A change of the wish leads to
 * update(), which builds the icon and its menu at first need and later only shows or hides them.
 * Clicks and menu choices leave as signals, so the receiver decides what they do.
 */
#include "TrayHost.h"

#include "platform/DesktopIdentity.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kestrova::app {
namespace {
bool assumedHost = false;
} // namespace

TrayHost::TrayHost(QObject* parent) : QObject(parent) {
    // The program may take a few seconds more to store what its runs did; its icon goes at once.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (icon_)
                icon_->hide();
        });
}

TrayHost::~TrayHost() {
    // The setting belongs to the application and outlives this object: left false, closing the
    // last window would keep the program running without an icon.
    if (icon_ && icon_->isVisible())
        QGuiApplication::setQuitOnLastWindowClosed(true);
}

bool TrayHost::available() {
    if (assumedHost)
        return true;
    // QSystemTrayIcon and QMenu need a QApplication; under a plain QGuiApplication the cast gives
    // null and the answer is false.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayHost::assumeHostForTests(bool present) {
    // Hosts that already exist keep their shown state until their next update().
    assumedHost = present;
}

bool TrayHost::shown() const {
    return fakeShown_ || (icon_ && icon_->isVisible());
}

QStringList TrayHost::menuItems() const {
    return {"Open " + title_, "Quit"};
}

// The index follows the order of menuItems(); other values do nothing.
void TrayHost::choose(int index) {
    if (index == 0)
        emit openRequested();
    else if (index == 1)
        emit quitRequested();
}

void TrayHost::setWanted(bool wanted) {
    if (wanted_ == wanted)
        return;
    wanted_ = wanted;
    emit wantedChanged();
    update();
}

void TrayHost::setTitle(const QString& title) {
    if (title_ == title)
        return;
    title_ = title;
    if (icon_)
        icon_->setToolTip(title_);
    // Only the first entry carries the title, and changing its text in place keeps its connection.
    if (menu_ && !menu_->actions().isEmpty())
        menu_->actions().constFirst()->setText(menuItems().constFirst());
    emit titleChanged();
}

void TrayHost::update() {
    const bool before = shown();
    if (assumedHost) {
        fakeShown_ = wanted_;
    } else if (wanted_ && available()) {
        if (!icon_) {
            icon_ = std::make_unique<QSystemTrayIcon>(applicationIcon());
            icon_->setToolTip(title_);
            connect(icon_.get(), &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        // The context menu has its own click.
                        if (reason == QSystemTrayIcon::Context)
                            return;
                        emit activated(icon_->geometry());
                    });
            menu_ = std::make_unique<QMenu>();
            const auto items = menuItems();
            for (int i = 0; i < items.size(); ++i)
                connect(menu_->addAction(items[i]), &QAction::triggered, this, [this, i] { choose(i); });
            // The icon does not own the menu; menu_ is declared before icon_, so the icon is
            // destroyed first.
            icon_->setContextMenu(menu_.get());
        }
        icon_->show();
    } else if (icon_) {
        // Also reached when the icon is still wanted but the tray host has gone.
        icon_->hide();
    }
    // While the icon holds the program, closing the window only hides it.
    if (!assumedHost && icon_)
        QGuiApplication::setQuitOnLastWindowClosed(!icon_->isVisible());
    if (before != shown())
        emit shownChanged();
}

} // namespace kestrova::app
