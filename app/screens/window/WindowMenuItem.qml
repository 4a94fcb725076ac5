import QtQuick
import QtQuick.Controls
import Kestrova.Design

// One item of the window's menus, drawn with the program's colours and font: a round mark before
// the item that is the current choice among several, the text, and the shortcut at the far side.
MenuItem {
    id: item

    // The shortcut as written on the action ("Ctrl+1"); empty for none.
    readonly property string shortcutText: action && typeof action.shortcut === "string" ? action.shortcut : ""

    implicitWidth: Math.max(240, leftPadding + markSpace + label.implicitWidth + 32 + keys.implicitWidth
                                     + rightPadding)
    implicitHeight: item.menu ? item.menu.background.rowHeight : 28
    leftPadding: 8
    rightPadding: 12
    readonly property real markSpace: 20

    indicator: Rectangle {
        objectName: "choiceMark"
        x: item.leftPadding + (item.markSpace - width) / 2 - 2
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: width / 2
        color: label.color
        visible: item.checkable && item.checked
    }

    contentItem: Item {
        Text {
            id: label
            x: item.markSpace
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: Tokens.typo.body
            color: !item.enabled ? Tokens.color.textFaint
                                 : item.highlighted ? Tokens.color.onAccent : Tokens.color.text
        }
        Text {
            id: keys
            objectName: "shortcutText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            font: Tokens.typo.footnote
            color: !item.enabled ? Tokens.color.textFaint
                                 : item.highlighted ? Tokens.color.onAccent : Tokens.color.textMuted
        }
    }

    background: Rectangle {
        x: 4
        width: item.width - 8
        radius: Tokens.radius.xs
        color: item.highlighted && item.enabled && item.menu ? item.menu.background.rowFill : "transparent"
    }
}
