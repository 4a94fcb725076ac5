import QtQuick
import Kestrova.Design

// The modules of a multi-module scan with the state of each. rows: [{ module, status, text }]
// where status is "running", "done", "failed" or "waiting" (text unused for waiting).
Column {
    id: progress

    property var rows: []

    spacing: 12

    Repeater {
        model: progress.rows
        Item {
            id: row
            required property var modelData
            readonly property string status: modelData.status
            width: progress.width
            height: 32
            Accessible.role: Accessible.StaticText
            Accessible.name: Modules.title(modelData.module) + ", " + (status === "waiting" ? "Waiting" : modelData.text)

            ModuleGlyph {
                id: glyph
                anchors.verticalCenter: parent.verticalCenter
                module: row.modelData.module
                size: 32
            }
            Text {
                id: title
                anchors.left: glyph.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: Modules.title(row.modelData.module)
                font: Tokens.typo.headline
                color: Tokens.color.onTint
            }
            Item {
                id: statusMark
                visible: row.status !== "waiting"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? 16 : 0
                height: 16
                Spinner {
                    anchors.centerIn: parent
                    visible: row.status === "running"
                    color: Tokens.color.onTint
                }
                Symbol {
                    anchors.centerIn: parent
                    visible: row.status === "done" || row.status === "failed"
                    name: row.status === "done" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 16
                    color: row.status === "done" ? Tokens.color.onTintSuccess : Tokens.color.onTintWarning
                }
            }
            Text {
                objectName: "statusText"
                readonly property real room: statusMark.x - (statusMark.visible ? 12 : 0) - (title.x + title.width + 12)
                anchors.right: statusMark.visible ? statusMark.left : parent.right
                anchors.rightMargin: statusMark.visible ? 12 : 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, room))
                text: row.status === "waiting" ? "Waiting" : row.modelData.text
                textFormat: Text.PlainText
                font: Tokens.typo.footnote
                // Small text on the card: only the full on-tint colour reads at 4.5:1.
                color: row.status === "failed" ? Tokens.color.onTintWarning : Tokens.color.onTint
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
