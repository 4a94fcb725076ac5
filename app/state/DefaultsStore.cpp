/*
 * Passes the screens' preferences straight through to UserDefaults and keeps no copy, so a getter
 * reads the current value. Setters emit nothing themselves: a write comes back through
 * UserDefaults::changed, which the constructor turns into the matching property's signal. The
 * UserDefaults is held by reference and must outlive this object.
 */
#include "state/DefaultsStore.h"

#include "design/QtText.h"
#include "state/UserDefaults.h"

namespace kestrova::app {

using qt::text;

DefaultsStore::DefaultsStore(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // Every change of a key reaches its property, whoever made it (the tray, the settings window,
    // a scripted run's volatile values).
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == text(UserDefaults::menuEnabledKey))
            emit menuEnabledChanged();
        else if (key == text(UserDefaults::cleanupPolicyTrashKey))
            emit cleanupPolicyTrashChanged();
        else if (key == text(UserDefaults::toolsFavoritesKey))
            emit toolsFavoritesChanged();
        // Sent for every key, even one with no property here, because any change may alter what
        // problem() returns.
        emit problemChanged();
    });
    connect(&defaults_, &UserDefaults::unsavedChanged, this, [this] {
        emit unsavedChanged();
        // problem() is announced along with the unsaved state, so a screen bound to either one
        // reads it again.
        emit problemChanged();
    });
}

bool DefaultsStore::menuEnabled() const {
    // The fallback of true means a fresh settings file shows the tray monitor.
    return defaults_.flag(UserDefaults::menuEnabledKey, true);
}

void DefaultsStore::setMenuEnabled(bool enabled) {
    defaults_.set(UserDefaults::menuEnabledKey, enabled);
}

bool DefaultsStore::cleanupPolicyTrash() const {
    return defaults_.flag(UserDefaults::cleanupPolicyTrashKey, true);
}

void DefaultsStore::setCleanupPolicyTrash(bool trash) {
    defaults_.set(UserDefaults::cleanupPolicyTrashKey, trash);
}

QString DefaultsStore::toolsFavorites() const {
    return QString::fromStdString(defaults_.string(UserDefaults::toolsFavoritesKey).value_or(std::string()));
}

void DefaultsStore::setToolsFavorites(const QString& favorites) {
    defaults_.set(UserDefaults::toolsFavoritesKey, favorites.toStdString());
}

QString DefaultsStore::problem() const {
    return QString::fromStdString(defaults_.problem().value_or(std::string()));
}

bool DefaultsStore::unsaved() const {
    return defaults_.unsaved();
}

bool DefaultsStore::waitsForRoom() const {
    return defaults_.waitsForRoom();
}

} // namespace kestrova::app
