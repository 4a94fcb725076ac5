import QtQuick
import Kestrova.Design

// Says what a scan misses when it cannot read every folder it looks in, with "Not now". There is
// no setting that grants more on this system, so it offers none.
Rectangle {
    id: banner

    property var dismissAction: null

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Tokens.color.glass

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12
        Symbol {
            id: mark
            anchors.verticalCenter: parent.verticalCenter
            name: "lock.shield"
            size: Tokens.typo.body.pixelSize + 2
            color: Tokens.color.onTint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - mark.width - notNow.width - 2 * row.spacing - 12
            text: "This scan skips the system caches and app data your account can't read."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Tokens.typo.footnote
            color: Tokens.color.onTint
        }
        AppButton {
            id: notNow
            objectName: "notNowButton"
            anchors.verticalCenter: parent.verticalCenter
            title: "Not now"
            variant: "ghost"
            size: "sm"
            onTint: true
            action: banner.dismissAction
        }
    }
}
