import QtQuick
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The screen of Cleanup, Protection, Performance, Applications and Heapwise: one view per phase
// of the module's run on a glass card, the finding manager without one, and the log sheet over
// the done view.
Item {
    id: screen

    property AppStore store
    // The module's raw value, as store.selection gives it.
    property string module
    property bool showLog: false

    ModuleScreenPresenter {
        id: presenter
        store: screen.store
        module: screen.module
    }
    readonly property alias presenter: presenter
    readonly property string phase: presenter.phase

    onShowLogChanged: showLog ? logSheet.open() : logSheet.close()

    // Asks first when the removal deletes anything for good (what the Trash has no room for
    // among it); else it starts at once.
    function clean(categories) {
        const ask = presenter.cleanAsk(categories)
        if (ask.question.length === 0) {
            presenter.clean(categories, false)
            return
        }
        removalConfirmation.categories = categories
        removalConfirmation.forGood = ask.forGood
        removalConfirmation.title = ask.question
        removalConfirmation.detail = ask.detail
        removalConfirmation.open()
    }

    Loader {
        anchors.fill: parent
        active: screen.phase === "manager"
        sourceComponent: FindingManager {
            store: screen.store
            module: screen.module
        }
    }

    GlassCard {
        id: card
        objectName: "moduleCard"
        visible: screen.phase !== "manager"
        anchors.fill: parent
        anchors.margins: 24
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
                    case "results": return summaryView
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

    Component {
        id: startView
        ModuleStart { presenter: screen.presenter }
    }
    Component {
        id: scanningView
        ModuleScanning { presenter: screen.presenter }
    }
    Component {
        id: summaryView
        ModuleSummary {
            presenter: screen.presenter
            cleanAction: categories => screen.clean(categories)
        }
    }
    Component {
        id: runningView
        RunningView {
            title: presenter.runningTitle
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
        ModuleDone {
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
        property var categories: []
        property bool forGood: false
        confirmTitle: "Delete"
        deletesForGood: true
        onConfirmed: presenter.clean(categories, forGood)
    }
}
