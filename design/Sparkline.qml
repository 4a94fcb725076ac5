import QtQuick
import QtQuick.Shapes
import Kestrova.Design

// The last 60 samples of a value between 0 (bottom) and 1 (top) as a thin line, oldest at the left.
Item {
    id: sparkline

    property var samples: []
    property color tone: Tokens.color.accent
    readonly property var points: Geometry.sparklinePoints(samples, width, height)

    implicitHeight: 18
    height: 18
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        visible: sparkline.points.length >= 2
        ShapePath {
            strokeColor: sparkline.tone
            strokeWidth: 1.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathPolyline {
                path: sparkline.points
            }
        }
    }
}
