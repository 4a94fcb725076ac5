import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A tip in the look of the window's menus, light or dark with the window. side "trailing" sets it
// beside its item, centred on it, where a tip above would cover the item stacked over it; "above"
// centres it over the item.
ToolTip {
    id: tip

    property string side: "above"
    readonly property real gap: 6

    delay: 500
    x: !parent ? 0 : side === "trailing" ? parent.width + gap : (parent.width - width) / 2
    y: !parent ? 0 : side === "trailing" ? (parent.height - height) / 2 : -height - gap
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
