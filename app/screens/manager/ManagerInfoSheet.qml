import QtQuick
import Kestrova.Design

// The properties of one file, read by the program itself: path, kind, size, dates, owner and
// permissions.
ModalCard {
    id: sheet
    objectName: "infoSheet"
    cardWidth: 480

    property string name
    property var lines: []

    Text {
        width: sheet.availableWidth
        text: sheet.name
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.text
        elide: Text.ElideMiddle
    }
    Column {
        spacing: 6
        Repeater {
            model: sheet.lines
            delegate: Row {
                objectName: "info:" + modelData.label
                spacing: 12
                Text {
                    width: 90
                    text: modelData.label
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                    horizontalAlignment: Text.AlignRight
                }
                Text {
                    width: sheet.availableWidth - 102
                    text: modelData.value
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    color: Tokens.color.text
                    wrapMode: Text.WrapAnywhere
                }
            }
        }
    }
    AppButton {
        x: sheet.availableWidth - width
        title: "Done"
        variant: "secondary"
        action: () => sheet.close()
    }
}
