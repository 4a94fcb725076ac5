import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A small pop-up menu of text entries: a string is an entry, an empty string a divider, and
// { label, enabled } an entry that may be greyed out. Choosing one closes the menu and reports it.
Popup {
    id: menu

    property var entries: []
    signal chosen(string label)

    padding: surface.padding
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: MenuSurface {
        id: surface
    }

    contentItem: Column {
        id: column
        width: Math.max(160, implicitWidth)
        Repeater {
            model: menu.entries
            delegate: Item {
                id: entry
                readonly property bool divider: typeof modelData === "string" && modelData === ""
                readonly property string label: typeof modelData === "string" ? modelData : modelData.label
                readonly property bool usable: typeof modelData === "string" || modelData.enabled !== false
                objectName: divider ? "menuDivider" : "menuEntry:" + label
                width: Math.max(160, text.implicitWidth + 24)
                height: divider ? 9 : surface.rowHeight
                Rectangle {
                    visible: entry.divider
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Tokens.color.border
                }
                Rectangle {
                    objectName: "entryFill"
                    visible: !entry.divider && hover.hovered && entry.usable
                    anchors.fill: parent
                    radius: Tokens.radius.xs
                    color: surface.rowFill
                }
                Text {
                    id: text
                    visible: !entry.divider
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.label
                    textFormat: Text.PlainText
                    font: Tokens.typo.body
                    color: !entry.usable ? Tokens.color.textFaint : hover.hovered ? Tokens.color.onAccent : Tokens.color.text
                }
                HoverHandler {
                    id: hover
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !entry.divider && entry.usable
                    onClicked: {
                        menu.close()
                        menu.chosen(entry.label)
                    }
                }
            }
        }
    }
}
