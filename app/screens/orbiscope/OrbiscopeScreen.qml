import QtQuick
import Kestrova.State
import Kestrova.Design

// The disk-map screen: not built yet; the window already shows it in its place.
Item {
    id: root
    property AppStore store

    Text {
        anchors.centerIn: parent
        text: "Orbiscope"
        color: Tokens.color.onTintMuted
        font: Tokens.typo.title2
    }
}
