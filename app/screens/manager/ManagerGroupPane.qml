import QtQuick
import QtQuick.Controls
import Kestrova.Design

// The second pane: the stored groups of the category, the size or age buckets of large and old
// files, or the application filters; one entry is always the current one.
Item {
    id: pane

    property var presenter

    Item {
        id: header
        width: parent.width
        height: caption.implicitHeight
        SectionHeader {
            id: caption
            width: parent.width
            text: "Groups"
        }
        ManagerMenuButton {
            objectName: "groupingMenu"
            visible: pane.presenter && pane.presenter.showsGroupingMenu && !pane.presenter.screenshot
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 6
            width: 120
            title: pane.presenter ? "by " + pane.presenter.grouping : ""
            entries: ["Kind", "Size", "Last opened"]
            onChosen: label => pane.presenter.grouping = label
        }
    }
    ListView {
        id: list
        objectName: "groupList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A screenshot shows the first rows as a still stack (buckets are never more than four).
        readonly property bool still: pane.presenter && pane.presenter.screenshot
        interactive: !still
        model: !pane.presenter ? [] : still ? pane.presenter.paneRows.slice(0, 14) : pane.presenter.paneRows
        delegate: CategoryRow {
            objectName: "entry:" + modelData.key
            width: list.width
            label: modelData.label
            count: modelData.count
            selected: modelData.selected
            hasSelection: modelData.hasSelection
            onClicked: pane.presenter.chooseEntry(modelData.key)
        }
        ScrollBar.vertical: ScrollBar {}
    }
}
