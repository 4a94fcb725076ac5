import QtQuick
import QtQuick.Controls
import Kestrova.Design
import Kestrova.Screens

// The removal confirmation: how many ticked items of the level on screen go to the Trash and their
// size. Closing it any way cancels; "Move to Trash" starts the move.
Dialog {
    id: dialog

    property OrbiscopeController controller

    objectName: "confirmDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(460, parent ? parent.width - 48 : 460)
    padding: 24

    Overlay.modal: DialogBackdrop {}

    background: Rectangle {
        radius: Tokens.radius.lg
        color: Tokens.color.bg
        border.width: 1
        border.color: Tokens.color.border
    }
    header: Item {
        implicitHeight: heading.implicitHeight + 24
        Text {
            id: heading
            objectName: "confirmTitle"
            x: 24
            y: 24
            width: parent.width - 48
            text: dialog.controller.confirmTitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Tokens.typo.headline
            color: Tokens.color.text
        }
    }
    contentItem: Text {
        text: "You can put them back from the Trash with your file manager."
        wrapMode: Text.WordWrap
        font: Tokens.typo.body
        color: Tokens.color.textMuted
    }
    footer: Item {
        implicitHeight: buttons.height + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 8
            // The program's one order: the way out first, the action last.
            AppButton {
                objectName: "confirmCancel"
                title: "Cancel"
                variant: "secondary"
                size: "md"
                action: () => dialog.close()
            }
            AppButton {
                objectName: "confirmMove"
                title: "Move to Trash"
                variant: "primary"
                size: "md"
                action: () => {
                    dialog.close();
                    dialog.controller.removeSelected();
                }
            }
        }
    }
}
