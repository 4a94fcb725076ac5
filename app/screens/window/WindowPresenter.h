// The main window's presenter: the sidebar's badges, the tray monitor's presence, the "Modules"
// menu and the Back command. Main thread only.
#pragma once

#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrova::app {

class WindowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QStringList badges READ badges NOTIFY badgesChanged)
    Q_PROPERTY(bool menuInserted READ menuInserted NOTIFY menuInsertedChanged)
    // [{ module, title, shortcut }] in sidebar order.
    Q_PROPERTY(QVariantList modulesMenu READ modulesMenu CONSTANT)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY backChanged)

public:
    explicit WindowPresenter(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QStringList badges() const { return badges_; }
    bool menuInserted() const { return menuInserted_; }
    QVariantList modulesMenu() const;
    bool canGoBack() const;

    // The module at a 1-based menu position becomes the selection.
    Q_INVOKABLE void selectPosition(int position);
    // Leaves the finding manager for the results it came from.
    Q_INVOKABLE void goBack();
    // The tray monitor was taken out by the desktop: hidden until the next change of the defaults.
    Q_INVOKABLE void trayRemoved();

signals:
    void storeChanged();
    void badgesChanged();
    void menuInsertedChanged();
    void backChanged();

private:
    void watchRuns();
    void refreshBadges();
    void refreshMenu();

    QPointer<AppStore> store_;
    std::vector<QMetaObject::Connection> storeConnections_;
    std::vector<QMetaObject::Connection> runConnections_;
    QStringList badges_;
    bool menuInserted_ = false;
};

} // namespace kestrova::app
