import QtQuick
import Kestrova.Design

// The one look of every menu, the window's menu bar and the rows' menus alike: the surface colour
// with a hairline border and small corners, light or dark with the window. rowHeight is the height
// of an entry; rowFill the colour under the entry pointed at.
Rectangle {
    readonly property real rowHeight: 28
    readonly property real padding: 4
    readonly property color rowFill: Tokens.color.accent

    implicitWidth: 240
    radius: Tokens.radius.sm
    color: Tokens.color.surface
    border.width: 1
    border.color: Tokens.color.border
}
