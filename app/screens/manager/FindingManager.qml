import QtQuick
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The review screen of one module: categories, their groups (or buckets, or application
// filters), the findings to tick, and the run of one category after a confirmation. It shows the
// run's manager category; Back returns the run to its results.
//
// Made in stages so opening it never holds a frame: the frame and the presenter first (whose
// worker starts on the findings at once), the panes and the bar over the next frames, and the
// question, the properties sheet and the preview only when first opened.
Item {
    id: root

    property AppStore store
    // The raw value of the module whose results it reviews (store.selection's form).
    property string module
    readonly property FindingManagerPresenter presenter: manager
    // Every pane is made.
    readonly property bool complete: categoryPane.status === Loader.Ready && groupPane.status === Loader.Ready
                                     && itemPane.status === Loader.Ready && bar.status === Loader.Ready

    FindingManagerPresenter {
        id: manager
        store: root.store
        module: root.module
    }

    function showInfo(path, name) {
        infoSheet.active = true
        infoSheet.item.name = name
        infoSheet.item.lines = manager.fileInfo(path)
        infoSheet.item.open()
    }
    function showPreview(path, name) {
        quickLook.active = true
        quickLook.item.name = name
        quickLook.item.content = manager.preview(path)
        quickLook.item.open()
    }
    // Asked as the digest words it; where the Trash has no room for the ticked items, the delete
    // policy's question, for a removal that deletes them.
    function askToConfirm() {
        const ask = manager.confirmAsk()
        confirmDialog.active = true
        const dialog = confirmDialog.item
        // The digest may still be on its way: the ordinary question follows it.
        dialog.title = ask.forGood ? ask.question : Qt.binding(() => manager.confirmText)
        dialog.deletesForGood = ask.forGood ? true : Qt.binding(() => manager.confirmDeletes)
        dialog.detail = ask.detail
        dialog.forGood = ask.forGood
        dialog.confirmTitle = ask.forGood ? "Delete" : manager.actionTitle
        dialog.open()
    }

    ManagerLayout {
        anchors.fill: parent
        title: manager.title
        backAction: () => manager.back()
        pane1: Loader {
            id: categoryPane
            asynchronous: true
            sourceComponent: Component {
                ManagerCategoryPane {
                    presenter: manager
                }
            }
        }
        pane2: Loader {
            id: groupPane
            asynchronous: true
            sourceComponent: Component {
                ManagerGroupPane {
                    presenter: manager
                }
            }
        }
        pane3: Loader {
            id: itemPane
            asynchronous: true
            sourceComponent: Component {
                ManagerItemPane {
                    presenter: manager
                    onGetInfo: (path, name) => root.showInfo(path, name)
                    onQuickLook: (path, name) => root.showPreview(path, name)
                }
            }
        }
        bottomBar: Loader {
            id: bar
            asynchronous: true
            sourceComponent: Component {
                BottomBar {
                    objectName: "bottomBar"
                    summary: manager.summary
                    actionTitle: manager.actionTitle
                    enabled: manager.actionEnabled
                    action: () => root.askToConfirm()
                }
            }
        }
    }

    Loader {
        id: confirmDialog
        active: false
        sourceComponent: Component {
            ConfirmDialog {
                objectName: "confirmDialog"
                property bool forGood: false
                onConfirmed: manager.confirm(forGood)
            }
        }
    }
    Loader {
        id: infoSheet
        active: false
        sourceComponent: Component {
            ManagerInfoSheet {}
        }
    }
    Loader {
        id: quickLook
        active: false
        sourceComponent: Component {
            ManagerPreview {}
        }
    }
}
