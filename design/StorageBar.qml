import QtQuick
import Kestrova.Design

// How much of a volume is used, selected for removal and purgeable (all in GB), with a legend.
Column {
    id: storage

    property real used: 0
    property real selected: 0
    property real purgeable: 0
    property real total: 0
    property bool onTint: false
    readonly property var widths: Geometry.storageWidths(used, selected, purgeable, total, width)

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: Geometry.storageLabel(used, total, selected)

    CapsuleBar {
        objectName: "storageCapsule"
        width: storage.width
        height: 10
        widths: storage.widths
        colors: [Tokens.color.accent, Tokens.color.danger, Tokens.scaled(Tokens.color.textFaint, 0.6), storage.onTint ? Tokens.color.glass : Tokens.color.surface]
        gap: 1
        Accessible.ignored: true
    }

    Row {
        spacing: 16
        Accessible.ignored: true
        Repeater {
            model: [
                { text: "Used", color: Tokens.color.accent, shown: true },
                { text: "Selected", color: Tokens.color.danger, shown: Geometry.amount(storage.selected) > 0 },
                { text: "Purgeable", color: Tokens.color.textFaint, shown: Geometry.amount(storage.purgeable) > 0 },
                { text: "Free", color: storage.onTint ? Tokens.color.glassBorder : Tokens.color.border, shown: true }
            ]
            Row {
                required property var modelData
                objectName: "legend_" + modelData.text
                visible: modelData.shown
                spacing: 5
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: parent.modelData.color
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.text
                    font: Tokens.typo.caption
                    // Small text on a tint: only the full on-tint colour reads at 4.5:1.
                    color: storage.onTint ? Tokens.color.onTint : Tokens.color.textMuted
                }
            }
        }
    }
}
