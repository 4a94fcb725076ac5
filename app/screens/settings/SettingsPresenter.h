// What the settings window's General and Scanning tabs show and do: the two preferences stored in
// the user defaults, the helper and definitions rows worked out from the application state, and
// the switches of the categories a scan may skip.
#pragma once

#include "helperclient/HelperClient.h"
#include "platform/Clock.h"
#include "protection/DefinitionsService.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrova::app {

class SettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool menuEnabled READ menuEnabled WRITE setMenuEnabled NOTIFY defaultsChanged)
    Q_PROPERTY(bool trashFirst READ trashFirst WRITE setTrashFirst NOTIFY defaultsChanged)
    // Said while a change of the preferences holds for this session only; empty when they are saved.
    Q_PROPERTY(QString unsavedNotice READ unsavedNotice NOTIFY defaultsChanged)
    Q_PROPERTY(QString helperText READ helperText NOTIFY stateChanged)
    Q_PROPERTY(QString helperButton READ helperButton NOTIFY stateChanged)
    Q_PROPERTY(QString helperHint READ helperHint NOTIFY stateChanged)
    Q_PROPERTY(QString helperCommand READ helperCommand NOTIFY stateChanged)
    Q_PROPERTY(QString definitionsText READ definitionsText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList scanningTree READ scanningTree CONSTANT)

public:
    using QObject::QObject;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);

    bool menuEnabled() const;
    void setMenuEnabled(bool on);
    bool trashFirst() const;
    void setTrashFirst(bool on);
    QString unsavedNotice() const;

    QString helperText() const;
    QString helperButton() const;
    QString helperHint() const;
    QString helperCommand() const;
    QString definitionsText() const;
    // Sections of modules, each {title, categories: [{key, title}]}, in the tab's order.
    static QVariantList scanningTree();

    // Whether this build made the helper (a build may leave it out); where it did, a helper whose
    // units are nowhere is only not installed.
    static constexpr bool helperBuilt = KESTROVA_HELPER_BUILT;
    // The status row of the helper and the one button beside it. `listening`: whether its socket
    // is open; an enabled helper whose socket is not is to be started. `built`: helperBuilt.
    static QString helperText(HelperClient::Status status, bool listening = true, bool built = helperBuilt);
    static QString helperButton(HelperClient::Status status, bool listening = true);
    // Where one step is missing: the commands that do what the button does, for a root shell.
    static QString helperHint(HelperClient::Status status, bool listening = true);
    // The command the hint holds, for the view to set apart in a fixed face; empty without a hint.
    static QString helperCommand(HelperClient::Status status, bool listening = true);
    // Said of a change the settings file did not take: `forRoom` when the disk refused it for want
    // of room (it is written once there is some), else `problem` says why.
    static QString unsavedNotice(bool unsaved, bool forRoom, const QString& problem);
    static constexpr const char* heldForRoomText =
        "The disk is full, so this change holds for this session only.\nIt is saved once there is room.";
    static constexpr const char* heldText = "This change holds for this session only. ";
    // "<count> signatures · <when>", "—" without a status.
    static QString definitionsText(const std::optional<DefinitionsService::Status>& status, Date now);

    // The helper row's button: install (unmasking a masked unit first), start or remove, by the
    // status shown.
    Q_INVOKABLE void helperAction();
    // A switch of the Scanning tab: on means the category is scanned.
    Q_INVOKABLE bool isScanned(const QString& category) const;
    Q_INVOKABLE void setScanned(const QString& category, bool on);

signals:
    void storeChanged();
    void defaultsChanged();
    void stateChanged();

private:
    QPointer<AppStore> store_;
};

} // namespace kestrova::app
