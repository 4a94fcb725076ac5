import QtQuick
import Kestrova.Design

// A module's start view: the large glyph beside headline, description, an optional line about the
// last scan and the Scan button, which reads "Stop" in the danger colour while scanning.
Item {
    id: hero

    property string module: "omnisweep"
    property string title
    property string body
    property var lastScan: null
    property bool scanning: false
    property var scanAction: null
    readonly property bool hasLastScan: lastScan !== null && lastScan !== undefined
    // Where the texts start: what a screen adds under the hero lines up with them.
    readonly property real textInset: texts.x

    implicitWidth: 160 + 32 + 480
    implicitHeight: Math.max(160, texts.implicitHeight)

    ModuleGlyph {
        id: glyph
        anchors.verticalCenter: parent.verticalCenter
        module: hero.module
        size: 160
    }
    Column {
        id: texts
        anchors.left: glyph.right
        anchors.leftMargin: 32
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Text {
            width: parent.width
            text: hero.title
            textFormat: Text.PlainText
            font: Tokens.typo.title1
            color: Tokens.color.onTint
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: hero.body
            textFormat: Text.PlainText
            font: Tokens.typo.body
            color: Tokens.color.onTintMuted
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "lastScan"
            visible: hero.hasLastScan
            width: parent.width
            text: hero.hasLastScan ? hero.lastScan : ""
            textFormat: Text.PlainText
            font: Tokens.typo.footnote
            // Small text on the card: the faint colour falls far below 4.5:1 there.
            color: Tokens.color.onTintMuted
            wrapMode: Text.WordWrap
        }
        Item {
            width: 1
            height: scanButton.height + 8
            AppButton {
                id: scanButton
                objectName: "scanButton"
                y: 8
                title: hero.scanning ? "Stop" : "Scan"
                variant: hero.scanning ? "danger" : "secondary"
                size: "lg"
                onTint: true
                action: hero.scanAction
            }
        }
    }
}
