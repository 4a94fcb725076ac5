import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A menu of the window's menu bar in the program's look, light or dark with the window.
Menu {
    id: menu

    // Escape is the bar's to handle (see its titles), so the bar always knows which menu is open.
    closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnReleaseOutsideParent
    topPadding: surface.padding
    bottomPadding: surface.padding
    delegate: WindowMenuItem {}

    background: MenuSurface {
        id: surface
    }
}
