import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The results: one tile per scanned module (three above, two below), the selected totals, Run,
// and the error of a failed run.
Item {
    id: view

    property OmnisweepPresenter presenter
    property var runAction: null

    // Headline, tiles, totals, Run and the error line, 20 apart; the tiles take the height the
    // others leave.
    Column {
        id: stack
        anchors.fill: parent
        spacing: 20
        Text {
            id: headline
            objectName: "headline"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.presenter.headline
            textFormat: Text.PlainText
            font: Tokens.typo.title2
            color: Tokens.color.onTint
        }
        // Two rows sharing the height: three tiles above, two below, each row's tiles sharing its
        // width. Where the card is too short for two rows of tiles at their least height (a
        // laptop's screen), the rows scroll and Run stays in view.
        ScrollingContent {
            id: tileArea
            objectName: "tileArea"
            width: parent.width
            height: Math.max(0, stack.height - headline.height - totals.shownHeight - runButton.height
                                - errorLine.shownHeight - 3 * stack.spacing)

            Column {
                id: tileRows
                spacing: 12
                readonly property real rowHeight: Math.max(Tokens.layout.tileMinHeight,
                                                           (tileArea.height - spacing) / 2)
                Repeater {
                    model: [[0, 1, 2], [3, 4]]
                    Row {
                        id: tileRow
                        required property var modelData
                        spacing: 12
                        readonly property real tileWidth: (tileRows.width - (modelData.length - 1) * spacing) / modelData.length
                        Repeater {
                            model: tileRow.modelData
                            ResultTile {
                                required property int modelData
                                readonly property var tile: view.presenter.tiles[modelData] || ({})
                                objectName: "tile_" + (tile.module || "")
                                width: tileRow.tileWidth
                                height: tileRows.rowHeight
                                module: tile.module || "omnisweep"
                                kind: tile.kind || "empty"
                                stat: tile.stat || ""
                                unit: tile.unit || ""
                                checked: tile.checked === true
                                primaryTitle: "Clean"
                                toggleAction: tile.excluded ? null : () => view.presenter.toggleTile(modelData)
                                reviewAction: tile.excluded ? null : () => view.presenter.reviewTile(modelData)
                                primaryAction: tile.excluded ? () => view.presenter.enableTile(modelData) : null
                            }
                        }
                    }
                }
            }
        }
        Text {
            id: totals
            objectName: "totalsLine"
            readonly property real shownHeight: visible ? height + stack.spacing : 0
            visible: view.presenter.totalsLine.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.presenter.totalsLine
            textFormat: Text.PlainText
            font: Tokens.typo.footnote
            color: Tokens.color.onTintMuted
        }
        RunButton {
            id: runButton
            objectName: "runButton"
            anchors.horizontalCenter: parent.horizontalCenter
            title: "Run"
            running: false
            enabled: view.presenter.runEnabled
            action: view.runAction
        }
        Text {
            id: errorLine
            objectName: "errorLine"
            readonly property real shownHeight: visible ? height + stack.spacing : 0
            visible: view.presenter.errorText.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.presenter.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.typo.footnote
            color: Tokens.color.onTintWarning
        }
    }
}
