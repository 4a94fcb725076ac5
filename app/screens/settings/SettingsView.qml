import QtQuick
import Kestrova.State
import Kestrova.Design

// The settings window's content: not built yet; the window already shows it in its place.
Item {
    id: root
    property AppStore store

    Text {
        anchors.centerIn: parent
        text: "Settings"
        color: Tokens.color.onTintMuted
        font: Tokens.typo.title2
    }
}
