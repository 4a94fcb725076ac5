import QtQuick
import Kestrova.Design

// The press and disabled behaviour the buttons share: 97 % scale while pressed, easing back over
// Tokens.motion.fast; 0.4 opacity while disabled, by the button itself or any container. No hover look.
// Tab reaches every enabled button, which then shows a focus ring; Space presses it.
Item {
    id: pressable

    // Called once per click, on the main thread.
    property var action: null
    // False while the button is busy; clicks are ignored and it looks disabled.
    property bool interactive: true
    readonly property bool pressed: area.pressed
    readonly property bool effectivelyEnabled: enabled && interactive
    // The button's corner radius and surface, for its focus ring.
    property real focusRadius: 8
    property bool focusOnTint: false

    function press() {
        if (effectivelyEnabled && typeof action === "function")
            action();
    }

    activeFocusOnTab: effectivelyEnabled
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            pressable.press();
    }

    scale: pressed ? 0.97 : 1
    opacity: effectivelyEnabled ? 1 : 0.4
    Behavior on scale {
        NumberAnimation {
            duration: Tokens.motion.fast * 1000
            easing.type: Easing.OutQuad
        }
    }

    Accessible.role: Accessible.Button
    Accessible.onPressAction: pressable.press()

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: pressable.effectivelyEnabled
        onClicked: pressable.press()
    }
    FocusRing {
        controlRadius: pressable.focusRadius
        onTint: pressable.focusOnTint
    }
}
