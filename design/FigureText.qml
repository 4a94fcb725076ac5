import QtQuick
import Kestrova.Design

// One line of text whose digits all take the width of the widest digit, so counts and sizes do
// not jump as they change (Qt 6.4 cannot switch a font to its tabular figures).
Row {
    id: figures

    property string text
    property font font: Tokens.typo.body
    property color color: Tokens.color.text

    readonly property real digitWidth: Geometry.digitWidth(font)

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Repeater {
        model: figures.text.match(/[0-9]|[^0-9]+/g) || []
        Text {
            required property string modelData
            readonly property bool digit: /^[0-9]$/.test(modelData)
            text: modelData
            font: figures.font
            color: figures.color
            width: digit ? figures.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }
}
