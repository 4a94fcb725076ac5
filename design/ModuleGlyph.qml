import QtQuick
import Kestrova.Design

// The square frosted badge with a module's symbol. Decorative: hidden from accessibility.
Item {
    id: glyph

    property string module: "omnisweep"
    property real size: 56

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: glyph.size * 0.28
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Tokens.color.glass
            }
            GradientStop {
                position: 1
                color: Tokens.scaled(Tokens.color.glass, 0.4)
            }
        }
        border.width: 1
        border.color: Tokens.color.glassBorder
    }
    Symbol {
        anchors.centerIn: parent
        name: Modules.symbol(glyph.module)
        size: glyph.size * 0.46
        color: Tokens.color.onTint
    }
}
