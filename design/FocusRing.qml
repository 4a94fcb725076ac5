import QtQuick
import Kestrova.Design

// The ring around the control that Tab has reached: drawn just outside the control's edge, in the
// accent colour (the on-tint text colour on a tinted surface), and only while it has the keyboard
// focus, which a click never gives. Placed as a child of the control it marks.
Rectangle {
    id: ring

    // The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 8
    property bool onTint: false
    readonly property real gap: 3

    objectName: "focusRing"
    visible: parent !== null && parent.activeFocus
    anchors.fill: parent
    anchors.margins: -gap
    radius: controlRadius + gap
    color: "transparent"
    border.width: 2
    border.color: onTint ? Tokens.color.onTint : Tokens.color.accent
}
