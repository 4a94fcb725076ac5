import QtQuick
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The tray monitor's window: the menu popover under the tray icon (or in the middle of the screen,
// from the window's menu), hidden again when it loses the focus, on Escape and when it asks for the
// main window. Its requests to open the main window or the settings go to the main window.
Window {
    id: popoverWindow

    property AppStore store

    signal openWindowRequested()
    signal settingsRequested()

    width: Tokens.layout.menuPopoverWidth
    // As tall as the panel's content: five or six tiles, the busiest apps, what is worth doing.
    height: popoverPanel.implicitHeight
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Tokens.color.bg

    // The tray icon's place is unknown: the middle of the screen.
    function showCentred() {
        x = Math.max(0, (Screen.width - width) / 2)
        y = Math.max(0, (Screen.height - height) / 2)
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
        store: popoverWindow.store
        focus: true
        Keys.onEscapePressed: popoverWindow.hide()
        onOpenWindowRequested: {
            popoverWindow.hide()
            popoverWindow.openWindowRequested()
        }
        onSettingsRequested: popoverWindow.settingsRequested()
    }
}
