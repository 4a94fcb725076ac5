import QtQuick
import QtQuick.Controls
import Kestrova.Design

// A screen's content (one item) in a place that may be shorter than it, as on a laptop's screen:
// it scrolls then, with its bar drawn so a cut row never passes for the last one, and the content
// keeps clear of the bar. As tall as its content unless given a height; a screen gives it what its
// buttons leave, so they stay in view below or beside it.
Flickable {
    id: area

    default property Item content: null
    // The content's vertical place where it is shorter than the area: 0 top, 0.5 centred.
    property real alignment: 0
    readonly property bool scrolls: contentHeight > height + 0.5
    readonly property alias scrollBar: bar

    // Scrolls as little as brings `item` (inside the content) whole into view.
    function reveal(item) {
        if (!item || !area.content)
            return
        const top = item.mapToItem(holder, 0, 0).y
        const bottom = top + item.height
        if (top < contentY)
            contentY = Math.max(0, top)
        else if (bottom > contentY + height)
            contentY = Math.min(contentHeight - height, bottom - height)
    }

    implicitHeight: content ? content.implicitHeight : 0
    contentWidth: width
    contentHeight: holder.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {
        id: bar
        objectName: area.objectName.length > 0 ? area.objectName + "ScrollBar" : "scrollBar"
        policy: area.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    Item {
        id: holder
        y: area.scrolls ? 0 : Math.max(0, (area.height - height) * area.alignment)
        width: area.width - (area.scrolls ? bar.width + 4 : 0)
        height: area.content ? area.content.height : 0
        children: area.content ? [area.content] : []
    }

    Binding {
        target: area.content
        when: area.content !== null
        property: "width"
        value: holder.width
        restoreMode: Binding.RestoreNone
    }
}
