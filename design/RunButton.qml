import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrova.Design

// The large round start/stop button: title while idle, "Stop" in the danger colour while the work
// runs. It stays clickable in both states; the action decides what a click does.
Pressable {
    id: button

    property string title
    property bool running: false
    readonly property string caption: running ? "Stop" : title
    readonly property color stateColor: running ? Tokens.color.danger : Tokens.color.accent

    focusRadius: 38
    implicitWidth: 76
    implicitHeight: 76
    Accessible.name: caption

    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 76
        height: 76
        radius: 38
        color: button.stateColor
        layer.enabled: Appearance.effects
        layer.effect: DropShadow {
            transparentBorder: true
            color: Qt.rgba(button.stateColor.r, button.stateColor.g, button.stateColor.b, 0.5)
            radius: 18
            samples: 37
            horizontalOffset: 0
            verticalOffset: 6
        }
    }
    Text {
        anchors.centerIn: parent
        text: button.caption
        font: Tokens.typo.headline
        color: Tokens.color.onAccent
    }
}
