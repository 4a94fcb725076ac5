import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The main window: the root view, the menus (Linux has no global menu bar: "Modules", the settings
// and "Check for Updates…" are in the window's own menu bar), the settings window, and the tray
// monitor where the desktop has a tray. The only reader of the `store` context property.
ApplicationWindow {
    id: window

    readonly property AppStore appStore: store

    width: Tokens.layout.windowDefault.width
    height: Tokens.layout.windowDefault.height + menu.implicitHeight
    minimumWidth: Tokens.layout.windowMin.width
    minimumHeight: Tokens.layout.windowMin.height + menu.implicitHeight
    visible: true
    title: "Wox Quorvanel"

    // The window's start-up task: opens the database and starts the program's work.
    Component.onCompleted: appStore.bootNow()

    WindowPresenter {
        id: presenter
        store: window.appStore
    }

    menuBar: MenuBar {
        id: menu
        Menu {
            title: "File"
            Action {
                text: "Settings…"
                shortcut: StandardKey.Preferences
                onTriggered: settingsWindow.showSettings()
            }
            // Where the desktop has no tray to hold the monitor, the window's menu opens it.
            Action {
                text: "System Monitor"
                enabled: !trayHost.shown
                onTriggered: {
                    popover.active = true
                    popover.item.showCentred()
                }
            }
            MenuSeparator {}
            Action {
                text: "Quit"
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        Menu {
            id: modulesMenu
            title: "Modules"
            Instantiator {
                model: presenter.modulesMenu
                delegate: Action {
                    required property var modelData
                    text: modelData.title
                    shortcut: modelData.shortcut
                    checkable: true
                    checked: window.appStore.selection === modelData.module
                    onTriggered: {
                        window.appStore.selection = modelData.module
                        checked = Qt.binding(() => window.appStore.selection === modelData.module)
                    }
                }
                onObjectAdded: (index, object) => modulesMenu.insertAction(index, object)
                onObjectRemoved: (index, object) => modulesMenu.removeAction(object)
            }
            MenuSeparator {}
            Action {
                text: "Back"
                shortcut: "Ctrl+["
                enabled: presenter.canGoBack
                onTriggered: presenter.goBack()
            }
        }
        Menu {
            title: "Help"
            Action {
                text: "Check for Updates…"
                enabled: UpdaterStore.hasController && !UpdaterStore.checking
                onTriggered: UpdaterStore.checkForUpdates()
            }
        }
    }

    RootView {
        // The screenshot run finds the view it draws by this name.
        objectName: "rootView"
        anchors.fill: parent
        store: window.appStore
        badges: presenter.badges
    }

    // Bringing the program to the front reads the permissions again.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                window.appStore.refreshPermissionsNow()
        }
    }

    // The settings window and the tray popover are built the first time they are asked for, so
    // the start-up builds only the main window.
    Loader {
        id: settingsWindow
        active: false
        sourceComponent: SettingsWindow {
            store: window.appStore
        }
        function showSettings() {
            active = true
            item.showSettings()
        }
    }

    TrayHost {
        id: trayHost
        wanted: presenter.menuInserted
        title: "Wox Quorvanel"
        onActivated: (x, y) => {
            popover.active = true
            popover.item.toggleAt(x, y)
        }
    }

    Loader {
        id: popover
        active: false
        sourceComponent: Window {
            width: Tokens.layout.menuPopoverWidth
            // As tall as the panel's content: five or six tiles, the busiest apps, what is worth doing.
            height: popoverPanel.implicitHeight
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
            color: Tokens.color.bg
            // The tray icon's place is unknown: the middle of the screen.
            function showCentred() {
                this.x = Math.max(0, (Screen.width - width) / 2)
                this.y = Math.max(0, (Screen.height - height) / 2)
                show()
                requestActivate()
            }
            function toggleAt(x, y) {
                if (visible) {
                    hide()
                    return
                }
                this.x = Math.max(0, x - width / 2)
                this.y = y
                show()
                requestActivate()
            }
            onActiveChanged: if (!active) hide()
            // Every showing measures the Trash again.
            onVisibleChanged: if (visible) popoverPanel.shown()
            MenuPopover {
                id: popoverPanel
                width: parent.width
                store: window.appStore
                onOpenWindowRequested: {
                    window.show()
                    window.raise()
                    window.requestActivate()
                }
                onSettingsRequested: settingsWindow.showSettings()
            }
        }
    }
}
