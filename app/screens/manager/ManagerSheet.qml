import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A modal card over the manager, centred, dimming what is behind it; Escape or a click outside
// dismisses it.
Popup {
    id: sheet

    property real cardWidth: 420
    // Named apart from what a sheet shows: a sheet's own "content" property would hide it, and its
    // children would never reach the card.
    default property alias cardContent: body.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    width: cardWidth
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    background: Rectangle {
        radius: 12
        color: Tokens.color.bg
        border.color: Tokens.color.border
    }
    contentItem: Column {
        id: body
        spacing: 12
    }
}
