import QtQuick
import Kestrova.Design

// The one form of every question asked over a window: the question as title, an optional line
// that says more, then "Cancel" and the action, all from the leading edge. The action has the
// ordinary look unless the caller says it deletes for good, which alone is drawn in the danger
// colour. Escape or a click beside it cancels.
ModalCard {
    id: dialog

    property string title
    property string detail
    property string confirmTitle
    property bool deletesForGood: false
    signal confirmed()

    cardWidth: parent ? Math.min(420, parent.width - 48) : 420

    Text {
        objectName: "confirmTitle"
        width: dialog.availableWidth
        text: dialog.title
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.text
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
    }
    Text {
        objectName: "confirmDetail"
        visible: dialog.detail.length > 0
        width: dialog.availableWidth
        text: dialog.detail
        textFormat: Text.PlainText
        font: Tokens.typo.body
        color: Tokens.color.textMuted
        wrapMode: Text.WordWrap
    }
    DialogButtons {
        confirmTitle: dialog.confirmTitle
        confirmVariant: dialog.deletesForGood ? "danger" : "primary"
        onCancelled: dialog.close()
        onConfirmed: {
            dialog.close()
            dialog.confirmed()
        }
    }
}
