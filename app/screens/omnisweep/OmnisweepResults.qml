import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The results: one tile per scanned module (three above, two below), the selected totals, Run,
// and the error of a failed run.
Item {
    id: view

    property OmnisweepPresenter presenter
    property var runAction: null

    Column {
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
        Item {
            id: tileArea
            width: parent.width
            height: parent.height - headline.height - footer.height - 2 * parent.spacing
            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: 12
                Repeater {
                    model: [[0, 1, 2], [3, 4]]
                    Row {
                        id: tileRow
                        required property var modelData
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 12
                        readonly property real tileWidth: (tileArea.width - 2 * 12) / 3
                        Repeater {
                            model: tileRow.modelData
                            ResultTile {
                                required property int modelData
                                readonly property var tile: view.presenter.tiles[modelData] || ({})
                                objectName: "tile_" + (tile.module || "")
                                width: tileRow.tileWidth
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
        Column {
            id: footer
            width: parent.width
            spacing: 12
            Text {
                objectName: "totalsLine"
                visible: view.presenter.totalsLine.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.presenter.totalsLine
                textFormat: Text.PlainText
                font: Tokens.typo.footnote
                color: Tokens.color.onTintMuted
            }
            RunButton {
                objectName: "runButton"
                anchors.horizontalCenter: parent.horizontalCenter
                title: "Run"
                running: false
                enabled: view.presenter.runEnabled
                action: view.runAction
            }
            Text {
                objectName: "errorLine"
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
}
