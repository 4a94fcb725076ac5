import QtQuick
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The update checks: the automatic switch, the last check, the check button and where updates
// come from. Without a feed and key in this build everything but the status line is disabled.
Item {
    id: tab
    // The one store of the program; tests hand in their own.
    property var updater: UpdaterStore

    Column {
        width: parent.width
        spacing: 12

        SettingsSwitch {
            objectName: "automaticSwitch"
            text: "Check for updates automatically"
            enabled: tab.updater.hasController
            checked: tab.updater.automaticChecks
            onToggled: on => tab.updater.automaticChecks = on
        }
        SettingsRow {
            label: "Last check"
            Text {
                objectName: "lastCheck"
                height: 28
                verticalAlignment: Text.AlignVCenter
                text: tab.updater.lastCheckText
                font: Tokens.typo.body
                color: Tokens.color.textMuted
            }
        }
        AppButton {
            objectName: "checkButton"
            title: "Check for Updates…"
            variant: "secondary"
            size: "sm"
            enabled: tab.updater.hasController
            loading: tab.updater.checking
            action: () => tab.updater.checkForUpdates()
        }
        Text {
            objectName: "checkMessage"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            text: tab.updater.checkMessage
            font: Tokens.typo.body
            color: Tokens.color.text
        }
        Text {
            objectName: "updateStatus"
            width: parent.width
            wrapMode: Text.Wrap
            text: tab.updater.statusText
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
        }
    }
}
