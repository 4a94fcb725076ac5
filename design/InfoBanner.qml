import QtQuick
import Kestrova.Design

// A rounded notice: tone icon, an emphasised lead line and a muted body line, each wrapping.
// tone: "info", "warning" or "success".
Item {
    id: banner

    property string tone: "info"
    property string lead
    property string body
    readonly property string symbol: tone === "warning" ? "exclamationmark.triangle.fill" : tone === "success" ? "checkmark.circle.fill" : "info.circle.fill"
    readonly property color iconColor: tone === "warning" ? Tokens.color.warning : tone === "success" ? Tokens.color.success : Tokens.color.accent

    implicitWidth: 400
    implicitHeight: texts.implicitHeight + 32
    Accessible.role: Accessible.StaticText
    Accessible.name: lead + ", " + body

    Rectangle {
        objectName: "bannerFill"
        anchors.fill: parent
        radius: 12
        color: banner.tone === "info" ? Tokens.color.accentSoft : Tokens.color.surface
    }
    Symbol {
        id: icon
        x: 16
        y: 16 + (Tokens.typo.headline.pixelSize * 1.21 - height) / 2
        name: banner.symbol
        size: Tokens.typo.body.pixelSize
        color: banner.iconColor
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        spacing: 2
        Text {
            width: parent.width
            text: banner.lead
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.text
            wrapMode: Text.WordWrap
        }
        Text {
            width: parent.width
            text: banner.body
            textFormat: Text.PlainText
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
            wrapMode: Text.WordWrap
        }
    }
}
