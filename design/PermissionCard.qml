import QtQuick
import Kestrova.Design

// Whether scans can reach system folders; when they cannot, the three steps to install the
// privileged helper, which does what needs the administrator, and two buttons.
Item {
    id: card

    property bool granted: false
    property var openSettingsAction: null
    property var dismissAction: null

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
    }

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        Row {
            spacing: 12
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: card.granted ? "checkmark.shield.fill" : "lock.shield"
                size: 28
                color: card.granted ? Tokens.color.success : Tokens.color.accent
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: card.granted ? "System folders are covered" : "Let scans cover system folders"
                    font: Tokens.typo.headline
                    color: Tokens.color.text
                }
                Text {
                    text: card.granted ? "The privileged helper removes what needs the administrator." : "Without the privileged helper, system items stay locked."
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
            }
        }

        Column {
            visible: !card.granted
            spacing: 4
            Repeater {
                model: ["Open Settings \u203A General", "Install the privileged helper", "Enter the administrator's password, then come back"]
                Row {
                    required property string modelData
                    required property int index
                    spacing: 8
                    FigureText {
                        text: (parent.index + 1) + "."
                        font: Tokens.typo.footnote
                        color: Tokens.color.textFaint
                    }
                    Text {
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font: Tokens.typo.footnote
                        color: Tokens.color.text
                    }
                }
            }
        }

        Row {
            visible: !card.granted
            spacing: 8
            AppButton {
                objectName: "openSettingsButton"
                title: "Open Settings"
                variant: "primary"
                size: "sm"
                action: card.openSettingsAction
            }
            AppButton {
                objectName: "dismissButton"
                title: "Not now"
                variant: "ghost"
                size: "sm"
                action: card.dismissAction
            }
        }
    }
}
