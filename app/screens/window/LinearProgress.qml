import QtQuick
import Kestrova.Design

// A thin progress bar on the tinted background: `value` of `total`, or, when indeterminate, a
// segment sweeping across.
Item {
    id: bar

    property real value: 0
    property real total: 1
    property bool indeterminate: false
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
        visible: !bar.indeterminate
        height: parent.height
        radius: height / 2
        width: parent.width * Math.max(0, Math.min(1, bar.value / Math.max(bar.total, 1e-9)))
        color: bar.tint
    }
    Item {
        anchors.fill: parent
        clip: true
        visible: bar.indeterminate
        Rectangle {
            id: sweep
            height: parent.height
            width: parent.width * 0.3
            radius: height / 2
            color: bar.tint
            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                loops: Animation.Infinite
                from: -sweep.width
                to: bar.width
                duration: 1400
                easing.type: Easing.InOutQuad
            }
        }
    }
}
