import QtQuick
import QtQuick.Controls
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The two stored preferences and the helper and definitions rows.
Item {
    id: tab
    property AppStore store
    readonly property alias presenter: presenter

    SettingsPresenter {
        id: presenter
        store: tab.store
    }

    Column {
        width: parent.width
        spacing: 12

        SettingsSwitch {
            objectName: "menuSwitch"
            text: "Show the tray monitor"
            checked: presenter.menuEnabled
            onToggled: on => presenter.menuEnabled = on
        }
        SettingsSwitch {
            objectName: "trashSwitch"
            text: "Move files to the Trash instead of deleting them"
            checked: presenter.trashFirst
            onToggled: on => presenter.trashFirst = on
        }
        SettingsRow {
            label: "Privileged helper"
            Column {
                spacing: 4
                Row {
                    anchors.right: parent.right
                    height: 28
                    spacing: 8
                    Text {
                        objectName: "helperText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: presenter.helperText
                        font: Tokens.typo.body
                        color: Tokens.color.textMuted
                    }
                    AppButton {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "helperButton"
                        title: presenter.helperButton
                        variant: "secondary"
                        size: "sm"
                        action: () => presenter.helperAction()
                    }
                }
                Text {
                    objectName: "helperHint"
                    anchors.right: parent.right
                    visible: text !== ""
                    width: Math.min(implicitWidth, 380)
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignRight
                    text: presenter.helperHint
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
                Text {
                    objectName: "helperError"
                    anchors.right: parent.right
                    visible: text !== ""
                    width: Math.min(implicitWidth, 380)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                    text: tab.store ? tab.store.helperError : ""
                    font: Tokens.typo.footnote
                    color: Tokens.color.danger
                }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "The helper runs as root to clear system caches and logs, remove system-wide background items and run maintenance tasks. It only accepts requests from this app and re-checks every path against the same deny-list."
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
        }
        SettingsRow {
            label: "Malware definitions"
            Row {
                height: 28
                spacing: 8
                Text {
                    objectName: "definitionsText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: presenter.definitionsText
                    font: Tokens.typo.body
                    color: Tokens.color.textMuted
                }
                AppButton {
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "updateDefinitions"
                    title: "Update now"
                    variant: "secondary"
                    size: "sm"
                    enabled: tab.store !== null && tab.store.hasDefinitions
                    action: () => tab.store.updateDefinitionsNow(true)
                }
            }
        }
        Text {
            objectName: "definitionsError"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            text: tab.store ? tab.store.definitionsError : ""
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
        }
    }
}
