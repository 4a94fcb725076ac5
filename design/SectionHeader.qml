import QtQuick
import Kestrova.Design

// The small capitalised caption above a list. On a module's tinted page it draws with the on-tint
// colours; `inset` lines it up with the rows it heads.
Item {
    id: header

    property string text
    property bool onTint: false
    property real inset: 16

    implicitWidth: caption.implicitWidth + 2 * inset
    implicitHeight: caption.implicitHeight + 16
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Text {
        id: caption
        x: header.inset
        y: 12
        width: header.width - 2 * header.inset
        text: header.text.toUpperCase()
        textFormat: Text.PlainText
        font: Tokens.typo.caption
        // 4.5:1 or better: the faint colours fall below it, and so does the muted on-tint one on
        // the lighter end of a tinted page.
        color: header.onTint ? Tokens.color.onTint : Tokens.color.textMuted
    }
}
