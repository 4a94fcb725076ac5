import QtQuick
import Kestrova.Design

// A thin progress bar on the tinted background: `value` of `total`.
Item {
    id: bar

    property real value: 0
    property real total: 1
    property color tint: Tokens.color.onTint

    implicitHeight: 6
    implicitWidth: 200
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Tokens.scaled(bar.tint, 0.25)
    }
    Rectangle {
        height: parent.height
        radius: height / 2
        width: parent.width * Math.max(0, Math.min(1, bar.value / Math.max(bar.total, 1e-9)))
        color: bar.tint
    }
}
