import QtQuick
import Kestrova.Design

// The column of module buttons at the window's left edge. A click writes selection (also when it
// is already the clicked module); callers keep selection in step with a Binding and follow
// selectionChanged. badges lists the modules that show the dot. Where the window is too short for
// all of them (a small screen, a large scale) the column scrolls.
Item {
    id: sidebar

    property string selection: "omnisweep"
    property var badges: []

    implicitWidth: Tokens.layout.sidebarWidth
    width: Tokens.layout.sidebarWidth

    // A module chosen elsewhere (the Modules menu, a suggestion) shows selected in a scrolled column.
    onSelectionChanged: scroller.reveal(column.itemFor(selection))
    onHeightChanged: scroller.reveal(column.itemFor(selection))

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    ScrollingContent {
        id: scroller
        objectName: "sidebarScroller"
        y: Tokens.layout.titlebarHeight
        width: parent.width
        height: Math.max(0, parent.height - y)

        Item {
            // Room under the last button, so the end of a scrolled column reads as its end.
            implicitHeight: column.height + 8

            Column {
                id: column
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                function itemFor(module) {
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].modelData === module)
                            return children[i].children[0]
                    return null
                }

                Repeater {
                    model: Modules.allCases
                    Column {
                        id: entry
                        required property string modelData
                        spacing: 8
                        SidebarItem {
                            objectName: "sidebarItem_" + entry.modelData
                            module: entry.modelData
                            selected: sidebar.selection === entry.modelData
                            badge: sidebar.badges.indexOf(entry.modelData) >= 0
                            action: () => sidebar.selection = entry.modelData
                        }
                        // Sets the last two modules apart from the others.
                        Item {
                            visible: entry.modelData === "orbiscope"
                            width: 1
                            height: 16
                        }
                    }
                }
            }
        }
    }
}
