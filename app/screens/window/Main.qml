import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The main window: the root view, the menus (Linux has no global menu bar: "Modules", the settings
// and "Check for Updates…" are in the window's own menu bar), the settings window, and the tray
// monitor where the desktop has a tray. While the tray icon shows, closing the window hides it and
// the program goes on in the tray; without a tray, closing the window quits.
ApplicationWindow {
    id: window

    required property AppStore appStore
    // The one update store and the way out of the program; tests hand in their own.
    property var updater: UpdaterStore
    property var quitAction: () => Qt.quit()

    visible: true
    title: "Wox Quorvanel"
    color: Tokens.color.bg

    // The window's start-up task: opens the database and starts the program's work.
    Component.onCompleted: appStore.bootNow()
    // The start waits for the database folder or sets right a run cut short: the modules and the
    // settings have nothing to work on yet.
    readonly property bool starting: appStore !== null && appStore.startupWait.length > 0

    // The monitor is a popover: the window taking the focus back from it puts it away. The panel's
    // own activity does not tell, it counts as active while the window it belongs to is.
    property bool focusWasAway: false
    onActiveFocusItemChanged: {
        if (!activeFocusItem) {
            focusWasAway = true
        } else if (focusWasAway) {
            focusWasAway = false
            if (popover.item)
                popover.item.hide()
        }
    }

    onClosing: close => {
        if (trayHost.shown) {
            close.accepted = false
            window.hide()
        } else {
            window.quitAction()
        }
    }

    function showWindow() {
        window.show()
        window.raise()
        window.requestActivate()
    }

    function checkForUpdates() {
        updateSheet.open()
        window.updater.checkForUpdates()
    }

    WindowPresenter {
        id: presenter
        store: window.appStore
    }

    // Its size, smallest size and place follow the free area of the screen it is on.
    WindowFit {
        window: window
        extraHeight: menu.implicitHeight
    }

    menuBar: MenuBar {
        id: menu
        objectName: "menuBar"

        delegate: MenuBarItem {
            id: menuBarItem
            // Escape closes the open menu through its title, as a click on the title does. A menu
            // that closed itself on Escape while the pointer rested on its title left the bar
            // believing it open: the next title pointed at opened on its own and the click on it
            // closed it again, so it took two clicks.
            Shortcut {
                sequences: [StandardKey.Cancel]
                enabled: menuBarItem.menu !== null && menuBarItem.menu.visible
                onActivated: menuBarItem.triggered()
            }
            implicitHeight: 28
            leftPadding: 10
            rightPadding: 10
            contentItem: Text {
                text: menuBarItem.text
                font: Tokens.typo.body
                color: Tokens.color.text
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Tokens.radius.xs
                color: menuBarItem.highlighted ? Tokens.color.surfaceSelected : "transparent"
            }
        }
        background: Rectangle {
            implicitHeight: 30
            color: Tokens.color.surface
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Tokens.color.border
            }
        }

        WindowMenu {
            objectName: "fileMenu"
            title: "File"
            Action {
                objectName: "settingsAction"
                text: "Settings…"
                shortcut: "Ctrl+,"
                enabled: !window.starting
                onTriggered: settingsWindow.showSettings()
            }
            // Where the desktop has no tray to hold the monitor, the window's menu opens it.
            Action {
                objectName: "monitorAction"
                text: "System Monitor"
                enabled: !trayHost.shown
                onTriggered: popover.open().showCentred()
            }
            WindowMenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: window.quitAction()
            }
        }
        WindowMenu {
            id: modulesMenu
            objectName: "modulesMenu"
            title: "Modules"
            // The current module is one choice among the nine.
            ActionGroup {
                id: moduleChoices
                exclusive: true
            }
            Instantiator {
                model: presenter.modulesMenu
                delegate: Action {
                    required property var modelData
                    objectName: "moduleAction-" + modelData.module
                    text: modelData.title
                    shortcut: modelData.shortcut
                    enabled: !window.starting
                    checkable: true
                    checked: window.appStore !== null && window.appStore.selection === modelData.module
                    ActionGroup.group: moduleChoices
                    onTriggered: {
                        window.appStore.selection = modelData.module
                        checked = Qt.binding(() => window.appStore !== null
                                                   && window.appStore.selection === modelData.module)
                    }
                }
                onObjectAdded: (index, object) => modulesMenu.insertAction(index, object)
                onObjectRemoved: (index, object) => modulesMenu.removeAction(object)
            }
            WindowMenuSeparator {}
            Action {
                objectName: "backAction"
                text: "Back"
                shortcut: "Ctrl+["
                enabled: presenter.canGoBack && !window.starting
                onTriggered: presenter.goBack()
            }
        }
        WindowMenu {
            objectName: "helpMenu"
            title: "Help"
            Action {
                objectName: "updateAction"
                text: "Check for Updates…"
                enabled: window.updater.hasController && !window.updater.checking
                onTriggered: window.checkForUpdates()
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

    // Makes every blurred effect once, unseen, at the start, so that each builds its shaders while
    // the disk most likely has room: an effect first drawn later, on a disk a download filled
    // meanwhile, would find no room for its shader file and be drawn flat or doubled.
    Loader {
        id: effectShaders
        active: Appearance.effects
        visible: false
        sourceComponent: Item {
            GlassCard {}
            RunButton {}
        }
        onLoaded: Qt.callLater(() => effectShaders.active = false)
    }

    UpdateCheckSheet {
        id: updateSheet
        updater: window.updater
    }

    // Bringing the program to the front reads the permissions again.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                window.appStore.refreshPermissionsNow()
        }
    }

    // The settings window and the tray popover are built from their files the first time they are
    // asked for: the start-up neither builds them nor loads their types.
    Loader {
        id: settingsWindow
        objectName: "settingsLoader"
        active: false
        function showSettings() {
            if (!active) {
                setSource(Qt.resolvedUrl("SettingsWindow.qml"), { store: window.appStore })
                active = true
            }
            item.showSettings()
        }
    }

    // A later start of the program shows this window and ends.
    Connections {
        target: SingleInstance
        function onShowRequested() {
            window.showWindow()
        }
    }

    TrayHost {
        id: trayHost
        objectName: "trayHost"
        wanted: presenter.menuInserted
        title: "Wox Quorvanel"
        onActivated: iconArea => popover.open().toggleAt(iconArea)
        onOpenRequested: window.showWindow()
        onQuitRequested: window.quitAction()
    }

    Loader {
        id: popover
        objectName: "popoverLoader"
        active: false
        function open() {
            if (!active) {
                setSource(Qt.resolvedUrl("TrayPopover.qml"), { store: window.appStore })
                active = true
            }
            return item
        }
    }
    Connections {
        target: popover.item
        ignoreUnknownSignals: true
        function onOpenWindowRequested() {
            window.showWindow()
        }
        function onSettingsRequested() {
            settingsWindow.showSettings()
        }
    }
}
