import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A tip in the look of the window's menus, light or dark with the window. side "trailing" sets it
// beside its item, centred on it, where a tip above would cover the item stacked over it; "above"
// centres it over the item; "aboveRow" sets it over the row the item is part of, from the item's
// leading edge, so it leaves that row's texts readable: `rowTop` is how far the row's top lies above
// the item's.
ToolTip {
    id: tip

    property string side: "above"
    property real rowTop: 0
    readonly property real gap: 6

    delay: 500
    x: !parent ? 0 : side === "trailing" ? parent.width + gap : side === "aboveRow" ? 0 : (parent.width - width) / 2
    y: !parent ? 0 : side === "trailing" ? (parent.height - height) / 2
                   : side === "aboveRow" ? -rowTop - height - gap / 2 : -height - gap
    width: Math.min(implicitWidth, 320)
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    margins: 6
    font: Tokens.typo.footnote

    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: Tokens.color.text
        wrapMode: Text.WordWrap
    }
    background: Rectangle {
        objectName: "toolTipFill"
        radius: Tokens.radius.sm
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
    }
}
