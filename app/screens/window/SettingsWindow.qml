import QtQuick
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The settings window: opened from the File menu, never by itself.
Window {
    id: settings

    property AppStore store

    title: "Settings"
    // As large as its fixed 560 x 420 content, and no larger or smaller.
    width: content.width
    height: content.height
    minimumWidth: content.width
    maximumWidth: content.width
    minimumHeight: content.height
    maximumHeight: content.height
    color: Tokens.color.bg

    // The view stays shown while the window is closed, so it can't tell a reopening: the
    // helper's status is read again here (an administrator may have changed it meanwhile).
    function showSettings() {
        if (store)
            store.refreshPermissionsNow()
        show()
        raise()
        requestActivate()
    }

    // Ctrl+W, the platform's Close, and Escape close it as they close other windows of its kind.
    Shortcut {
        sequences: [StandardKey.Close, StandardKey.Cancel]
        onActivated: settings.close()
    }

    SettingsView {
        id: content
        anchors.centerIn: parent
        store: settings.store
    }
}
