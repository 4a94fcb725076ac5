#include "TrayHost.h"

#include "platform/DesktopIdentity.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace kestrova::app {
TrayHost::TrayHost(QObject* parent) : QObject(parent) {}

TrayHost::~TrayHost() = default;

bool TrayHost::available() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayHost::shown() const {
    return icon_ && icon_->isVisible();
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
    emit titleChanged();
}

void TrayHost::update() {
    const bool before = shown();
    if (wanted_ && available()) {
        if (!icon_) {
            icon_ = std::make_unique<QSystemTrayIcon>(applicationIcon());
            icon_->setToolTip(title_);
            connect(icon_.get(), &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason) {
                        const auto area = icon_->geometry();
                        emit activated(area.center().x(), area.bottom());
                    });
        }
        icon_->show();
    } else if (icon_) {
        icon_->hide();
    }
    if (before != shown())
        emit shownChanged();
}

} // namespace kestrova::app
