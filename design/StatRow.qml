import QtQuick
import Kestrova.Design

// One statistic: a tinted round icon beside a bold line and a muted line.
Row {
    id: row

    property string symbol
    property string primary
    property string secondary
    property color tone: Tokens.color.onTintSuccess

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: primary + ", " + secondary

    Item {
        width: 44
        height: 44
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Tokens.scaled(row.tone, 0.25)
        }
        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            size: 18
            color: row.tone
        }
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            text: row.primary
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.onTint
        }
        Text {
            text: row.secondary
            textFormat: Text.PlainText
            font: Tokens.typo.footnote
            // Small text: only the full on-tint colour reads at 4.5:1 on the card.
            color: Tokens.color.onTint
        }
    }
}
