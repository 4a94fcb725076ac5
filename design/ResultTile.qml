import QtQuick
import Kestrova.Design

// One module's or category's result as a card on the tinted background. kind: "omnisweep",
// "action", "info", "dimmed", "empty" or "error". An absent toggleAction or reviewAction hides its
// control, and so does an absent primaryAction a dimmed tile's "Enable": a category that is not
// scanned at all has nothing to enable. "Retry" stays and does nothing without primaryAction.
Item {
    id: tile

    property string module: "omnisweep"
    property string kind: "action"
    property string stat
    property string unit
    property var subtitle: null
    property bool checked: false
    property string primaryTitle
    property var toggleAction: null
    property var reviewAction: null
    property var primaryAction: null
    readonly property bool hovering: hover.hovered
    readonly property string accessibleLabel: Modules.title(module) + ", " + stat + " " + unit
        + (kind === "omnisweep" ? (checked ? ", selected" : ", not selected") : "")
    readonly property bool hasSubtitle: subtitle !== null && subtitle !== undefined

    implicitWidth: Math.max(topRow.implicitWidth, bottomRow.implicitWidth) + 32
    implicitHeight: Math.max(Tokens.layout.tileMinHeight, topRow.implicitHeight + 16 + bottomRow.implicitHeight + 32)
    readonly property real figureOpacity: kind === "dimmed" ? Tokens.dimmedFigureOpacity : 1
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleLabel

    HoverHandler {
        id: hover
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Tokens.tileShade(tile.hovering)
        border.width: 1
        border.color: Tokens.color.glassBorder
        Behavior on color {
            ColorAnimation {
                duration: Tokens.motion.fast * 1000
                easing.type: Easing.OutQuad
            }
        }
    }

    Item {
        id: topRow
        x: 16
        y: 16
        width: tile.width - 32
        implicitWidth: heading.implicitWidth + 8 + 56
        implicitHeight: 56

        // The row's items align at their tops.
        Row {
            id: heading
            spacing: 8
            anchors.top: parent.top
            Checkbox {
                objectName: "tileCheckbox"
                visible: tile.kind === "omnisweep" && typeof tile.toggleAction === "function"
                anchors.verticalCenter: parent.verticalCenter
                checkState: tile.checked ? "on" : "off"
                onTint: true
                toggle: tile.toggleAction
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Modules.title(tile.module)
                textFormat: Text.PlainText
                font: Tokens.typo.headline
                color: Tokens.color.onTint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.hasSubtitle
                text: tile.hasSubtitle ? tile.subtitle : ""
                textFormat: Text.PlainText
                font: Tokens.typo.footnote
                color: Tokens.color.onTint
            }
        }
        ModuleGlyph {
            id: glyph
            anchors.right: parent.right
            anchors.top: parent.top
            module: tile.module
            size: 56
            opacity: tile.figureOpacity
        }
    }

    Item {
        id: bottomRow
        x: 16
        width: tile.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        implicitWidth: statArea.implicitWidth + 8 + buttons.implicitWidth
        implicitHeight: Math.max(statArea.implicitHeight, buttons.implicitHeight)
        height: implicitHeight

        Column {
            id: statArea
            anchors.bottom: parent.bottom
            spacing: 2
            readonly property bool labelled: tile.kind === "error" || tile.kind === "empty"

            Row {
                visible: statArea.labelled
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: tile.kind === "error" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                    size: Tokens.typo.headline.pixelSize
                    color: tile.kind === "error" ? Tokens.color.onTintWarning : Tokens.color.onTint
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.kind === "error" ? "Couldn't scan" : "Nothing to clean"
                    font: Tokens.typo.headline
                    color: tile.kind === "error" ? Tokens.color.onTintWarning : Tokens.color.onTint
                }
            }
            FigureText {
                objectName: "tileStat"
                visible: !statArea.labelled
                opacity: tile.figureOpacity
                text: tile.stat
                font: Tokens.typo.stat
                color: Tokens.color.onTint
            }
            Text {
                visible: !statArea.labelled
                text: tile.unit
                textFormat: Text.PlainText
                font: Tokens.typo.footnote
                // Small text: only the full on-tint colour reads at 4.5:1 here.
                color: Tokens.color.onTint
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 8

            AppButton {
                objectName: "reviewButton"
                visible: (tile.kind === "omnisweep" || tile.kind === "action") && typeof tile.reviewAction === "function"
                anchors.verticalCenter: parent.verticalCenter
                title: "Review"
                variant: tile.kind === "omnisweep" ? "secondary" : "ghost"
                size: "sm"
                onTint: true
                action: tile.reviewAction
            }
            AppButton {
                objectName: "primaryButton"
                visible: tile.kind === "action" && typeof tile.primaryAction === "function"
                anchors.verticalCenter: parent.verticalCenter
                title: tile.primaryTitle
                variant: "secondary"
                size: "sm"
                onTint: true
                action: tile.primaryAction
            }
            AppButton {
                objectName: "enableButton"
                visible: tile.kind === "dimmed" && typeof tile.primaryAction === "function"
                anchors.verticalCenter: parent.verticalCenter
                title: "Enable"
                variant: "ghost"
                size: "sm"
                onTint: true
                action: tile.primaryAction
            }
            AppButton {
                objectName: "retryButton"
                visible: tile.kind === "error"
                anchors.verticalCenter: parent.verticalCenter
                title: "Retry"
                variant: "secondary"
                size: "sm"
                onTint: true
                action: () => {
                    if (typeof tile.primaryAction === "function")
                        tile.primaryAction();
                }
            }
        }
    }
}
