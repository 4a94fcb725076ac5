import QtQuick
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The tray monitor's window: the menu popover under the tray icon (or in the middle of the screen,
// from the window's menu), as tall as its content where the screen's free area holds it and the
// popover scrolling the rest where not; hidden again when it loses the focus, on Escape and when it
// asks for the main window. Its requests to open the main window or the settings go to the main
// window.
Window {
    id: popoverWindow

    property AppStore store

    signal openWindowRequested()
    signal settingsRequested()

    width: Tokens.layout.menuPopoverWidth
    // Set by place(): the panel's content (five or six tiles, the busiest apps, what is worth
    // doing) as far as the room beside the icon goes.
    height: popoverPanel.implicitHeight
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Tokens.color.bg

    // Where the tray icon is: the window opens beside it, whole on its screen, and keeps there as
    // its content grows or shrinks. Empty when unknown: the middle of the screen.
    property rect iconArea: Qt.rect(0, 0, 0, 0)

    function place() {
        const frame = PopoverPlacement.near(iconArea, width, Math.ceil(popoverPanel.implicitHeight))
        x = frame.x
        y = frame.y
        height = frame.height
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
    // Content that grows or shrinks while shown (the Trash's progress, a suggestion more) moves it.
    Connections {
        target: popoverPanel
        function onImplicitHeightChanged() {
            if (popoverWindow.visible)
                popoverWindow.place()
        }
    }
    onActiveChanged: if (!active) hide()
    // Every showing measures the Trash again.
    onVisibleChanged: if (visible) popoverPanel.shown()

    MenuPopover {
        id: popoverPanel
        width: parent.width
        height: parent.height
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
