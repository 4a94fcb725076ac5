import QtQuick
import Kestrova.Design
import Kestrova.Screens

// The scanning face: the count of items seen and the folder being read, and Stop.
Item {
    id: face

    property OrbiscopeController controller

    GlassCard {
        x: 24
        y: 24
        width: face.width - 48
        fill: false

        Column {
            spacing: 16

            Text {
                text: "Building the map…"
                font: Tokens.typo.title2
                color: Tokens.color.onTint
            }
            OrbiscopeBusyBar {
                width: parent.width
            }
            Text {
                objectName: "progressLine"
                width: parent.width
                text: face.controller.progressLine
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideMiddle
                font: Tokens.typo.footnote
                // Near the card's light top-left corner only the full on-tint colour keeps 4.7:1.
                color: Tokens.color.onTint
            }
            Item {
                width: parent.width
                height: stop.height
                AppButton {
                    id: stop
                    objectName: "stopButton"
                    anchors.right: parent.right
                    title: "Stop"
                    variant: "danger"
                    size: "md"
                    onTint: true
                    action: () => face.controller.stopScan()
                }
            }
        }
    }
}
