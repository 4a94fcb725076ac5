import QtQuick
import Kestrova.Design

// One labelled row of a settings form: the label at the leading edge, the content at the trailing.
Item {
    id: row
    property string label
    default property alias content: holder.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(28, holder.childrenRect.height)

    Text {
        anchors.left: parent.left
        y: 0
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: row.label
        font: Tokens.typo.body
        color: Tokens.color.text
    }
    Item {
        id: holder
        anchors.right: parent.right
        width: childrenRect.width
        height: childrenRect.height
    }
}
