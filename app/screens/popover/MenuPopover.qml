import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The tray monitor's panel: health, live tiles, the busiest processes, what is worth doing and the
// quick actions. Every text and state comes from MenuPopoverPresenter; this file only lays out.
// The host shows it in a frameless window (or from the window's menu) and answers the two requests.
Rectangle {
    id: root

    property AppStore store
    readonly property alias presenter: presenter

    // Bring the main window forward (the host activates the program first).
    signal openWindowRequested()
    // Open the settings window.
    signal settingsRequested()

    // The host calls this each time the panel comes into view: the Trash is measured anew.
    function shown() {
        presenter.shown();
    }

    width: 360
    implicitWidth: 360
    // The whole content; a host with less room gives a smaller height, and the middle scrolls
    // between the header and the quick actions, which stay in view.
    implicitHeight: 16 + header.implicitHeight + 12 + body.implicitHeight + 12 + footer.implicitHeight + 16
    height: implicitHeight
    color: Tokens.color.bg

    MenuPopoverPresenter {
        id: presenter
        store: root.store
        onOpenWindowRequested: root.openWindowRequested()
    }

    Component.onCompleted: presenter.shown()

    RowLayout {
        id: header
        objectName: "header"
        x: 16
        y: 16
        width: root.width - 32
        spacing: 8
        HealthBadge {
            objectName: "healthBadge"
            score: presenter.healthScore
            onTint: false
        }
        Text {
            objectName: "healthText"
            text: presenter.header
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.text
        }
        Item {
            Layout.fillWidth: true
        }
        Pressable {
            objectName: "openMain"
            implicitWidth: 24
            implicitHeight: 24
            Accessible.name: "Open Wox Quorvanel"
            action: () => root.openWindowRequested()
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up.forward.app"
                size: 15
                color: Tokens.color.textMuted
            }
        }
    }

    ScrollingContent {
        id: body
        objectName: "popoverBody"
        x: 16
        y: header.y + header.height + 12
        width: root.width - 32
        height: Math.max(0, footer.y - 12 - y)

        Column {
            spacing: 12

            TileGrid {
                objectName: "tiles"
                width: parent.width
                columns: 2
                Repeater {
                    model: presenter.tiles
                    MonitorTile {
                        required property var modelData
                        objectName: "tile" + modelData.label
                        symbol: modelData.symbol
                        label: modelData.label
                        value: modelData.value
                        detail: modelData.detail
                        progress: modelData.progress
                        warning: modelData.warning

                        SegmentBar {
                            visible: modelData.extra === "storageBar"
                            width: parent.width
                            segments: visible ? presenter.storageSegments.map(s => ({
                                        "id": s.id,
                                        "value": s.value,
                                        "tone": Tokens.color[s.tone]
                                    })) : []
                        }
                        Sparkline {
                            visible: modelData.extra === "cpuHistory"
                            width: parent.width
                            samples: root.store && root.store.monitors ? root.store.monitors.history : []
                            tone: Tokens.color.accent
                        }
                    }
                }
            }

            Column {
                objectName: "busiestApps"
                visible: presenter.processes.length > 0
                width: parent.width
                spacing: 4
                Text {
                    text: "Busiest apps"
                    font: Tokens.typo.caption
                    color: Tokens.color.textMuted
                }
                Repeater {
                    model: presenter.processes
                    RowLayout {
                        required property var modelData
                        width: parent.width
                        spacing: 8
                        Text {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Tokens.typo.footnote
                            color: Tokens.color.text
                        }
                        FigureText {
                            text: modelData.figures
                            font: Tokens.typo.footnote
                            color: Tokens.color.textMuted
                        }
                    }
                }
            }

            Column {
                objectName: "worthDoing"
                visible: presenter.recommendations.length > 0
                width: parent.width
                spacing: 4
                Text {
                    text: "Worth doing"
                    font: Tokens.typo.caption
                    color: Tokens.color.textMuted
                }
                Repeater {
                    model: presenter.recommendations
                    RowLayout {
                        required property var modelData
                        required property int index
                        objectName: "recommendation_" + modelData.id
                        width: parent.width
                        spacing: 8
                        Symbol {
                            Layout.preferredWidth: 14
                            name: modelData.symbol
                            size: 11
                            color: Tokens.color.accent
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Tokens.typo.footnote
                            color: Tokens.color.text
                        }
                        AppButton {
                            objectName: "recommendationAction"
                            title: modelData.action
                            variant: "ghost"
                            size: "sm"
                            loading: false
                            onTint: false
                            action: () => presenter.runRecommendation(index)
                        }
                    }
                }
            }
        }
    }

    // The quick actions and how the Trash's emptying goes, kept at the foot in view.
    Column {
        id: footer
        x: 16
        y: root.height - 16 - height
        width: root.width - 32
        spacing: 12

        RowLayout {
            objectName: "actions"
            width: parent.width
            spacing: 8
            AppButton {
                objectName: "emptyTrash"
                title: presenter.emptyTrashTitle
                variant: "secondary"
                size: "sm"
                enabled: presenter.canEmptyTrash
                action: () => presenter.confirmTrash = true
            }
            AppButton {
                objectName: "freeRam"
                title: "Free Up RAM"
                variant: "secondary"
                size: "sm"
                enabled: presenter.canFreeRam
                action: () => presenter.freeRam()
                HoverHandler {
                    id: ramHover
                }
                AppToolTip {
                    text: presenter.freeRamHelp
                    visible: ramHover.hovered
                }
                Accessible.description: presenter.freeRamHelp
            }
            Text {
                objectName: "ramNote"
                visible: presenter.ramNote.length > 0
                Layout.fillWidth: true
                text: presenter.ramNote
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Tokens.typo.caption
                color: Tokens.color.textMuted
            }
            Item {
                visible: presenter.ramNote.length === 0
                Layout.fillWidth: true
            }
            Pressable {
                objectName: "settings"
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Settings"
                action: () => root.settingsRequested()
                Symbol {
                    anchors.centerIn: parent
                    name: "gear"
                    size: 15
                    color: Tokens.color.textMuted
                }
            }
        }

        // The Trash being emptied, how far, then how it went.
        Column {
            objectName: "trashProgress"
            visible: presenter.trashNote.length > 0
            width: parent.width
            spacing: 6
            LinearProgress {
                objectName: "trashProgressBar"
                visible: presenter.emptyingTrash
                width: parent.width
                value: presenter.trashProgressValue
                total: presenter.trashProgressTotal
                tint: Tokens.color.accent
                // Until the entries are counted there is nothing to measure against.
                indeterminate: presenter.trashProgressValue === 0
            }
            FigureText {
                objectName: "trashCounts"
                visible: presenter.emptyingTrash
                text: presenter.emptyingTrash ? presenter.trashNote : ""
                font: Tokens.typo.caption
                color: Tokens.color.textMuted
            }
            Text {
                objectName: "trashNote"
                visible: !presenter.emptyingTrash
                width: parent.width
                text: presenter.emptyingTrash ? "" : presenter.trashNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.caption
                color: presenter.trashNoteFailed ? Tokens.color.danger : Tokens.color.textMuted
            }
        }
    }

    // Shown while the presenter asks for it; any way out cancels.
    ConfirmDialog {
        id: trashConfirmation
        objectName: "trashConfirmation"
        title: "Permanently delete everything in the Trash?"
        confirmTitle: "Empty Trash"
        deletesForGood: true
        onConfirmed: presenter.emptyTrash()
        onClosed: presenter.confirmTrash = false
    }
    Connections {
        target: presenter
        function onChanged() {
            if (presenter.confirmTrash && !trashConfirmation.visible)
                trashConfirmation.open()
            else if (!presenter.confirmTrash && trashConfirmation.visible)
                trashConfirmation.close()
        }
    }
}
