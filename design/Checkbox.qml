import QtQuick
import QtQuick.Controls
import Kestrova.Design

// The four-state box: checkState is "off", "on", "mixed" or "locked". A locked box takes no clicks
// and explains why; the box never changes its own state, the caller passes the new one.
Item {
    id: box

    property string checkState: "off"
    property bool onTint: false
    // Called on a click in every state but locked.
    property var toggle: null
    // What a locked box says when pointed at: why it can't be ticked.
    property string lockReason: "Protected by the system"
    // In a list row: how far the row's top lies above the box's. The reason then shows over the
    // row, not beside the box where it would hide the row's own name and path. Below 0: no row.
    property real rowTop: -1
    readonly property bool locked: checkState === "locked"
    readonly property bool ticked: checkState === "on" || checkState === "mixed"
    readonly property string accessibleValue: ({
            "off": "unchecked",
            "on": "checked",
            "mixed": "mixed",
            "locked": "locked"
        })[checkState] || ""

    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: !locked
    Accessible.checked: checkState === "on"
    Accessible.checkStateMixed: checkState === "mixed"
    Accessible.description: accessibleValue
    Accessible.onToggleAction: area.clicked(null)
    Accessible.onPressAction: area.clicked(null)

    Rectangle {
        anchors.centerIn: parent
        width: 18
        height: 18
        radius: 4
        color: box.ticked ? Tokens.color.accent : box.onTint ? Tokens.color.glass : Tokens.color.bg
        border.width: box.ticked ? 0 : 1.2
        border.color: box.onTint ? Tokens.color.onTintMuted : Tokens.color.borderInput
    }
    Symbol {
        anchors.centerIn: parent
        visible: box.checkState !== "off"
        name: box.checkState === "on" ? "checkmark" : box.checkState === "mixed" ? "minus" : "lock.fill"
        size: box.locked ? 10 : 11
        font.weight: box.locked ? Font.Normal : Font.Bold
        color: box.locked ? (box.onTint ? Tokens.color.onTintMuted : Tokens.color.textFaint) : Tokens.color.onAccent
    }

    HoverHandler {
        id: hover
    }
    AppToolTip {
        objectName: "toolTip"
        side: box.rowTop >= 0 ? "aboveRow" : "trailing"
        rowTop: Math.max(0, box.rowTop)
        text: box.lockReason
        visible: box.locked && hover.hovered
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !box.locked && box.enabled
        onClicked: {
            if (typeof box.toggle === "function")
                box.toggle();
        }
    }
}
