import QtQuick
import Kestrova.Design

// Tiles in equal flexible columns, Tokens.layout.tileGap apart both ways, filled row by row.
Item {
    id: grid

    property int columns: 3
    default property alias content: positioner.data
    readonly property real cellWidth: Math.max(10, (width - (columns - 1) * Tokens.layout.tileGap) / Math.max(1, columns))

    implicitHeight: positioner.implicitHeight
    implicitWidth: positioner.implicitWidth

    Grid {
        id: positioner
        width: grid.width
        columns: Math.max(1, grid.columns)
        columnSpacing: Tokens.layout.tileGap
        rowSpacing: Tokens.layout.tileGap
        horizontalItemAlignment: Grid.AlignHCenter
        onChildrenChanged: grid.sizeCells()
    }

    onCellWidthChanged: sizeCells()

    function sizeCells() {
        for (let i = 0; i < positioner.children.length; ++i)
            positioner.children[i].width = cellWidth;
    }
}
