#include "TrayHost.h"

#include "design/SymbolTable.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kestrova::app {
namespace {

// The icon until the program's own one comes: the "sparkles" symbol drawn from the icon font.
QIcon placeholderIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(QString::fromUtf8(design::SymbolTable::fontFamily.data(),
                                 static_cast<qsizetype>(design::SymbolTable::fontFamily.size())));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(QColor(0x7a, 0x5a, 0xf8));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, design::SymbolTable::glyph("sparkles"));
    return QIcon(pixmap);
}

} // namespace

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
            icon_ = std::make_unique<QSystemTrayIcon>(placeholderIcon());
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
