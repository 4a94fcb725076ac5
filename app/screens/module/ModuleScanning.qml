import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The scanning phase: the module's scanning title, a busy ring, the scanner's last message and the
// bytes found so far, and Stop.
Item {
    id: view

    property ModuleScreenPresenter presenter

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 16
        Text {
            objectName: "scanningTitle"
            text: view.presenter.scanningTitle
            textFormat: Text.PlainText
            font: Tokens.typo.title2
            color: Tokens.color.onTint
        }
        // The platform's indeterminate indicator is a turning ring, at the regular control size.
        Spinner {
            objectName: "scanSpinner"
            diameter: 32
            color: Tokens.color.onTint
        }
        Text {
            objectName: "scanMessage"
            width: parent.width
            text: view.presenter.scanMessage
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: Tokens.typo.footnote
            // Near the card's light top-left corner only the full on-tint colour keeps 4.7:1.
            color: Tokens.color.onTint
        }
        FigureText {
            objectName: "soFar"
            visible: view.presenter.soFarText.length > 0
            text: view.presenter.soFarText
            font: Tokens.typo.footnote
            color: Tokens.color.onTint
        }
        Item {
            width: parent.width
            height: stop.height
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
