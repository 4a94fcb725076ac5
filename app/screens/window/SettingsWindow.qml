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

    function showSettings() {
        show()
        raise()
        requestActivate()
    }

    // The keys that close any window of its kind; Ctrl+W is the platform's Close.
    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: settings.close()
    }

    SettingsView {
        id: content
        anchors.centerIn: parent
        store: settings.store
    }
}
