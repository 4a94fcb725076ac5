// The program's icon in the desktop's system tray, standing in for a menu-bar extra. It appears
// only where a tray host exists; without one it stays absent and the program works the same.
// A click asks for the monitor popover.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSystemTrayIcon;

namespace kestrova::app {

class TrayHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether the icon is wanted; it shows when it is wanted and a tray host exists.
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    explicit TrayHost(QObject* parent = nullptr);
    ~TrayHost() override;

    bool wanted() const { return wanted_; }
    void setWanted(bool wanted);
    bool shown() const;
    QString title() const { return title_; }
    void setTitle(const QString& title);
    // A tray host exists and the program runs with the widgets it needs.
    static bool available();

signals:
    void wantedChanged();
    void shownChanged();
    void titleChanged();
    // The icon was clicked: the popover should open at `x`, `y` (global; 0, 0 when unknown).
    void activated(int x, int y);

private:
    void update();

    bool wanted_ = false;
    QString title_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace kestrova::app
