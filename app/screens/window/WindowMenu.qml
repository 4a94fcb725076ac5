import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A menu of the window's menu bar in the program's look, light or dark with the window.
Menu {
    id: menu

    topPadding: 4
    bottomPadding: 4
    delegate: WindowMenuItem {}

    background: Rectangle {
        implicitWidth: 240
        radius: Tokens.radius.sm
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
    }
}
