import QtQuick
import Kestrova.Design

// Says what a scan misses without Full Disk Access, with the way to grant it and "Not now".
Rectangle {
    id: banner

    property var settingsAction: null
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
            width: row.width - mark.width - settings.width - notNow.width - 3 * row.spacing - 12
            text: "Without Full Disk Access this scan skips system caches and some app data. Grant it once and it stays."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Tokens.typo.footnote
            color: Tokens.color.onTint
        }
        AppButton {
            id: settings
            anchors.verticalCenter: parent.verticalCenter
            title: "Open System Settings"
            variant: "secondary"
            size: "sm"
            onTint: true
            action: banner.settingsAction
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
