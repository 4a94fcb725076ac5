import QtQuick
import Kestrova.Design
import Kestrova.Screens

// A progress bar without a value: a short capsule running along a faint track.
Item {
    id: bar

    implicitHeight: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "in progress"

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Tokens.color.glass
    }
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            id: runner
            width: bar.width * 0.3
            height: bar.height
            radius: height / 2
            color: Tokens.color.onTint
            XAnimator on x {
                from: -runner.width
                to: bar.width
                duration: 1400
                loops: Animation.Infinite
                running: bar.visible
            }
        }
    }
}
