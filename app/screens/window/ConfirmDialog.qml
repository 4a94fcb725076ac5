import QtQuick
import Kestrova.Design

// A confirmation asked over the window: a question, "Cancel" and a destructive action. Escape or
// a click beside it cancels.
ModalCard {
    id: dialog

    property string title
    property string confirmTitle
    signal confirmed()

    cardWidth: 380

    Text {
        objectName: "confirmTitle"
        width: dialog.availableWidth
        text: dialog.title
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.text
        wrapMode: Text.WordWrap
    }
    DialogButtons {
        confirmTitle: dialog.confirmTitle
        confirmVariant: "danger"
        onCancelled: dialog.close()
        onConfirmed: {
            dialog.close()
            dialog.confirmed()
        }
    }
}
