import QtQuick
import Kestrova.Design

// A thin progress bar on the tinted background: `value` of `total`, or, `indeterminate`, a segment
// sliding across while the work has no measure to show.
Item {
    id: bar

    property real value: 0
    property real total: 1
    property color tint: Tokens.color.onTint
    property bool indeterminate: false

    implicitHeight: 6
    implicitWidth: 200
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Tokens.scaled(bar.tint, 0.25)
    }
    Rectangle {
        visible: !bar.indeterminate
        height: parent.height
        radius: height / 2
        width: parent.width * Math.max(0, Math.min(1, bar.value / Math.max(bar.total, 1e-9)))
        color: bar.tint
    }
    Item {
        visible: bar.indeterminate
        anchors.fill: parent
        clip: true
        Rectangle {
            id: segment
            height: parent.height
            width: parent.width / 4
            radius: height / 2
            color: bar.tint
            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                from: -segment.width
                to: bar.width
                duration: 1400
                loops: Animation.Infinite
            }
        }
    }
}
