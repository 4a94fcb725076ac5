import QtQuick
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The one-scan screen: one view per phase of the Omnisweep run on a glass card, and the log sheet
// over the done view. In the manager phase it shows its results.
Item {
    id: screen

    property AppStore store
    property bool showLog: false

    onShowLogChanged: showLog ? logSheet.open() : logSheet.close()

    OmnisweepPresenter {
        id: presenter
        store: screen.store
    }
    readonly property alias presenter: presenter
    readonly property string phase: presenter.phase

    function run() {
        const ask = presenter.runAsk()
        if (ask.question.length === 0) {
            presenter.run(false)
            return
        }
        removalConfirmation.forGood = ask.forGood
        removalConfirmation.title = ask.question
        removalConfirmation.detail = ask.detail
        removalConfirmation.open()
    }

    Column {
        id: stack
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        GlassCard {
            objectName: "omnisweepCard"
            width: parent.width
            height: parent.height
            fill: true

            Item {
                Loader {
                    id: phaseView
                    objectName: "phaseView"
                    anchors.fill: parent
                    sourceComponent: {
                        switch (screen.phase) {
                        case "idle": return startView
                        case "scanning": return scanningView
                        case "results":
                        case "manager": return resultsView
                        case "running": return runningView
                        case "done": return doneView
                        }
                        return null
                    }
                    onLoaded: fadeIn.restart()
                }
                NumberAnimation {
                    id: fadeIn
                    target: phaseView
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: Tokens.motion.easeDuration * 1000
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }

    Component {
        id: startView
        OmnisweepStart { presenter: screen.presenter }
    }
    Component {
        id: scanningView
        OmnisweepScanning { presenter: screen.presenter }
    }
    Component {
        id: resultsView
        OmnisweepResults {
            presenter: screen.presenter
            runAction: () => screen.run()
        }
    }
    Component {
        id: runningView
        RunningView {
            title: "Cleaning up…"
            value: presenter.progressValue
            total: presenter.progressTotal
            busy: presenter.progressBusy
            countsLine: presenter.countsLine
            note: presenter.runNote
            rows: presenter.progressRows
            stopAction: () => presenter.stopRun()
        }
    }
    Component {
        id: doneView
        OmnisweepDone {
            presenter: screen.presenter
            viewLogAction: () => screen.showLog = true
        }
    }

    LogSheet {
        id: logSheet
        store: screen.store
        runId: presenter.runId
        onClosed: screen.showLog = false
    }

    ConfirmDialog {
        id: removalConfirmation
        objectName: "removalConfirmation"
        property bool forGood: false
        confirmTitle: "Delete"
        // Asked only when the run deletes something for good.
        deletesForGood: true
        onConfirmed: presenter.run(forGood)
    }
}
