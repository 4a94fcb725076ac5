import QtQuick
import Kestrova.Design

// A thin bar split in proportion to its parts, with a legend. segments: [{ id, value, tone }]; a
// value below zero or not a number counts as 0, and parts adding up to less than 1 fill only that
// fraction of the bar.
Column {
    id: bar

    property var segments: []
    readonly property var values: segments.map(s => Geometry.segmentValue(s.value))
    readonly property var widths: Geometry.segmentWidths(values, width)
    readonly property real filledWidth: widths.reduce((sum, w) => sum + w, 0) + Math.max(0, widths.length - 1)

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: segments.map(s => s.id).join(", ")

    CapsuleBar {
        objectName: "segmentCapsule"
        width: bar.width
        height: 5
        widths: bar.widths
        colors: bar.segments.map(s => s.tone)
        gap: 1
        capsuleWidth: bar.filledWidth
        Accessible.ignored: true
    }
    // The legend wraps where the bar is narrower than its labels (a half-width tile).
    Flow {
        width: bar.width
        spacing: 8
        Accessible.ignored: true
        Repeater {
            model: bar.segments
            Row {
                required property var modelData
                spacing: 3
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: parent.modelData.tone
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.id
                    textFormat: Text.PlainText
                    font: Tokens.typo.caption
                    color: Tokens.color.textFaint
                }
            }
        }
    }
}
