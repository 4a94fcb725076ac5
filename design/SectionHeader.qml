import QtQuick
import Kestrova.Design

// The small capitalised caption above a list.
Item {
    id: header

    property string text

    implicitWidth: caption.implicitWidth + 32
    implicitHeight: caption.implicitHeight + 16
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Text {
        id: caption
        x: 16
        y: 12
        width: header.width - 32
        text: header.text.toUpperCase()
        textFormat: Text.PlainText
        font: Tokens.typo.caption
        color: Tokens.color.textFaint
    }
}
