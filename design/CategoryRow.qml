import QtQuick
import Kestrova.Design

// One line of the category or group column: a dot when it holds ticked items, the label (bold when
// it is the column's choice) and an optional count. The whole row, margins included, takes clicks.
Item {
    id: row

    property string label
    property var count: null
    property bool selected: false
    property bool hasSelection: false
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
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: Tokens.color.accent
        }
        Text {
            id: labelText
            objectName: "label"
            x: row.hasSelection ? dot.x + dot.width + 8 : 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, (countText.visible ? countText.x - 8 : highlight.width - 12) - x)
            text: row.label
            textFormat: Text.PlainText
            font: row.selected ? Tokens.typo.headline : Tokens.typo.body
            color: Tokens.color.text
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
