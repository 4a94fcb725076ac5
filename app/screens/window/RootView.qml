import QtQuick
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The main window's content: the module-tinted backdrop, the sidebar, the top bar, the start-up
// error and the screen of the selected module. A change of module replaces the screen as a whole.
Item {
    id: root

    property AppStore store
    property var badges: []
    readonly property string selection: store ? store.selection : "omnisweep"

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
    function componentFor(module) {
        switch (module) {
        case "omnisweep": return omnisweepScreen
        case "cleanup":
        case "protection":
        case "performance":
        case "applications":
        case "heapwise": return moduleScreen
        case "orbiscope": return orbiscopeScreen
        case "myTools": return toolsScreen
        case "myActivity": return activityScreen
        }
        return null
    }
    // A new module gets a new screen, even where the old one was of the same kind.
    function showScreen() {
        content.sourceComponent = null
        content.shownModule = selection
        content.sourceComponent = componentFor(selection)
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

        Sidebar {
            id: sidebar
            height: parent.height
            badges: root.badges
            selection: root.selection
            onSelectionChanged: if (root.store && selection !== root.store.selection) root.store.selection = selection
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
            Item {
                id: contentArea
                width: parent.width
                height: parent.height - topBar.height - (bootError.visible ? bootError.height : 0)
                clip: true

                Loader {
                    id: content
                    objectName: "content"
                    width: parent.width
                    height: parent.height
                    // The module whose screen is shown; set before each new screen is built.
                    property string shownModule: ""
                    onLoaded: entrance.restart()
                }
                ParallelAnimation {
                    id: entrance
                    NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: Tokens.motion.easeDuration * 1000; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: content; property: "y"; from: 8; to: 0; duration: Tokens.motion.easeDuration * 1000; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    Component {
        id: omnisweepScreen
        OmnisweepScreen { store: root.store }
    }
    Component {
        id: moduleScreen
        ModuleScreen {
            store: root.store
            module: content.shownModule
        }
    }
    Component {
        id: orbiscopeScreen
        OrbiscopeScreen { store: root.store }
    }
    Component {
        id: toolsScreen
        MyToolsScreen { store: root.store }
    }
    Component {
        id: activityScreen
        MyActivityScreen { store: root.store }
    }
}
