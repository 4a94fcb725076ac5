import QtQuick
import QtQuick.Controls
import Kestrova.Design
import Kestrova.Screens

// The preview of one listed item, drawn by the program itself: an image, the start of a text
// file, or the item's symbol, name, size and date. Closing it clears the previewed path.
Popup {
    id: preview

    property OrbiscopeController controller
    readonly property var info: controller.quickLookInfo

    objectName: "quickLook"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(720, parent ? parent.width - 96 : 720)
    height: Math.min(560, parent ? parent.height - 96 : 560)
    modal: true
    focus: true
    padding: 0
    visible: controller.quickLookPath.length > 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: controller.quickLookPath = ""

    Overlay.modal: DialogBackdrop {}

    background: Rectangle {
        radius: 12
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
    }

    Item {
        anchors.fill: parent

        Item {
            id: titleBar
            width: parent.width
            height: 44
            Text {
                objectName: "quickLookName"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: close.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: preview.info.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Tokens.typo.headline
                color: Tokens.color.text
            }
            AppButton {
                id: close
                objectName: "quickLookClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                title: "Close"
                variant: "ghost"
                size: "sm"
                action: () => preview.close()
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Tokens.color.border
            }
        }

        Item {
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16

            Image {
                objectName: "quickLookImage"
                anchors.fill: parent
                visible: preview.info.kind === "image"
                source: visible ? preview.info.imageUrl : ""
                // Decoded no larger than the preview can show.
                sourceSize.width: 1600
                sourceSize.height: 1600
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            ScrollView {
                anchors.fill: parent
                visible: preview.info.kind === "text"
                clip: true
                TextArea {
                    objectName: "quickLookText"
                    readOnly: true
                    text: preview.info.kind === "text" ? preview.info.text : ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: Tokens.typo.footnote.pixelSize
                    color: Tokens.color.text
                    background: null
                }
            }
            Column {
                anchors.centerIn: parent
                visible: preview.info.kind === "info"
                spacing: 8
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: preview.info.isDir ? "folder.fill" : "doc.fill"
                    size: 96
                    color: Tokens.color.textFaint
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: preview.info.name || ""
                    textFormat: Text.PlainText
                    font: Tokens.typo.headline
                    color: Tokens.color.text
                }
                Text {
                    objectName: "quickLookFacts"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: [preview.info.sizeText, preview.info.dateText].filter(t => t && t.length > 0).join(" · ")
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
            }
        }
    }
}
