import QtQuick
import Kestrova.Design

// Four flexible columns of tool tiles, 12 points apart both ways. A click on a tile opens the
// tool; a click on its star only toggles the favourite.
Item {
    id: grid
    property var tools: []
    signal openTool(string id)
    signal toggleFavorite(string id)

    readonly property real cellWidth: Math.max(10, (width - 3 * 12) / 4)
    implicitHeight: flow.implicitHeight
    height: flow.implicitHeight

    Flow {
        id: flow
        width: grid.width
        spacing: 12
        Repeater {
            model: grid.tools
            delegate: Item {
                id: cell
                required property var modelData
                objectName: "tool_" + modelData.id
                width: grid.cellWidth
                height: tile.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name + ": " + modelData.description
                Accessible.onPressAction: grid.openTool(modelData.id)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: grid.openTool(cell.modelData.id)
                }
                ToolTile {
                    id: tile
                    anchors.fill: parent
                    symbol: cell.modelData.symbol
                    name: cell.modelData.name
                    description: cell.modelData.description
                    favorite: cell.modelData.favorite
                    toggleFavoriteAction: () => grid.toggleFavorite(cell.modelData.id)
                }
            }
        }
    }
}
