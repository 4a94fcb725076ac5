import QtQuick
import QtQuick.Shapes
import Kestrova.Design

// The small busy indicator: an open ring turning once a second.
Item {
    id: spinner

    property color color: Tokens.color.text
    property real diameter: 14

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Animation
    Accessible.name: "in progress"

    Shape {
        anchors.fill: parent
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: Math.max(1.5, spinner.diameter / 8)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.diameter / 2
                centerY: spinner.diameter / 2
                radiusX: spinner.diameter / 2 - 1
                radiusY: spinner.diameter / 2 - 1
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
