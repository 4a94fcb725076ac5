import QtQuick
import Kestrova.Design

// A borderless menu button: its title in the accent colour with a small chevron, opening a menu
// of entries under it (above it where there is no room). Tab reaches it and Space opens it.
Item {
    id: button

    property string title
    property var entries: []
    signal chosen(string label)

    function openMenu() {
        menu.openFrom(button, 0, 0, button.width, button.height)
    }

    activeFocusOnTab: true
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            button.openMenu()
    }

    implicitWidth: 90
    implicitHeight: 28
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: title

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        spacing: 4
        Text {
            id: caption
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - 14)
            text: button.title
            textFormat: Text.PlainText
            font: Tokens.typo.body
            color: Tokens.color.accent
            elide: Text.ElideRight
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            rotation: 90
            size: 9
            color: Tokens.color.accent
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.openMenu()
    }
    FocusRing {
        controlRadius: 4
    }
    ManagerMenu {
        id: menu
        objectName: "dropMenu"
        entries: button.entries
        onChosen: label => button.chosen(label)
    }
}
