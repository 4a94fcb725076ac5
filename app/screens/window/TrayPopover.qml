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

    // Where the tray icon is: the window opens beside it, whole on its screen, and keeps there as
    // its content grows or shrinks. Empty when unknown: the middle of the screen.
    property rect iconArea: Qt.rect(0, 0, 0, 0)

    function place() {
        const at = PopoverPlacement.near(iconArea, width, height)
        x = at.x
        y = at.y
    }
    function showCentred() {
        iconArea = Qt.rect(0, 0, 0, 0)
        place()
        show()
        requestActivate()
    }
    function toggleAt(area) {
        if (visible) {
            hide()
            return
        }
        iconArea = area
        place()
        show()
        requestActivate()
    }
    onHeightChanged: if (visible) place()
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
