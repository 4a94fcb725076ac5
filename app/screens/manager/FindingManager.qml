import QtQuick
import Kestrova.State
import Kestrova.Design

// The finding manager: not built yet; the window already shows it in its place.
Item {
    id: root
    property AppStore store
    // The raw value of the module whose results it reviews (store.selection's form).
    property string module

    Text {
        anchors.centerIn: parent
        text: "Finding manager"
        color: Tokens.color.onTintMuted
        font: Tokens.typo.title2
    }
}
