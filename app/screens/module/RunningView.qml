import QtQuick
import Kestrova.Screens
import Kestrova.Design

// A removal under way: title, bar, counts line, what the helper is doing or that the run is
// stopping, the latest handled items and Stop.
Item {
    id: view

    property string title
    property real value: 0
    property real total: 1
    property bool busy: false
    property string countsLine
    property string note
    property var rows: []
    property var stopAction: null

    // Where the card is too short for the latest items (a laptop's screen), they scroll above
    // Stop, which stays in view.
    ScrollingContent {
        objectName: "runningList"
        width: parent.width
        height: Math.min(implicitHeight, view.height - stop.height - 16)

        Column {
            id: column
            spacing: 16
            Text {
                objectName: "runningTitle"
                text: view.title
                textFormat: Text.PlainText
                font: Tokens.typo.title2
                color: Tokens.color.onTint
            }
            LinearProgress {
                objectName: "runProgress"
                width: parent.width
                value: view.value
                total: view.total
                indeterminate: view.busy
            }
            FigureText {
                objectName: "countsLine"
                text: view.countsLine
                font: Tokens.typo.footnote
                // Near the card's light top-left corner only the full on-tint colour keeps 4.7:1.
                color: Tokens.color.onTint
            }
            Text {
                objectName: "runNote"
                visible: view.note.length > 0
                width: parent.width
                text: view.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.footnote
                color: Tokens.color.onTint
            }
            TaskProgressList {
                objectName: "progressRows"
                width: parent.width
                items: view.rows
            }
        }
    }
    AppButton {
        id: stop
        objectName: "stopRunButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        title: "Stop"
        variant: "secondary"
        size: "md"
        onTint: true
        action: view.stopAction
    }
}
