import QtQuick
import Kestrova.Design

// The health verdict as a pill: a dot in the verdict's tone and its label. score is a raw value
// ("excellent", "good", "fair", "requiresAttention", "critical", "unknown"); other text reads as
// "unknown".
Item {
    id: badge

    property string score: "unknown"
    property bool onTint: false
    readonly property string label: Geometry.healthLabel(score)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 26
    width: implicitWidth
    height: 26
    Accessible.role: Accessible.StaticText
    Accessible.name: "System health: " + label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: badge.onTint ? Tokens.color.glass : Tokens.color.surface
        border.width: 1
        border.color: badge.onTint ? Tokens.color.glassBorder : Tokens.color.border
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            objectName: "healthDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Tokens.color[Geometry.healthTone(badge.score)]
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: badge.label
            font: Tokens.typo.footnote
            color: badge.onTint ? Tokens.color.onTint : Tokens.color.text
        }
    }
}
