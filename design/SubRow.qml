import QtQuick
import Kestrova.Design

// An indented detail line under an expanded file row: what the item is, its path, its size.
Item {
    id: row

    property string kind
    property string path
    property string size

    implicitWidth: 600
    implicitHeight: 33.6
    height: 33.6
    Accessible.role: Accessible.ListItem
    Accessible.name: kind + ", " + path + ", " + size

    Text {
        id: kindText
        x: 84
        width: 96
        anchors.verticalCenter: parent.verticalCenter
        text: row.kind
        textFormat: Text.PlainText
        font: Tokens.typo.caption
        color: Tokens.color.textFaint
        elide: Text.ElideRight
    }
    Text {
        objectName: "pathText"
        anchors.left: kindText.right
        anchors.leftMargin: 12
        anchors.right: sizeBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.path
        textFormat: Text.PlainText
        font: Tokens.typo.footnote
        color: Tokens.color.textMuted
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
    Item {
        id: sizeBox
        anchors.right: parent.right
        anchors.rightMargin: 40
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        height: sizeText.height
        FigureText {
            id: sizeText
            anchors.right: parent.right
            text: row.size
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
        }
    }
}
