import QtQuick
import QtQuick.Controls
import Kestrova.Design
import Kestrova.Screens

// The list column beside the map: the level's title with Select All, its largest children with
// check boxes, how many more there are, and Review & Remove.
Item {
    id: list

    property OrbiscopeController controller
    signal confirmRequested

    Item {
        id: header
        width: parent.width
        height: Math.max(title.implicitHeight, selectAll.height) + 8
        Text {
            id: title
            objectName: "levelTitle"
            anchors.left: parent.left
            anchors.right: selectAll.left
            anchors.rightMargin: 8
            y: (parent.height - 8 - height) / 2
            text: list.controller.levelTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Tokens.typo.headline
            color: Tokens.color.onTint
        }
        AppButton {
            id: selectAll
            objectName: "selectAllButton"
            anchors.right: parent.right
            title: "Select All"
            variant: "ghost"
            size: "sm"
            onTint: true
            action: () => list.controller.selectAll()
        }
    }

    // The rows scroll where the list is shorter than them (a laptop's screen), between the title
    // and Review & Remove, which stay in view.
    ScrollingContent {
        objectName: "listRows"
        anchors.top: header.bottom
        width: parent.width
        height: Math.min(implicitHeight, list.height - header.height - review.height - 12)

        Column {
            id: rows

            Repeater {
                objectName: "rows"
                model: list.controller.rows
                OrbiscopeRow {
                    required property var model
                    width: rows.width
                    row: model
                    controller: list.controller
                }
            }

            Text {
                objectName: "moreItems"
                visible: list.controller.moreText.length > 0
                topPadding: 6
                text: list.controller.moreText
                font: Tokens.typo.footnote
                color: Tokens.color.onTintMuted
            }
        }
    }

    AppButton {
        id: review
        objectName: "reviewButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        title: "Review & Remove"
        variant: "primary"
        size: "md"
        onTint: true
        loading: list.controller.removing
        enabled: list.controller.selectedCount > 0
        action: () => list.confirmRequested()
    }
}
