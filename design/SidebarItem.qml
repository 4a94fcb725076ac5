import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Kestrova.Design

// One square module button of the sidebar: a glass tile when selected, half-strength glass under
// the pointer, a dot when the module has results waiting.
Item {
    id: item

    property string module: "omnisweep"
    property bool selected: false
    property bool badge: false
    property var action: null
    readonly property bool hovering: hover.hovered
    readonly property string accessibleValue: badge ? "results ready" : ""
    readonly property color iconColor: selected ? Tokens.color.onTint : hovering ? Tokens.color.onTintMuted : Tokens.color.onTintFaint

    implicitWidth: Tokens.layout.sidebarItem
    implicitHeight: Tokens.layout.sidebarItem
    Accessible.role: Accessible.Button
    Accessible.name: Modules.title(module)
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.description: accessibleValue
    Accessible.onPressAction: area.clicked(null)

    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 12
        color: item.selected ? Tokens.color.glass : item.hovering ? Tokens.scaled(Tokens.color.glass, 0.5) : "transparent"
        border.width: item.selected ? 1 : 0
        border.color: Tokens.color.glassBorder
        layer.enabled: item.selected && Appearance.effects
        layer.effect: Glow {
            transparentBorder: true
            color: Qt.rgba(1, 1, 1, 0.25)
            radius: 12
            samples: 25
        }
    }
    Symbol {
        anchors.centerIn: parent
        name: Modules.symbol(item.module)
        size: Tokens.layout.sidebarIcon
        color: item.iconColor
    }
    Item {
        id: dot
        visible: item.badge
        x: item.width - 7 - 6
        y: 6
        width: 7
        height: 7
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Tokens.color.accent
        }
        // A 1-point line centred on the dot's edge.
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.3)
        }
    }

    HoverHandler {
        id: hover
    }
    AppToolTip {
        objectName: "toolTip"
        side: "trailing"
        text: Modules.title(item.module)
        delay: 700
        visible: hover.hovered
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: {
            if (typeof item.action === "function")
                item.action();
        }
    }
}
