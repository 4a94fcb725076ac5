import QtQuick
import QtQuick.Layouts
import Kestrova.Design
import Kestrova.Screens

// The map face: back and forward with the breadcrumb of the level, the volume's storage bar with
// the ticked size, and the level's children as bubbles beside the list of the largest of them.
Item {
    id: view

    property OrbiscopeController controller

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        // Header: back, forward, breadcrumb.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            AppButton {
                objectName: "backButton"
                symbol: "chevron.left"
                Accessible.name: "Back"
                variant: "secondary"
                size: "sm"
                onTint: true
                enabled: view.controller.canGoUp
                action: () => view.controller.up()
            }
            AppButton {
                objectName: "forwardButton"
                symbol: "chevron.right"
                Accessible.name: "Forward"
                variant: "secondary"
                size: "sm"
                onTint: true
                enabled: view.controller.canGoForward
                action: () => view.controller.goForward()
            }
            Repeater {
                model: view.controller.trail
                Row {
                    required property var modelData
                    required property int index
                    spacing: 8
                    Text {
                        visible: parent.index > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: "›"
                        font: Tokens.typo.body
                        color: Tokens.color.onTintMuted
                    }
                    Text {
                        objectName: "crumb_" + parent.index
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData.title
                        textFormat: Text.PlainText
                        font: Tokens.typo.body
                        color: parent.modelData.current ? Tokens.color.onTint : Tokens.color.onTintMuted
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.controller.open(parent.parent.modelData.id)
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        StorageBar {
            objectName: "storageBar"
            Layout.fillWidth: true
            used: view.controller.storageUsed
            selected: view.controller.storageSelected
            purgeable: view.controller.storagePurgeable
            total: view.controller.storageTotal
            onTint: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            GlassCard {
                objectName: "mapCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The map's 420 where the window is tall enough; a laptop's screen gets a smaller
                // map rather than a list whose Review & Remove is cut off.
                Layout.minimumHeight: 200 + 2 * inset
                Layout.preferredHeight: 420 + 2 * inset
                Layout.alignment: Qt.AlignTop
                fill: true

                BubbleMap {
                    objectName: "bubbleMap"
                    implicitHeight: 420
                    bubbles: view.controller.bubbles
                    hovered: view.controller.hovered
                    formatBytes: bytes => view.controller.formatBytes(bytes)
                    hoverAction: id => view.controller.hovered = id
                    openAction: bubble => view.controller.open(bubble.id)
                    upAction: () => view.controller.up()
                    // Every child counts, also those past the drawn ones.
                    Accessible.name: "Storage map with " + view.controller.itemCount + " items"
                }
            }

            OrbiscopeList {
                Layout.preferredWidth: 360
                Layout.minimumWidth: 360
                Layout.maximumWidth: 360
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                controller: view.controller
                onConfirmRequested: view.askToRemove()
            }
        }
    }

    // The items go to the Trash; only where it has no room for them is deleting them asked.
    function askToRemove() {
        const ask = view.controller.removalAsk()
        confirm.forGood = ask.forGood
        // The ignore list may still be on its way: the Trash's question follows it.
        confirm.title = ask.forGood ? ask.question : Qt.binding(() => view.controller.confirmTitle)
        confirm.detail = ask.detail
        confirm.confirmTitle = ask.action
        confirm.open()
    }

    ConfirmDialog {
        id: confirm
        objectName: "confirmDialog"
        property bool forGood: false
        deletesForGood: forGood
        onConfirmed: view.controller.removeSelected(forGood)
    }
}
