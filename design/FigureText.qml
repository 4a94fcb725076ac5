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

    // The pieces (a digit, or a run of other characters) are made at once, one Text each, and
    // kept: a new figure only changes their texts. A Repeater would make them afresh for every
    // figure and, inside a row still being made in slices, make them in slices too; a figure that
    // changes meanwhile (counts tick many times a second during a run) then destroys pieces half
    // made, and their making fails.
    function layOut() {
        const parts = figures.text.match(/[0-9]|[^0-9]+/g) || []
        for (let i = figures.children.length; i < parts.length; ++i)
            piece.createObject(figures)
        // Pieces left over from a longer figure stay hidden, ready for the next one.
        const pieces = figures.children
        for (let i = 0; i < pieces.length; ++i) {
            pieces[i].part = i < parts.length ? parts[i] : ""
            pieces[i].visible = i < parts.length
        }
    }

    onTextChanged: layOut()
    Component.onCompleted: layOut()

    Component {
        id: piece
        Text {
            property string part
            readonly property bool digit: /^[0-9]$/.test(part)
            text: part
            font: figures.font
            color: figures.color
            width: digit ? figures.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }
}
