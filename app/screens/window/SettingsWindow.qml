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
    width: 640
    height: 480
    minimumWidth: 560
    minimumHeight: 400
    color: Tokens.color.bg

    function showSettings() {
        show()
        raise()
        requestActivate()
    }

    SettingsView {
        anchors.fill: parent
        store: settings.store
    }
}
