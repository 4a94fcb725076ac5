import QtQuick
import Kestrova.Design

// The first pane: every category of the module with its size or count; a click on a live one
// makes it the manager's category.
Item {
    id: pane

    property var presenter

    Column {
        width: parent.width
        SectionHeader {
            width: parent.width
            text: "Categories"
        }
        Repeater {
            model: pane.presenter ? pane.presenter.categoryRows : []
            delegate: CategoryRow {
                objectName: "category:" + modelData.category
                width: pane.width
                label: modelData.label
                count: modelData.count
                selected: modelData.selected
                hasSelection: modelData.hasSelection
                live: modelData.live
                onClicked: pane.presenter.chooseCategory(modelData.category)
            }
        }
    }
}
