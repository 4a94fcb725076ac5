// The program's icon in the desktop's system tray, standing in for a menu-bar extra. It appears
// only where a tray host exists; without one it stays absent and the program works the same.
// A click asks for the monitor popover; its context menu opens the window or quits. While the icon
// shows, the program outlives its window.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kestrova::app {

class TrayHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether the icon is wanted; it shows when it is wanted and a tray host exists.
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // The texts of the icon's context menu, in order.
    Q_PROPERTY(QStringList menuItems READ menuItems NOTIFY titleChanged)

public:
    explicit TrayHost(QObject* parent = nullptr);
    ~TrayHost() override;

    bool wanted() const { return wanted_; }
    void setWanted(bool wanted);
    bool shown() const;
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QStringList menuItems() const;
    // A tray host exists and the program runs with the widgets it needs.
    static bool available();
    // Tests stand in for a desktop's tray: every TrayHost then behaves as if the host existed,
    // without drawing an icon.
    static void assumeHostForTests(bool present);

    // The context menu's item at `index` was chosen.
    Q_INVOKABLE void choose(int index);

signals:
    void wantedChanged();
    void shownChanged();
    void titleChanged();
    // The icon was clicked: the popover should open beside `iconArea` (global; empty when the
    // desktop does not say where the icon is).
    void activated(const QRect& iconArea);
    void openRequested();
    void quitRequested();

private:
    void update();

    bool wanted_ = false;
    QString title_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool fakeShown_ = false;
};

} // namespace kestrova::app
