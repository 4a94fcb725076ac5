import QtQuick
import Kestrova.Design

// The children of one disk-map folder as packed circles. The caller owns the hovered id and
// navigation: hoverAction(id or null) on every pointer move, openAction(bubble) for a folder
// clicked once, upAction() on a double click; formatBytes(bytes) makes the size labels.
Item {
    id: map

    property var bubbles: []
    property var hovered: null
    property var formatBytes: null
    property var hoverAction: null
    property var openAction: null
    property var upAction: null
    readonly property alias canvas: canvas

    Accessible.role: Accessible.Graphic
    Accessible.name: "Storage map with " + bubbles.length + " items"

    BubbleCanvas {
        id: canvas
        anchors.fill: parent
        bubbles: map.bubbles
        hovered: map.hovered
        formatBytes: map.formatBytes
        hoverAction: map.hoverAction
        openAction: map.openAction
        upAction: map.upAction
        Accessible.ignored: true
    }
}
