import QtQuick
import Kestrova.Design

// A fixed-size card for one live reading: symbol and caption, the value, an optional detail line,
// the caller's extra content and an optional progress bar; warning turns it to the danger colour.
Item {
    id: tile

    property string symbol
    property string label
    property string value
    property var detail: null
    property var progress: null
    property bool warning: false
    default property alias extra: extraSlot.data
    readonly property bool hasDetail: detail !== null && detail !== undefined
    readonly property bool hasProgress: progress !== null && progress !== undefined
    readonly property real progressFraction: hasProgress ? Geometry.unitFraction(progress) : 0

    width: 166.4
    height: 130
    implicitWidth: 166.4
    implicitHeight: 130
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ", " + value + (hasDetail ? ", " + detail : "")

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Tokens.color.surface
        border.width: 1
        border.color: tile.warning ? Tokens.scaled(Tokens.color.danger, 0.5) : Tokens.color.border
    }

    Column {
        x: 12
        y: 12
        width: tile.width - 24
        spacing: 6

        Row {
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: tile.symbol
                color: tile.warning ? Tokens.color.danger : Tokens.color.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tile.label
                textFormat: Text.PlainText
                font: Tokens.typo.caption
                color: Tokens.color.textMuted
            }
        }
        FigureText {
            objectName: "monitorValue"
            text: tile.value
            font: Tokens.typo.headline
            color: tile.warning ? Tokens.color.danger : Tokens.color.text
        }
        // Figures of equal width while the line fits; a line too long for the tile ends in "…"
        // instead of being cut through a glyph.
        Item {
            visible: tile.hasDetail
            width: parent.width
            height: detailText.height
            FigureText {
                id: detailText
                objectName: "detailFigures"
                // Hidden by opacity: a hidden row would measure nothing and never fit again.
                readonly property bool fits: implicitWidth <= parent.width
                opacity: fits ? 1 : 0
                text: tile.hasDetail ? tile.detail : ""
                font: Tokens.typo.caption
                // The faint colour reads below 4.5:1 on the tile.
                color: Tokens.color.textMuted
            }
            Text {
                objectName: "detailElided"
                visible: !detailText.fits
                width: parent.width
                text: detailText.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Tokens.typo.caption
                color: Tokens.color.textMuted
            }
        }
        Column {
            id: extraSlot
            width: parent.width
        }
        Item {
            objectName: "progressTrack"
            visible: tile.hasProgress
            width: parent.width
            height: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Tokens.color.border
            }
            Rectangle {
                objectName: "progressFill"
                width: parent.width * tile.progressFraction
                height: 4
                radius: 2
                color: tile.warning ? Tokens.color.danger : Tokens.color.accent
            }
        }
    }
}
