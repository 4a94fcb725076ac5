import QtQuick
import QtQuick.Layouts
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// What the removal runs did, month by month, with the totals, the health badge and the current
// suggestions. Drawn on the module's tint. The history is read once each time the page is shown.
Item {
    id: root
    property AppStore store
    readonly property alias presenter: presenter
    readonly property alias assistant: assistant

    ActivityPresenter {
        id: presenter
        store: root.store
    }
    RecommendationList {
        id: assistant
        store: root.store
        // Emptying the Trash cannot be undone, so the page asks first.
        confirmEmptyTrash: true
        onEmptyTrashRequested: confirm.visible = true
    }
    Component.onCompleted: presenter.load()

    GlassCard {
        id: card
        anchors.fill: parent
        anchors.margins: 24
        fill: true

        // The months and suggestions scroll where the card is too short for them.
        ScrollingContent {
            objectName: "activityList"

            ColumnLayout {
                spacing: 20

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: "What Wox Quorvanel did for you"
                        font: Tokens.typo.title1
                        color: Tokens.color.onTint
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    HealthBadge {
                        objectName: "healthBadge"
                        score: presenter.healthScore
                        onTint: true
                    }
                    Text {
                        objectName: "healthText"
                        text: presenter.healthText
                        font: Tokens.typo.headline
                        color: Tokens.color.onTint
                    }
                }

                Text {
                    objectName: "emptyText"
                    visible: presenter.runs === 0
                    text: "Nothing yet. Run Omnisweep and this page fills up."
                    font: Tokens.typo.body
                    color: Tokens.color.onTintMuted
                }

                RowLayout {
                    objectName: "tiles"
                    visible: presenter.runs > 0
                    Layout.fillWidth: true
                    spacing: 16
                    Repeater {
                        model: presenter.tiles
                        delegate: Rectangle {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: tileColumn.implicitHeight + 32
                            radius: 12
                            // The tiles' shade, not glass on glass: the stat's unit reads at 4.5:1.
                            color: Tokens.tileShade(false)
                            Column {
                                id: tileColumn
                                x: 16
                                y: 16
                                spacing: 4
                                Symbol {
                                    name: modelData.symbol
                                    size: 17
                                    color: Tokens.color.onTintMuted
                                }
                                Text {
                                    text: modelData.value
                                    font: Tokens.typo.stat
                                    color: Tokens.color.onTint
                                }
                                Text {
                                    text: modelData.caption
                                    font: Tokens.typo.footnote
                                    color: Tokens.color.onTintMuted
                                }
                            }
                        }
                    }
                }

                Column {
                    objectName: "monthList"
                    visible: presenter.runs > 0
                    Layout.fillWidth: true
                    spacing: 0
                    SectionHeader {
                        text: "By month"
                        width: parent.width
                        onTint: true
                        inset: 0
                    }
                    Repeater {
                        model: presenter.months
                        delegate: Row {
                            required property var modelData
                            height: 32
                            Text {
                                width: 90
                                height: 32
                                verticalAlignment: Text.AlignVCenter
                                text: modelData.id
                                font: Tokens.typo.body
                                color: Tokens.color.onTint
                            }
                            Text {
                                width: 80
                                height: 32
                                verticalAlignment: Text.AlignVCenter
                                text: modelData.runs
                                font: Tokens.typo.footnote
                                color: Tokens.color.onTintMuted
                            }
                            Text {
                                width: 100
                                height: 32
                                verticalAlignment: Text.AlignVCenter
                                text: modelData.items
                                font: Tokens.typo.footnote
                                color: Tokens.color.onTintMuted
                            }
                            Text {
                                height: 32
                                verticalAlignment: Text.AlignVCenter
                                text: modelData.bytes
                                font: Tokens.typo.footnote
                                color: Tokens.color.onTint
                            }
                        }
                    }
                }

                Column {
                    objectName: "suggestions"
                    visible: assistant.count > 0
                    Layout.fillWidth: true
                    spacing: 6
                    SectionHeader {
                        text: "Assistant"
                        width: parent.width
                        onTint: true
                        inset: 0
                    }
                    Repeater {
                        model: assistant.items
                        delegate: RowLayout {
                            required property var modelData
                            width: parent.width
                            spacing: 8
                            Symbol {
                                Layout.preferredWidth: 18
                                name: modelData.symbol
                                color: Tokens.color.onTint
                            }
                            Text {
                                text: modelData.text
                                font: Tokens.typo.body
                                color: Tokens.color.onTint
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            AppButton {
                                objectName: "suggestion_" + modelData.id
                                title: modelData.action
                                variant: "ghost"
                                size: "sm"
                                onTint: true
                                action: () => assistant.run(modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: confirm
        objectName: "confirmEmpty"
        visible: false
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea {
            anchors.fill: parent
        }
        Rectangle {
            anchors.centerIn: parent
            width: 360
            height: sheet.implicitHeight + 40
            radius: 12
            color: Tokens.color.surface
            border.width: 1
            border.color: Tokens.color.border
            Column {
                id: sheet
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Empty the Trash?"
                    font: Tokens.typo.headline
                    color: Tokens.color.text
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Everything in the Trash is deleted for good. This cannot be undone."
                    font: Tokens.typo.body
                    color: Tokens.color.textMuted
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    AppButton {
                        objectName: "cancelEmpty"
                        title: "Cancel"
                        variant: "secondary"
                        size: "sm"
                        action: () => confirm.visible = false
                    }
                    AppButton {
                        objectName: "confirmEmptyButton"
                        title: "Empty Trash"
                        variant: "danger"
                        size: "sm"
                        action: () => {
                            confirm.visible = false;
                            root.store.monitors.emptyTrash();
                        }
                    }
                }
            }
        }
    }
}
