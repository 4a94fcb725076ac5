import QtQuick
import Kestrova.Design

// The review screen's frame: a header with Back and a centred title, two or three panes side by
// side (pane2 null: two) and a bottom slot. Ctrl+[ goes back as the Back control does.
Rectangle {
    id: layout

    property string title
    property var backAction: null
    property Item pane1: null
    property Item pane2: null
    property Item pane3: null
    // The bottom slot's content ("bottom" is taken by the item's own anchor line).
    property Item bottomBar: null

    color: Tokens.color.bg

    function goBack() {
        if (typeof backAction === "function")
            backAction();
    }

    Shortcut {
        sequence: "Ctrl+["
        onActivated: layout.goBack()
    }

    Item {
        id: header
        objectName: "managerHeader"
        width: parent.width
        height: Tokens.layout.titlebarHeight

        Item {
            id: back
            objectName: "backControl"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: backRow.implicitWidth
            height: Math.max(backRow.implicitHeight, 24)
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Accessible.onPressAction: layout.goBack()
            activeFocusOnTab: true
            Keys.onSpacePressed: event => {
                if (!event.isAutoRepeat)
                    layout.goBack();
            }
            FocusRing {
                controlRadius: 4
            }
            Row {
                id: backRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    size: Tokens.typo.body.pixelSize
                    color: Tokens.color.text
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Back"
                    font: Tokens.typo.body
                    color: Tokens.color.text
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: layout.goBack()
            }
        }
        // Centred between the back control and a 60-wide balance box, as the flexible spacers do.
        Text {
            objectName: "managerTitle"
            readonly property real leftEdge: back.x + back.width + 8
            readonly property real rightEdge: header.width - 16 - 60 - 8
            x: leftEdge + Math.max(0, (rightEdge - leftEdge - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
            text: layout.title
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.text
        }
    }
    Rectangle {
        id: topLine
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Tokens.color.border
    }

    Item {
        id: panes
        anchors.top: topLine.bottom
        anchors.bottom: bottomLine.top
        width: parent.width

        Slot {
            id: slot1
            objectName: "pane1"
            width: Tokens.layout.managerPane1
            height: parent.height
            item: layout.pane1
        }
        Rectangle {
            id: line1
            anchors.left: slot1.right
            width: 1
            height: parent.height
            color: Tokens.color.border
        }
        Slot {
            id: slot2
            objectName: "pane2"
            visible: layout.pane2 !== null
            anchors.left: line1.right
            width: visible ? Tokens.layout.managerPane2 : 0
            height: parent.height
            item: layout.pane2
        }
        Rectangle {
            id: line2
            visible: layout.pane2 !== null
            anchors.left: slot2.right
            width: visible ? 1 : 0
            height: parent.height
            color: Tokens.color.border
        }
        Slot {
            objectName: "pane3"
            anchors.left: line2.right
            anchors.right: parent.right
            height: parent.height
            item: layout.pane3
        }
    }

    Rectangle {
        id: bottomLine
        anchors.bottom: bottomSlot.top
        width: parent.width
        height: 1
        color: Tokens.color.border
    }
    Rectangle {
        id: bottomSlot
        objectName: "bottomSlot"
        anchors.bottom: parent.bottom
        width: parent.width
        height: Tokens.layout.managerBottomBar
        color: Tokens.color.surface
        Slot {
            anchors.fill: parent
            item: layout.bottomBar
        }
    }
}
