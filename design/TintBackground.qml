import QtQuick
import QtQuick.Shapes
import Kestrova.Design

// The window's backdrop: a diagonal gradient from the module's tint lightened with white to the
// tint darkened with black. It takes all the space it is given.
Item {
    id: background

    property string module: "omnisweep"
    readonly property var stops: Modules.gradientStops(module)

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: background.width
                y2: background.height
                GradientStop {
                    position: 0
                    color: background.stops[0]
                }
                GradientStop {
                    position: 0.5
                    color: background.stops[1]
                }
                GradientStop {
                    position: 1
                    color: background.stops[2]
                }
            }
            startX: 0
            startY: 0
            PathLine {
                x: background.width
                y: 0
            }
            PathLine {
                x: background.width
                y: background.height
            }
            PathLine {
                x: 0
                y: background.height
            }
            PathLine {
                x: 0
                y: 0
            }
        }
    }
}
