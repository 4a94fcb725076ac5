import QtQuick
import QtQuick.Controls
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// Every item of the last removal run in four columns; the rows are read again each time the sheet
// opens. Closes with "Close" or Escape.
Popup {
    id: sheet

    property AppStore store
    property string runId

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 720
    height: 420
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: DialogBackdrop {}

    onOpened: rows.load()

    LogSheetPresenter {
        id: rows
        store: sheet.store
        runId: sheet.runId
    }

    background: Rectangle {
        radius: Tokens.radius.lg
        color: Tokens.color.bg
        border.width: 1
        border.color: Tokens.color.border
    }

    contentItem: Column {
        spacing: 12
        Text {
            text: "Log"
            font: Tokens.typo.title3
            color: Tokens.color.text
        }
        Row {
            id: header
            width: parent.width
            spacing: 8
            readonly property real pathWidth: width - 90 - 80 - 160 - 3 * spacing
            Repeater {
                model: [["Result", 90], ["Path", header.pathWidth], ["Size", 80], ["Note", 160]]
                Text {
                    required property var modelData
                    width: modelData[1]
                    text: modelData[0]
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Tokens.color.border
        }
        Item {
            width: parent.width
            height: sheet.availableHeight - y - closeButton.height - 12
            Text {
                objectName: "logError"
                visible: rows.errorText.length > 0
                width: parent.width
                text: rows.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.body
                color: Tokens.color.danger
            }
            ListView {
                id: list
                objectName: "logRows"
                anchors.fill: parent
                clip: true
                model: rows.rows
                boundsBehavior: Flickable.StopAtBounds
                delegate: Row {
                    required property var modelData
                    width: list.width
                    height: 24
                    spacing: 8
                    Text {
                        width: 90
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.result
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Tokens.typo.footnote
                        color: modelData.ok ? Tokens.color.text : Tokens.color.danger
                    }
                    Text {
                        width: header.pathWidth
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.path
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: Tokens.typo.footnote
                        color: Tokens.color.text
                    }
                    Text {
                        width: 80
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.size
                        textFormat: Text.PlainText
                        font: Tokens.typo.footnote
                        color: Tokens.color.text
                    }
                    Text {
                        width: 160
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.note
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Tokens.typo.footnote
                        color: Tokens.color.textMuted
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: closeButton.height
            AppButton {
                id: closeButton
                objectName: "closeLogButton"
                anchors.right: parent.right
                title: "Close"
                variant: "secondary"
                size: "md"
                action: () => sheet.close()
            }
        }
    }
}
