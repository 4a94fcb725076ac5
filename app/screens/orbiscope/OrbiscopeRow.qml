import QtQuick
import QtQuick.Controls
import Kestrova.Design
import Kestrova.Screens

// One child in the list: check box, kind symbol, name and size. Pointing at it marks its bubble;
// a double click opens a folder; the context menu reveals it or shows it in the preview.
Item {
    id: rowItem

    property var row
    property OrbiscopeController controller
    readonly property bool hovered: controller.hovered === row.nodeId

    objectName: "row_" + row.name
    implicitHeight: content.implicitHeight + 12

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: rowItem.hovered ? Tokens.color.glass : "transparent"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onEntered: rowItem.controller.hovered = rowItem.row.nodeId
        onExited: {
            if (rowItem.controller.hovered === rowItem.row.nodeId)
                rowItem.controller.hovered = null;
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                rowItem.openMenu(mouse.x, mouse.y);
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && rowItem.row.isDir && !rowItem.row.isProtected)
                rowItem.controller.open(rowItem.row.nodeId);
        }
    }

    Row {
        id: content
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 8
        spacing: 8

        Checkbox {
            objectName: "check"
            anchors.verticalCenter: parent.verticalCenter
            rowTop: content.y + y
            checkState: rowItem.row.checkState
            onTint: true
            toggle: () => rowItem.controller.toggle(rowItem.row.nodeId)
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: rowItem.row.isDir ? "folder.fill" : "doc.fill"
            color: Tokens.color.onTintMuted
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 18 - 8 - Tokens.typo.body.pixelSize - 8 - size.implicitWidth - 16
            text: rowItem.row.name
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font: Tokens.typo.body
            color: Tokens.color.onTint
        }
        FigureText {
            id: size
            anchors.verticalCenter: parent.verticalCenter
            text: rowItem.row.sizeText
            font: Tokens.typo.footnote
            color: Tokens.color.onTintMuted
        }
    }

    // The look of every context menu of the program; made on the first right click, not with
    // each row.
    function openMenu(x, y) {
        menuLoader.active = true;
        menuLoader.item.openFrom(rowItem, x, y);
    }

    Loader {
        id: menuLoader
        objectName: "rowMenuLoader"
        active: false
        sourceComponent: Component {
            ManagerMenu {
                objectName: "rowMenu"
                parent: rowItem
                entries: ["Show in File Manager", "Preview"]
                onChosen: label => {
                    if (label === "Show in File Manager")
                        rowItem.controller.reveal(rowItem.row.nodeId);
                    else if (label === "Preview")
                        rowItem.controller.quickLook(rowItem.row.nodeId);
                }
            }
        }
    }
}
