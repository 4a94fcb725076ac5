import QtQuick
import Kestrova.Design

// The manager's bottom bar: a summary and one action button. Disabling the bar (enabled: false)
// mutes the summary and disables the button.
Item {
    id: bar

    property string summary
    property string actionTitle
    property bool destructive: false
    property var action: null

    implicitHeight: Tokens.layout.managerBottomBar

    Text {
        objectName: "summary"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, button.x - 8 - x)
        text: bar.summary
        textFormat: Text.PlainText
        font: Tokens.typo.body
        color: bar.enabled ? Tokens.color.text : Tokens.color.textMuted
        elide: Text.ElideRight
    }
    AppButton {
        id: button
        objectName: "actionButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        title: bar.actionTitle
        variant: bar.destructive ? "danger" : "primary"
        size: "md"
        action: bar.action
    }
}
