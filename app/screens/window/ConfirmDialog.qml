import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A confirmation asked over the window: a question, a destructive action and "Cancel". Escape or
// a click beside it cancels.
Popup {
    id: dialog

    property string title
    property string confirmTitle
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: Tokens.radius.lg
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
    }

    contentItem: Column {
        spacing: 20
        Text {
            objectName: "confirmTitle"
            width: Math.max(implicitWidth, 320)
            text: dialog.title
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.text
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppButton {
                objectName: "cancelButton"
                title: "Cancel"
                variant: "secondary"
                size: "md"
                action: () => dialog.close()
            }
            AppButton {
                objectName: "confirmButton"
                title: dialog.confirmTitle
                variant: "danger"
                size: "md"
                action: () => {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
