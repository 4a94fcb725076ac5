import QtQuick
import Kestrova.Design

// The question before a run: the module's action as title, the question, and the action and
// "Cancel" buttons. Either button, or dismissing it, closes it.
ModalCard {
    id: dialog
    objectName: "confirmDialog"

    property string title
    property string question
    signal accepted

    Text {
        width: dialog.availableWidth
        text: dialog.title
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.text
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        objectName: "question"
        width: dialog.availableWidth
        text: dialog.question
        textFormat: Text.PlainText
        font: Tokens.typo.body
        color: Tokens.color.textMuted
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Row {
        x: dialog.availableWidth - width
        spacing: 8
        AppButton {
            objectName: "cancelButton"
            title: "Cancel"
            variant: "secondary"
            action: () => dialog.close()
        }
        AppButton {
            objectName: "confirmButton"
            title: dialog.title
            variant: "primary"
            action: () => {
                dialog.close()
                dialog.accepted()
            }
        }
    }
}
