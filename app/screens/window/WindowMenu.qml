import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A menu of the window's menu bar in the program's look, light or dark with the window.
Menu {
    id: menu

    // Escape is the bar's to handle (see its titles), so the bar always knows which menu is open.
    closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnReleaseOutsideParent
    // Kept inside the window, as the rows' menus are: moved up or left where it would cross an edge.
    margins: 4
    topPadding: surface.padding
    bottomPadding: surface.padding
    delegate: WindowMenuItem {}

    background: MenuSurface {
        id: surface
    }
}
