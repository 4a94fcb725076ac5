import QtQuick
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The review screen of one module: categories, their groups (or buckets, or application
// filters), the findings to tick, and the run of one category after a confirmation. It shows the
// run's manager category; Back returns the run to its results.
Item {
    id: root

    property AppStore store
    // The raw value of the module whose results it reviews (store.selection's form).
    property string module
    readonly property FindingManagerPresenter presenter: manager

    FindingManagerPresenter {
        id: manager
        store: root.store
        module: root.module
    }

    ManagerLayout {
        anchors.fill: parent
        title: manager.title
        backAction: () => manager.back()
        pane1: ManagerCategoryPane {
            presenter: manager
        }
        pane2: ManagerGroupPane {
            presenter: manager
        }
        pane3: ManagerItemPane {
            presenter: manager
            onGetInfo: (path, name) => {
                infoSheet.name = name
                infoSheet.lines = manager.fileInfo(path)
                infoSheet.open()
            }
            onQuickLook: (path, name) => {
                quickLook.name = name
                quickLook.content = manager.preview(path)
                quickLook.open()
            }
        }
        bottomBar: BottomBar {
            objectName: "bottomBar"
            summary: manager.summary
            actionTitle: manager.actionTitle
            enabled: manager.actionEnabled
            action: () => confirmDialog.open()
        }
    }

    ManagerConfirmDialog {
        id: confirmDialog
        title: manager.actionTitle
        question: manager.confirmText
        onAccepted: manager.confirm()
    }
    ManagerInfoSheet {
        id: infoSheet
    }
    ManagerPreview {
        id: quickLook
    }
}
