import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A small pop-up menu of text entries: a string is an entry, an empty string a divider, and
// { label, enabled } an entry that may be greyed out. Choosing one closes the menu and reports it.
// openFrom() opens it at the pointer or under a button, and always inside the window: upward or
// leftward where there is no room below or to the right.
Popup {
    id: menu

    property var entries: []
    signal chosen(string label)

    // What it opens from and the window's area, in its parent's coordinates; set by openFrom().
    property rect opener
    property rect bounds
    // Kept off the window's edge by this much.
    readonly property real edgeGap: 4
    readonly property point origin: Geometry.menuOrigin(opener, Qt.size(width, height), bounds)

    // Opens from the rectangle (x, y, w, h) of `item`, or from its point (x, y) without a size.
    function openFrom(item, x, y, w, h) {
        const from = item.mapToItem(menu.parent, x, y)
        opener = Qt.rect(from.x, from.y, w || 0, h || 0)
        const window = menu.parent.mapFromItem(null, 0, 0)
        bounds = Qt.rect(window.x + edgeGap, window.y + edgeGap, menu.parent.Window.width - 2 * edgeGap,
                         menu.parent.Window.height - 2 * edgeGap)
        open()
    }

    x: origin.x
    y: origin.y
    // As wide as the widest entry, and never narrower than the surface: every entry's highlight
    // then spans the surface, as in the window's menus.
    width: Math.max(surface.implicitWidth, widestEntry + leftPadding + rightPadding)
    readonly property real widestEntry: {
        let widest = 0
        for (const entry of entries) {
            const label = typeof entry === "string" ? entry : entry.label
            widest = Math.max(widest, metrics.advanceWidth(label) + 24)
        }
        return widest
    }
    padding: surface.padding
    margins: edgeGap
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    FontMetrics {
        id: metrics
        font: Tokens.typo.body
    }

    background: MenuSurface {
        id: surface
    }

    contentItem: Column {
        id: column
        Repeater {
            model: menu.entries
            delegate: Item {
                id: entry
                readonly property bool divider: typeof modelData === "string" && modelData === ""
                readonly property string label: typeof modelData === "string" ? modelData : modelData.label
                readonly property bool usable: typeof modelData === "string" || modelData.enabled !== false
                objectName: divider ? "menuDivider" : "menuEntry:" + label
                width: menu.availableWidth
                height: divider ? 9 : surface.rowHeight
                Rectangle {
                    visible: entry.divider
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Tokens.color.border
                }
                Rectangle {
                    objectName: "entryFill"
                    visible: !entry.divider && hover.hovered && entry.usable
                    anchors.fill: parent
                    radius: Tokens.radius.xs
                    color: surface.rowFill
                }
                Text {
                    id: text
                    visible: !entry.divider
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.label
                    textFormat: Text.PlainText
                    font: Tokens.typo.body
                    color: !entry.usable ? Tokens.color.textFaint : hover.hovered ? Tokens.color.onAccent : Tokens.color.text
                }
                HoverHandler {
                    id: hover
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !entry.divider && entry.usable
                    onClicked: {
                        menu.close()
                        menu.chosen(entry.label)
                    }
                }
            }
        }
    }
}
