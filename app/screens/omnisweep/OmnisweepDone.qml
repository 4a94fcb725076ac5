import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The done phase: the large glyph, the headline, what was freed with its breakdown by part, what
// was left alone, the run's log, and "Review Remaining" and "Done".
Item {
    id: view

    property OmnisweepPresenter presenter
    property var viewLogAction: null

    // Centred above the footer; where the card is too short for every line (a laptop's screen),
    // they scroll and the footer's buttons stay in view.
    ScrollingContent {
        objectName: "doneLines"
        width: parent.width
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.bottomMargin: 16
        alignment: 0.5

        Row {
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
    }
    DoneFooter {
        id: footer
        width: parent.width
        anchors.bottom: parent.bottom
        viewLogAction: view.viewLogAction
        logPath: view.presenter.logPath
        showLogFileAction: () => view.presenter.revealLogFile()
        reviewRemainingAction: () => view.presenter.reviewRemaining()
        doneAction: () => view.presenter.finish()
    }
}
