import QtQuick
import QtQuick.Controls
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// One switch per category a scan may skip, grouped by module; on means scanned.
Item {
    id: tab
    property AppStore store

    SettingsPresenter {
        id: presenter
        store: tab.store
    }

    // More switches than the tab is tall: the bar stays drawn so the list shows that it scrolls.
    Flickable {
        id: list
        objectName: "scanningList"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "scanningScrollBar"
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            width: parent.width - 12
            spacing: 6

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Untick anything you never want scanned. Omnisweep and the module skip it and show the tile dimmed with Enable."
                font: Tokens.typo.footnote
                color: Tokens.color.textMuted
            }
            Repeater {
                model: presenter.scanningTree
                delegate: Column {
                    id: section
                    required property var modelData
                    width: column.width
                    spacing: 2
                    Text {
                        topPadding: 8
                        text: section.modelData.title
                        font: Tokens.typo.headline
                        color: Tokens.color.text
                    }
                    Repeater {
                        model: section.modelData.categories
                        delegate: SettingsSwitch {
                            required property var modelData
                            objectName: "scan_" + modelData.key
                            text: modelData.title
                            // Re-read whenever the store's set changes.
                            checked: tab.store ? (tab.store.excludedCategories, presenter.isScanned(modelData.key)) : true
                            onToggled: on => presenter.setScanned(modelData.key, on)
                        }
                    }
                }
            }
        }
    }
}
