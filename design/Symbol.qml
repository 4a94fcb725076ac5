import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrova.Design

// One platform symbol, drawn `size` points tall from the icon font, or from a drawing of our own
// where the font has no glyph of that meaning. A name the table lacks shows the fallback glyph.
Text {
    id: symbol

    property string name
    property real size: Tokens.typo.body.pixelSize
    readonly property string drawing: Symbols.drawing(name)

    // A drawn symbol keeps a transparent glyph of the font, so its box measures as a glyph's would.
    text: drawing.length > 0 ? "<font color=\"#00000000\">&#xe835;</font>" : Symbols.glyph(name)
    textFormat: drawing.length > 0 ? Text.RichText : Text.PlainText
    font.family: Symbols.family
    font.pixelSize: Symbols.fontSize(size)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true

    // A drawing takes the glyph's place, in the same box and colour. Most symbols are glyphs: the
    // picture is made only for a drawn one, which matters in lists of many rows.
    Loader {
        anchors.centerIn: parent
        active: symbol.drawing.length > 0
        sourceComponent: Image {
            width: Math.round(symbol.size)
            height: width
            source: symbol.drawing
            sourceSize: Qt.size(width * 2, height * 2)
            smooth: true
            layer.enabled: true
            layer.effect: ColorOverlay {
                color: symbol.color
            }
        }
    }
}
