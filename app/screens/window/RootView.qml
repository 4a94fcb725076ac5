import QtQuick
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The main window's content: the module-tinted backdrop, the sidebar, the top bar, the start-up
// error and the screen of the selected module. A change of module replaces the screen as a whole.
// While the start waits for the database folder, or sets right a run cut short, the window says so
// in place of the modules, none of which could do anything yet.
Item {
    id: root

    property AppStore store
    property var badges: []
    readonly property string selection: store ? store.selection : "omnisweep"
    readonly property bool waiting: store !== null && store.startupWait.length > 0

    // The backdrop crossfades from the previous module's tint to the new one.
    TintBackground {
        id: previousTint
        anchors.fill: parent
        module: root.selection
    }
    TintBackground {
        id: currentTint
        objectName: "tintBackground"
        anchors.fill: parent
        module: root.selection
    }
    // The first screen, Omnisweep's, is part of the window. The others are built from their files
    // when first shown: as inline components they would make the window load every screen's types,
    // and what those import, before its first frame.
    function screenFor(module) {
        switch (module) {
        case "cleanup":
        case "protection":
        case "performance":
        case "applications":
        case "heapwise": return "../module/ModuleScreen.qml"
        case "orbiscope": return "../orbiscope/OrbiscopeScreen.qml"
        case "myTools": return "../tools/MyToolsScreen.qml"
        case "myActivity": return "../activity/MyActivityScreen.qml"
        }
        return ""
    }
    // A new module gets a new screen, even where the old one was of the same kind.
    function showScreen() {
        content.sourceComponent = null
        content.source = ""
        content.shownModule = selection
        if (selection === "omnisweep") {
            content.sourceComponent = omnisweepScreen
            return
        }
        const file = screenFor(selection)
        if (file.length === 0)
            return
        const initial = { store: root.store }
        if (file === "../module/ModuleScreen.qml")
            initial.module = selection
        content.setSource(Qt.resolvedUrl(file), initial)
    }
    Component.onCompleted: showScreen()
    onSelectionChanged: {
        showScreen()
        previousTint.module = currentTint.module
        currentTint.opacity = 0
        currentTint.module = root.selection
        tintFade.restart()
    }
    NumberAnimation {
        id: tintFade
        target: currentTint
        property: "opacity"
        from: 0
        to: 1
        duration: 400
        easing.type: Easing.InOutQuad
    }

    Row {
        anchors.fill: parent
        visible: !root.waiting

        Sidebar {
            id: sidebar
            height: parent.height
            badges: root.badges
            onSelectionChanged: if (root.store && selection !== root.store.selection) root.store.selection = selection
        }
        // A click writes the sidebar's selection, which would end a plain binding: a module chosen
        // later from the Modules menu or a suggestion still shows selected there.
        Binding {
            target: sidebar
            property: "selection"
            value: root.selection
        }

        Column {
            width: parent.width - sidebar.width
            height: parent.height

            TopBar {
                id: topBar
                width: parent.width
                store: root.store
            }
            Text {
                id: bootError
                objectName: "bootError"
                visible: root.store !== null && root.store.bootError.length > 0
                width: parent.width
                padding: 16
                text: root.store ? root.store.bootError : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.body
                color: Tokens.color.onTintWarning
            }
            // What the program keeps in memory until the disk has room, while it does.
            Text {
                id: recordsHeld
                objectName: "recordsHeld"
                visible: root.store !== null && root.store.recordsHeld.length > 0
                width: parent.width
                padding: 16
                text: root.store ? root.store.recordsHeld : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.body
                color: Tokens.color.onTintWarning
            }
            // What an action could not do; a click or ten seconds dismiss it.
            Text {
                id: notice
                objectName: "notice"
                visible: root.store !== null && root.store.notice.length > 0
                width: parent.width
                padding: 16
                text: root.store ? root.store.notice : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.typo.body
                color: Tokens.color.onTintWarning
                TapHandler { onTapped: root.store.notice = "" }
                Timer {
                    running: notice.visible
                    interval: 10000
                    onTriggered: root.store.notice = ""
                }
            }
            Item {
                id: contentArea
                width: parent.width
                height: parent.height - topBar.height - (bootError.visible ? bootError.height : 0) -
                        (recordsHeld.visible ? recordsHeld.height : 0) - (notice.visible ? notice.height : 0)
                clip: true

                Loader {
                    id: content
                    objectName: "content"
                    width: parent.width
                    height: parent.height
                    // The module whose screen is shown; set before each new screen is built.
                    property string shownModule: ""
                    onLoaded: {
                        // The screen follows the state it is given, as a binding would.
                        item.store = Qt.binding(() => root.store)
                        entrance.restart()
                    }
                }
                ParallelAnimation {
                    id: entrance
                    NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: Tokens.motion.easeDuration * 1000; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: content; property: "y"; from: 8; to: 0; duration: Tokens.motion.easeDuration * 1000; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    Column {
        objectName: "startupPanel"
        visible: root.waiting
        anchors.centerIn: parent
        width: Math.min(parent.width - 96, 560)
        spacing: 14

        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            diameter: 28
            color: Tokens.color.onTint
        }
        Text {
            objectName: "startupTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.store ? root.store.startupTitle : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.typo.title2
            color: Tokens.color.onTint
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "startupText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.store ? root.store.startupText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.typo.body
            color: Tokens.color.onTintMuted
        }
    }

    Component {
        id: omnisweepScreen
        OmnisweepScreen { store: root.store }
    }
}
