import QtQuick
import Kestrova.Design

// One line of the category or group column: a dot when it holds ticked items, the label and an
// optional count; the column's choice has the highlight. The dot stands in the leading margin, so
// labels keep one edge whether rows hold ticks or not. A row that isn't live shows muted texts
// (never faded by opacity, which would drop small text below 4.5:1). The whole row, margins
// included, takes clicks.
Item {
    id: row

    property string label
    property var count: null
    property bool selected: false
    property bool hasSelection: false
    property bool live: true
    readonly property bool hasCount: count !== null && count !== undefined
    // The caller's click handler.
    signal clicked

    implicitWidth: 240
    implicitHeight: 36
    height: 36
    Accessible.role: Accessible.ListItem
    Accessible.name: label + (hasCount ? ", " + count : "")
    Accessible.selectable: true
    Accessible.selected: selected

    Rectangle {
        id: highlight
        objectName: "highlight"
        x: 8
        width: row.width - 16
        height: 36
        radius: 8
        color: row.selected ? Tokens.color.surfaceSelected : "transparent"

        Rectangle {
            id: dot
            objectName: "selectionDot"
            visible: row.hasSelection
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: Tokens.color.accent
        }
        Text {
            id: labelText
            objectName: "label"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, (countText.visible ? countText.x - 8 : highlight.width - 12) - x)
            text: row.label
            textFormat: Text.PlainText
            font: Tokens.typo.body
            color: row.live ? Tokens.color.text : Tokens.color.textMuted
            elide: Text.ElideRight
        }
        FigureText {
            id: countText
            visible: row.hasCount
            x: highlight.width - 12 - width
            anchors.verticalCenter: parent.verticalCenter
            text: row.hasCount ? row.count : ""
            font: Tokens.typo.footnote
            color: Tokens.color.textFaint
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
