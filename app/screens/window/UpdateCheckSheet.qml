import QtQuick
import Kestrova.Design

// What a check for updates started from the menu found: up to date, a newer version and where to
// get it, or why the check failed. It opens while the check runs and shows the outcome when it ends.
ModalCard {
    id: sheet
    objectName: "updateCheckSheet"

    property var updater

    cardWidth: 400

    Text {
        width: sheet.availableWidth
        text: "Check for Updates"
        font: Tokens.typo.headline
        color: Tokens.color.text
    }
    Row {
        spacing: 8
        visible: sheet.updater && sheet.updater.checking
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Checking for updates…"
            font: Tokens.typo.body
            color: Tokens.color.textMuted
        }
    }
    Text {
        objectName: "updateOutcome"
        width: sheet.availableWidth
        visible: sheet.updater && !sheet.updater.checking
        text: sheet.updater ? sheet.updater.checkMessage : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.typo.body
        color: Tokens.color.text
    }
    DialogButtons {
        cancelTitle: ""
        confirmTitle: "OK"
        onConfirmed: sheet.close()
    }
}
