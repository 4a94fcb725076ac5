import QtQuick
import QtQuick.Controls
import Kestrova.Design

// The third pane: search, the "Select" and sort menus, the category's banner and the rows of the
// visible findings, each with its context menu; opened application rows show their files.
Item {
    id: pane

    property var presenter
    signal getInfo(string path, string name)
    signal quickLook(string path, string name)

    readonly property var items: presenter ? presenter.items : null
    property bool rowsShown: false
    Component.onCompleted: Qt.callLater(() => pane.rowsShown = true)
    readonly property bool still: presenter !== null && presenter.screenshot

    Row {
        id: header
        objectName: "itemHeader"
        x: 16
        y: 16
        width: parent.width - 32
        height: 28
        spacing: 12
        TextField {
            id: search
            objectName: "searchField"
            visible: !pane.still
            width: Math.min(260, header.width - selectMenu.width - sortMenu.width - 36)
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Search"
            font: Tokens.typo.body
            color: Tokens.color.text
            placeholderTextColor: Tokens.color.textFaint
            leftPadding: 8
            verticalAlignment: TextInput.AlignVCenter
            text: pane.presenter ? pane.presenter.search : ""
            onTextEdited: pane.presenter.search = text
            background: Rectangle {
                radius: 8
                color: Tokens.color.surface
                border.color: search.activeFocus ? Tokens.color.accent : Tokens.color.borderInput
            }
        }
        // The same places as still pictures in a screenshot.
        Rectangle {
            objectName: "searchPicture"
            visible: pane.still
            width: 260
            height: 28
            radius: 8
            color: Tokens.color.surface
            Row {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    color: Tokens.color.textFaint
                }
                Text {
                    text: "Search"
                    font: Tokens.typo.body
                    color: Tokens.color.textFaint
                }
            }
        }
        Item {
            width: Math.max(0, header.width - 36 - (pane.still ? 260 + stillSelect.width + stillSort.width
                                                               : search.width + selectMenu.width + sortMenu.width))
            height: 1
        }
        Text {
            id: stillSelect
            visible: pane.still
            anchors.verticalCenter: parent.verticalCenter
            text: "Select \u25be"
            font: Tokens.typo.body
            color: Tokens.color.accent
        }
        Text {
            id: stillSort
            visible: pane.still
            anchors.verticalCenter: parent.verticalCenter
            text: pane.presenter ? pane.presenter.sortKey + " \u25be" : ""
            font: Tokens.typo.body
            color: Tokens.color.accent
        }
        ManagerMenuButton {
            id: selectMenu
            objectName: "selectMenu"
            visible: !pane.still
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            title: "Select"
            entries: pane.presenter ? pane.presenter.selectEntries : []
            onChosen: label => pane.presenter.select(label)
        }
        ManagerMenuButton {
            id: sortMenu
            objectName: "sortMenu"
            visible: !pane.still
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            title: pane.presenter ? pane.presenter.sortKey : ""
            entries: pane.presenter ? pane.presenter.sortEntries : []
            onChosen: label => pane.presenter.chooseSort(label)
        }
    }

    Item {
        id: bannerSlot
        anchors.top: header.bottom
        anchors.topMargin: 16
        width: parent.width
        readonly property bool shown: pane.presenter && pane.presenter.banner.lead !== undefined
        height: shown ? banner.implicitHeight : 0
        InfoBanner {
            id: banner
            objectName: "banner"
            visible: bannerSlot.shown
            x: 16
            width: parent.width - 32
            tone: bannerSlot.shown ? pane.presenter.banner.tone : "info"
            lead: bannerSlot.shown ? pane.presenter.banner.lead : ""
            body: bannerSlot.shown ? pane.presenter.banner.body : ""
        }
    }

    ListView {
        id: list
        objectName: "itemList"
        anchors.top: bannerSlot.bottom
        anchors.topMargin: bannerSlot.shown ? 8 : 0
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The rows come a turn after the pane itself, so making the pane and making its first
        // rows never fall into the same frame.
        model: pane.rowsShown ? pane.items : null
        reuseItems: true
        // The first rows fill the upper half of the list; the lower half is made a turn later,
        // so making a screenful of rows never falls into one turn of the loop. A screenshot
        // draws them all at once.
        property bool filled: false
        displayMarginEnd: filled || pane.still ? 0 : -height / 2
        onCountChanged: {
            if (count > 0 && !filled)
                Qt.callLater(() => list.filled = true)
        }
        interactive: !pane.still
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
        // One handler for the context menus of every row, rather than one made with each row: it
        // finds the row under the click, and only a finding's own line opens its menu. Declared in
        // the list, it sits on the list's content, whose coordinates already include the scrolling;
        // the point is taken from wherever the handler sits, so it never counts the scrolling twice.
        TapHandler {
            id: rowMenuTap
            objectName: "rowMenuTap"
            acceptedButtons: Qt.RightButton
            onTapped: (point, button) => {
                const inContent = rowMenuTap.parent.mapToItem(list.contentItem, point.position.x, point.position.y)
                const row = list.itemAt(inContent.x, inContent.y)
                if (!row)
                    return
                const at = list.contentItem.mapToItem(row, inContent.x, inContent.y)
                if (at.y < Tokens.layout.managerRowHeight)
                    pane.openContextMenu(row, at)
            }
        }
        // New choices (a search, a sort, another group) show the new list from its top; a reload
        // of the findings keeps the place.
        // While the scene is torn down the binding hands over a presenter already half gone, which
        // no longer has the signal; only that moment is let pass without a warning.
        Connections {
            target: pane.presenter ? pane.presenter : null
            ignoreUnknownSignals: true
            function onItemsRestarted() {
                list.positionViewAtBeginning()
            }
        }
        delegate: Column {
            id: rowItem
            required property int index
            required property string findingId
            required property string name
            required property string path
            required property string symbol
            required property string subtitle
            required property string sizeText
            required property var dateText
            required property string flag
            required property string check
            required property bool selected
            required property bool locked
            required property bool expandable
            required property bool expanded
            required property var details
            required property bool isTask
            required property string lockReason
            required property bool subtitleIsPath
            objectName: "row:" + name
            width: list.width
            // A screenshot draws the first nine rows and nothing beyond them.
            visible: !pane.still || index < 9
            height: visible ? implicitHeight : 0
            FileRow {
                width: parent.width
                check: rowItem.check
                symbol: rowItem.symbol
                name: rowItem.name
                subtitle: rowItem.subtitle
                subtitleIsPath: rowItem.subtitleIsPath
                size: rowItem.sizeText
                date: rowItem.dateText === undefined ? null : rowItem.dateText
                flag: rowItem.flag
                lockReason: rowItem.lockReason
                expanded: rowItem.expanded
                expandAction: rowItem.expandable ? () => pane.presenter.toggleExpanded(rowItem.index) : null
                toggleAction: () => pane.presenter.toggle(rowItem.index)
            }
            // Only an opened application row has detail rows to make.
            Loader {
                active: rowItem.details.length > 0
                visible: active
                sourceComponent: Column {
                    Repeater {
                        model: rowItem.details
                        delegate: SubRow {
                            width: rowItem.width
                            kind: modelData.kind
                            path: modelData.path
                            size: modelData.size
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "emptyText"
        visible: pane.items !== null && pane.items.count === 0 && !pane.presenter.busy
        anchors.centerIn: list
        text: pane.presenter ? pane.presenter.emptyText : ""
        textFormat: Text.PlainText
        font: Tokens.typo.body
        color: Tokens.color.textMuted
    }

    // The context menu of one row, by the row's finding id so a reload under it cannot
    // redirect it to another finding.
    property string menuFinding
    property string menuPath
    property string menuName

    function openContextMenu(row, position) {
        menuFinding = row.findingId
        menuPath = row.path
        menuName = row.name
        let entries = [{ label: row.selected ? "Deselect" : "Select", enabled: !row.locked }]
        if (!row.isTask)
            entries = entries.concat(["Show in File Manager", "Properties", "Preview", "", "Add to Ignore List"])
        contextMenu.active = true
        const menu = contextMenu.item
        menu.entries = entries
        menu.openFrom(row, position.x, position.y)
    }

    function runRowAction(label) {
        const row = pane.items.rowOf(menuFinding)
        if (label === "Select" || label === "Deselect") {
            if (row >= 0)
                pane.presenter.toggle(row)
        } else if (label === "Show in File Manager") {
            pane.presenter.reveal(menuPath)
        } else if (label === "Properties") {
            pane.getInfo(menuPath, menuName)
        } else if (label === "Preview") {
            pane.quickLook(menuPath, menuName)
        } else if (label === "Add to Ignore List") {
            if (row >= 0)
                pane.presenter.addToIgnoreList(row)
        }
    }

    // Made when a row's menu is first opened.
    Loader {
        id: contextMenu
        active: false
        sourceComponent: Component {
            ManagerMenu {
                objectName: "rowMenu"
                parent: pane
                onChosen: label => pane.runRowAction(label)
            }
        }
    }
}
