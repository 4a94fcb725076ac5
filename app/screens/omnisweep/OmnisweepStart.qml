import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The idle phase: the hero with its Scan button, and up to three suggestions of the assistant.
Item {
    id: view

    property OmnisweepPresenter presenter

    // The hero and the suggestions span the card: the glyph at the leading edge, each
    // suggestion's button at the trailing one.
    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 20
        ModuleHero {
            objectName: "hero"
            width: parent.width
            module: "omnisweep"
            title: "One scan, then you decide."
            body: view.presenter.heroBody
            lastScan: view.presenter.lastScan
            scanning: false
            scanAction: () => view.presenter.scan()
        }
        Column {
            objectName: "assistant"
            visible: view.presenter.assistant.length > 0
            width: parent.width
            spacing: 6
            // The same heading as on My Activity, where it reads at 4.5:1 or better.
            SectionHeader {
                text: "Assistant"
                width: parent.width
                onTint: true
                inset: 0
            }
            Repeater {
                model: view.presenter.assistant
                Item {
                    required property var modelData
                    objectName: "assistant_" + modelData.id
                    width: parent.width
                    height: Math.max(button.height, label.implicitHeight)
                    Symbol {
                        id: mark
                        width: 18
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.symbol
                        size: Tokens.typo.footnote.pixelSize + 2
                        color: Tokens.color.onTint
                    }
                    Text {
                        id: label
                        anchors.left: mark.right
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        textFormat: Text.PlainText
                        font: Tokens.typo.footnote
                        color: Tokens.color.onTint
                    }
                    AppButton {
                        id: button
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        title: modelData.action
                        variant: "ghost"
                        size: "sm"
                        onTint: true
                        action: () => view.presenter.runAssistant(modelData.id)
                    }
                }
            }
        }
    }
}
