import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The scanning phase: the five scans with the state of each, the bytes found so far and Stop.
Item {
    id: view

    property OmnisweepPresenter presenter

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 20
        Text {
            text: "Scanning your computer…"
            font: Tokens.typo.title2
            color: Tokens.color.onTint
        }
        ScanProgress {
            objectName: "scanProgress"
            width: parent.width
            rows: view.presenter.scanRows
        }
        Item {
            width: parent.width
            height: stop.height
            FigureText {
                objectName: "foundLine"
                anchors.verticalCenter: parent.verticalCenter
                text: view.presenter.foundLine
                font: Tokens.typo.footnote
                color: Tokens.color.onTint
            }
            AppButton {
                id: stop
                objectName: "stopScanButton"
                anchors.right: parent.right
                title: "Stop"
                variant: "danger"
                size: "md"
                onTint: true
                action: () => view.presenter.stopScan()
            }
        }
    }
}
