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

    // Taller than the tab only with the helper's commands, its error and a notice all shown: the
    // rows then scroll, with a bar in the page's margin so they keep their place.
    Flickable {
        id: scroller
        objectName: "generalList"
        anchors.fill: parent
        anchors.rightMargin: -14
        anchors.bottomMargin: -20
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "generalScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: rows
            width: scroller.width - 14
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
            // Below the switches it speaks of: a change the settings file did not take.
            Row {
                objectName: "unsavedNotice"
                visible: presenter.unsavedNotice !== ""
                width: parent.width
                spacing: 8
                Symbol {
                    id: unsavedSymbol
                    y: (Tokens.typo.footnote.pixelSize * 1.21 - height) / 2
                    name: "exclamationmark.triangle.fill"
                    size: Tokens.typo.footnote.pixelSize
                    color: Tokens.color.warning
                }
                Text {
                    objectName: "unsavedNoticeText"
                    width: parent.width - unsavedSymbol.width - parent.spacing
                    wrapMode: Text.WordWrap
                    text: presenter.unsavedNotice
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    color: Tokens.color.text
                }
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
                }
            }
            // What to type in a root shell, from the leading edge: the lead in words, the command in a
            // fixed face that can be selected and copied, one command of a chain to a line, and
            // broken only where a space is, so no name is cut in two.
            Column {
                objectName: "helperAdvice"
                visible: presenter.helperHint !== ""
                width: parent.width
                spacing: 4
                readonly property string command: presenter.helperCommand
                readonly property int at: command === "" ? -1 : presenter.helperHint.indexOf(command)
                Text {
                    objectName: "helperHint"
                    width: parent.width
                    visible: text !== ""
                    wrapMode: Text.WordWrap
                    text: parent.at < 0 ? presenter.helperHint : presenter.helperHint.slice(0, parent.at).trim()
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
                TextEdit {
                    objectName: "helperCommand"
                    width: parent.width
                    visible: parent.at >= 0
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WordWrap
                    text: parent.at < 0 ? "" : parent.command.split(" && ").join(" &&\n")
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: Tokens.typo.footnote.pixelSize
                    color: Tokens.color.text
                    selectionColor: Tokens.color.accent
                    selectedTextColor: Tokens.color.onAccent
                }
            }
            TextEdit {
                objectName: "helperError"
                width: parent.width
                visible: text !== ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WordWrap
                text: tab.store ? tab.store.helperError : ""
                textFormat: TextEdit.PlainText
                font: Tokens.typo.footnote
                color: Tokens.color.danger
                selectionColor: Tokens.color.accent
                selectedTextColor: Tokens.color.onAccent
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
}
