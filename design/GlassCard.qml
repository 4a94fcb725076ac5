import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrova.Design

// The translucent rounded panel that holds a screen's content (one item, inset by
// Tokens.layout.cardInset). The panel is as wide as the card is given, at most
// Tokens.layout.cardMaxWidth and never narrower than the content needs; as tall as the card when
// fill is set, else as its content. Reduced transparency swaps glass for the opaque surface.
Item {
    id: card

    property bool fill: false
    default property Item content: null
    // Follows the appearance's setting; tests and the gallery may pin it.
    property bool reduceTransparency: Appearance.reduceTransparency
    readonly property real inset: Tokens.layout.cardInset
    readonly property real contentWidth: content ? content.implicitWidth : 0
    readonly property real contentHeight: content ? content.implicitHeight : 0
    readonly property real panelWidth: Math.max(Math.min(width, Tokens.layout.cardMaxWidth), contentWidth + 2 * inset)
    readonly property real panelHeight: fill ? height : contentHeight + 2 * inset
    readonly property alias panel: panel

    implicitWidth: contentWidth + 2 * inset
    implicitHeight: contentHeight + 2 * inset

    Item {
        id: panel
        anchors.horizontalCenter: parent.horizontalCenter
        width: card.panelWidth
        height: card.panelHeight

        // Drawn as one layer so the shadow falls from fill, border and content together.
        layer.enabled: Appearance.effects
        layer.effect: DropShadow {
            transparentBorder: true
            color: Qt.rgba(0, 0, 0, 0.28)
            radius: 30
            samples: 61
            horizontalOffset: 0
            verticalOffset: 24
        }

        Rectangle {
            objectName: "glassFill"
            anchors.fill: parent
            radius: Tokens.radius.xl
            color: card.reduceTransparency ? Tokens.color.surface : Tokens.color.glass
        }
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: card.inset
            children: card.content ? [card.content] : []
        }
        Rectangle {
            objectName: "glassBorder"
            anchors.fill: parent
            radius: Tokens.radius.xl
            color: "transparent"
            border.width: 1
            border.color: card.reduceTransparency ? Tokens.color.border : Tokens.color.glassBorder
        }
    }

    Binding {
        target: card.content
        when: card.content !== null
        property: "width"
        value: inner.width
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: card.content
        when: card.content !== null
        property: "height"
        value: card.fill ? inner.height : card.contentHeight
        restoreMode: Binding.RestoreNone
    }
}
