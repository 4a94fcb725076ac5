import QtQuick
import Kestrova.Design

// The press and disabled behaviour the buttons share: 97 % scale while pressed, easing back over
// Tokens.motion.fast; 0.4 opacity while disabled, by the button itself or any container. No hover look.
Item {
    id: pressable

    // Called once per click, on the main thread.
    property var action: null
    // False while the button is busy; clicks are ignored and it looks disabled.
    property bool interactive: true
    readonly property bool pressed: area.pressed
    readonly property bool effectivelyEnabled: enabled && interactive

    scale: pressed ? 0.97 : 1
    opacity: effectivelyEnabled ? 1 : 0.4
    Behavior on scale {
        NumberAnimation {
            duration: Tokens.motion.fast * 1000
            easing.type: Easing.OutQuad
        }
    }

    Accessible.role: Accessible.Button
    Accessible.onPressAction: area.clicked(null)

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: pressable.effectivelyEnabled
        onClicked: {
            if (typeof pressable.action === "function")
                pressable.action();
        }
    }
}
