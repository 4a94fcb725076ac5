import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The done phase: the large glyph, the headline, what was freed with its breakdown by part, what
// was left alone, and "Review Remaining" and "Done".
Item {
    id: view

    property OmnisweepPresenter presenter

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -footer.height / 2
        width: parent.width
        spacing: 32
        ModuleGlyph {
            anchors.verticalCenter: parent.verticalCenter
            module: "omnisweep"
            size: 260
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 260 - 32
            spacing: 16
            Text {
                objectName: "doneHeadline"
                width: parent.width
                text: view.presenter.doneHeadline
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Tokens.typo.title1
                color: Tokens.color.onTint
            }
            Repeater {
                model: view.presenter.doneStats
                StatLineRow {
                    required property var modelData
                    line: modelData
                }
            }
        }
    }
    Item {
        id: footer
        width: parent.width
        height: done.height
        anchors.bottom: parent.bottom
        AppButton {
            objectName: "reviewRemainingButton"
            anchors.verticalCenter: parent.verticalCenter
            title: "Review Remaining"
            variant: "ghost"
            size: "md"
            onTint: true
            action: () => view.presenter.reviewRemaining()
        }
        AppButton {
            id: done
            objectName: "doneButton"
            anchors.right: parent.right
            title: "Done"
            variant: "primary"
            size: "md"
            onTint: true
            action: () => view.presenter.finish()
        }
    }
}
