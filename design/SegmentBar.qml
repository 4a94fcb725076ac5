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
    // Inside the bar's width whatever the ids: the items close up, then move to a new line between
    // items (Geometry.legendPositions); an id is never cut or wrapped.
    Item {
        id: legend

        property var itemWidths: []
        property real lineHeight: 0
        readonly property var positions: Geometry.legendPositions(itemWidths, width, lineHeight)

        width: bar.width
        height: positions.length > 0 ? positions[positions.length - 1].y + lineHeight : 0
        Accessible.ignored: true

        function measure() {
            const widths = [];
            let tallest = 0;
            for (let i = 0; i < legendItems.count; ++i) {
                const item = legendItems.itemAt(i);
                widths.push(item ? item.implicitWidth : 0);
                tallest = Math.max(tallest, item ? item.implicitHeight : 0);
            }
            itemWidths = widths;
            lineHeight = tallest;
        }

        Repeater {
            id: legendItems
            model: bar.segments
            onItemAdded: legend.measure()
            onItemRemoved: Qt.callLater(legend.measure)
            Row {
                required property var modelData
                required property int index
                x: index < legend.positions.length ? legend.positions[index].x : 0
                y: index < legend.positions.length ? legend.positions[index].y : 0
                spacing: 3
                onImplicitWidthChanged: legend.measure()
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
