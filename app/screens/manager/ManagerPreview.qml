import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A quick look at one file without leaving the manager: a picture as itself, text as its first
// lines, a folder as its first names, anything else as its name.
ModalCard {
    id: preview
    objectName: "preview"
    cardWidth: 640

    property string name
    // As the presenter's preview() gives it.
    property var content: ({ kind: "info", text: "", imageUrl: "" })

    Text {
        objectName: "previewName"
        width: preview.availableWidth
        text: preview.name
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.text
        elide: Text.ElideMiddle
    }
    Image {
        visible: preview.content.kind === "image"
        width: preview.availableWidth
        height: visible ? 400 : 0
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: visible ? preview.content.imageUrl : ""
        // Decoded no larger than the preview can show.
        sourceSize.width: 1600
        sourceSize.height: 1600
    }
    // Built when there is text to show: a text area is the costliest part of the sheet, and most
    // openings of the manager never preview anything.
    Loader {
        active: preview.content.kind === "text" || preview.content.kind === "folder"
        visible: active
        width: preview.availableWidth
        height: active ? 400 : 0
        sourceComponent: ScrollView {
            clip: true
            TextArea {
                objectName: "previewText"
                readOnly: true
                text: preview.content.text
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                color: Tokens.color.text
                wrapMode: TextEdit.WrapAnywhere
                background: Rectangle {
                    color: Tokens.color.surface
                    radius: 8
                }
            }
        }
    }
    Text {
        visible: preview.content.kind === "info"
        width: preview.availableWidth
        text: "No preview for this item."
        textFormat: Text.PlainText
        font: Tokens.typo.body
        color: Tokens.color.textMuted
    }
    AppButton {
        x: preview.availableWidth - width
        title: "Close"
        variant: "secondary"
        action: () => preview.close()
    }
}
