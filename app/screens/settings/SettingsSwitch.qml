import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A labelled switch row; `checked` follows its source, a flip reports through `toggled`.
Item {
    id: row
    property string text
    property bool checked
    property bool enabled: true
    signal toggled(bool on)

    width: parent ? parent.width : 0
    implicitHeight: 28
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checked: checked

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        font: Tokens.typo.body
        color: Tokens.color.text
    }
    Rectangle {
        id: track
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 20
        radius: 10
        color: row.checked ? Tokens.color.accent : Tokens.color.border
        Rectangle {
            x: row.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            enabled: row.enabled
            onClicked: row.toggled(!row.checked)
        }
    }
}
