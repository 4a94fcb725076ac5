// The user's preferences the screens read and write, as notifying properties over the store's
// UserDefaults: whether the tray monitor is shown, whether removals go to the Trash, and the
// favourite tools. Reads answer at once; writes are saved on a worker by the UserDefaults.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class UserDefaults;

class DefaultsStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The preferences belong to the application state: store.defaults.")
    // "menu.enabled": absent or not a Boolean reads true.
    Q_PROPERTY(bool menuEnabled READ menuEnabled WRITE setMenuEnabled NOTIFY menuEnabledChanged)
    // "cleanup.policy.trash": absent or not a Boolean reads true (removals go to the Trash).
    Q_PROPERTY(bool cleanupPolicyTrash READ cleanupPolicyTrash WRITE setCleanupPolicyTrash NOTIFY
                   cleanupPolicyTrashChanged)
    // "tools.favorites": the favourite tools' ids joined by commas; absent reads empty.
    Q_PROPERTY(
        QString toolsFavorites READ toolsFavorites WRITE setToolsFavorites NOTIFY toolsFavoritesChanged)
    // What went wrong with the settings file, empty when all is well.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit DefaultsStore(UserDefaults& defaults, QObject* parent = nullptr);

    bool menuEnabled() const;
    void setMenuEnabled(bool enabled);
    bool cleanupPolicyTrash() const;
    void setCleanupPolicyTrash(bool trash);
    QString toolsFavorites() const;
    void setToolsFavorites(const QString& favorites);
    QString problem() const;
    // A change held for this session only, as UserDefaults tells it.
    bool unsaved() const;
    bool waitsForRoom() const;

signals:
    void menuEnabledChanged();
    void cleanupPolicyTrashChanged();
    void toolsFavoritesChanged();
    void problemChanged();
    // unsaved() or waitsForRoom() may have changed.
    void unsavedChanged();

private:
    UserDefaults& defaults_;
};

} // namespace kestrova::app
