import QtQuick
import Kestrova.Design

// One platform symbol drawn from the icon font. A name the table lacks shows the fallback glyph.
Text {
    id: symbol

    property string name
    property real size: Tokens.typo.body.pixelSize

    text: Symbols.glyph(name)
    font.family: Symbols.family
    font.pixelSize: Math.max(1, Math.round(size))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
