import QtQuick
import Kestrova.Design

// One finding in the manager's item pane: check box, icon with its flag badge, name and subtitle,
// date, size and an optional expand chevron. flag: "none", "locked", "keepSuggested" or
// "unsupported"; a locked row shows a locked box whatever check says. A path loses its middle when
// it doesn't fit, where its folder and file name stay readable; a sentence takes a second line
// before it loses its end.
Item {
    id: row

    property string check: "off"
    property string symbol: "doc.fill"
    property string name
    property string subtitle
    property bool subtitleIsPath: true
    property string size
    property var date: null
    property string flag: "none"
    // Said by a locked box when it is pointed at.
    property string lockReason: "Protected by the system"
    property bool expandable: false
    property bool expanded: false
    property var expandAction: null
    property var toggleAction: null
    readonly property bool showsChevron: expandable || typeof expandAction === "function"
    readonly property bool hovering: hover.hovered
    readonly property string boxState: flag === "locked" ? "locked" : check
    readonly property bool hasDate: date !== null && date !== undefined
    readonly property string accessibleValue: check === "on" ? "selected" : ""

    implicitWidth: 600
    implicitHeight: Tokens.layout.managerRowHeight
    height: Tokens.layout.managerRowHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + subtitle + ", " + size
    Accessible.description: accessibleValue

    Rectangle {
        objectName: "hoverFill"
        anchors.fill: parent
        color: row.hovering ? Tokens.color.surface : "transparent"
    }
    HoverHandler {
        id: hover
    }

    Checkbox {
        id: box
        objectName: "rowCheckbox"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        checkState: row.boxState
        lockReason: row.lockReason
        rowTop: y
        toggle: row.toggleAction
    }
    Item {
        id: iconBox
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            size: 20
            color: Tokens.color.accent
        }
        // Only a flagged row makes its badge: a list of thousands of rows mostly has none.
        Loader {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: row.flag === "keepSuggested" || row.flag === "unsupported"
            sourceComponent: row.flag === "keepSuggested" ? keepBadge : unsupportedBadge
        }
    }
    Component {
        id: keepBadge
        Rectangle {
            objectName: "keepBadge"
            width: 9
            height: 9
            radius: 4.5
            color: Tokens.color.success
            // The ring's line is centred on the disc's edge.
            Rectangle {
                anchors.centerIn: parent
                width: 10.5
                height: 10.5
                radius: 5.25
                color: "transparent"
                border.width: 1.5
                border.color: Tokens.color.bg
            }
        }
    }
    Component {
        id: unsupportedBadge
        Symbol {
            objectName: "unsupportedBadge"
            name: "circle.slash"
            size: 14
            color: Tokens.color.danger
        }
    }
    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 12
        anchors.right: dateText.visible ? dateText.left : sizeBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "nameText"
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            font: Tokens.typo.body
            color: row.flag === "locked" ? Tokens.color.textMuted : Tokens.color.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "subtitleText"
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
            elide: row.subtitleIsPath ? Text.ElideMiddle : Text.ElideRight
            wrapMode: row.subtitleIsPath ? Text.NoWrap : Text.WordWrap
            maximumLineCount: row.subtitleIsPath ? 1 : 2
        }
    }
    Text {
        id: dateText
        objectName: "dateText"
        visible: row.hasDate
        anchors.right: sizeBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.hasDate ? row.date : ""
        textFormat: Text.PlainText
        font: Tokens.typo.footnote
        color: Tokens.color.textFaint
    }
    Item {
        id: sizeBox
        objectName: "sizeBox"
        anchors.right: row.showsChevron ? chevron.left : parent.right
        anchors.rightMargin: row.showsChevron ? 12 : 16
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        height: sizeText.height
        FigureText {
            id: sizeText
            anchors.right: parent.right
            text: row.size
            font: Tokens.typo.footnote
            color: Tokens.color.textMuted
        }
    }
    // Only a row that can open makes its chevron: a list of thousands of rows mostly has none.
    Loader {
        id: chevron
        active: row.showsChevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        sourceComponent: Item {
            objectName: "chevron"
            enabled: typeof row.expandAction === "function"
            opacity: enabled ? 1 : 0.4
            Accessible.role: Accessible.Button
            Accessible.name: row.expanded ? "Hide details" : "Show details"
            Accessible.onPressAction: chevronArea.clicked(null)
            Symbol {
                anchors.centerIn: parent
                name: "chevron.right"
                size: 11
                color: Tokens.color.textFaint
                rotation: row.expanded ? 90 : 0
            }
            MouseArea {
                id: chevronArea
                anchors.fill: parent
                onClicked: {
                    if (typeof row.expandAction === "function")
                        row.expandAction();
                }
            }
        }
    }
}
