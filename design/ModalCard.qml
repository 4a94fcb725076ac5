import QtQuick
import QtQuick.Controls
import Kestrova.Design

// The one look of every dialog and sheet: a card centred over the window that dims everything
// behind it, so no text of the page shows beside it. Escape dismisses it; `dismissOnClickOutside`
// lets a click beside it do the same.
Popup {
    id: card

    property real cardWidth: 420
    property bool dismissOnClickOutside: true
    // Named apart from what a card shows: a "content" property would hide the Popup's own, and the
    // children would never reach the card.
    default property alias cardContent: body.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    padding: 24
    width: cardWidth
    closePolicy: dismissOnClickOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape

    Overlay.modal: DialogBackdrop {}
    background: Rectangle {
        radius: Tokens.radius.lg
        color: Tokens.color.bg
        border.width: 1
        border.color: Tokens.color.border
    }
    contentItem: Column {
        id: body
        spacing: 16
    }
}
