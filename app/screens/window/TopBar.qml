import QtQuick
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The bar above every screen: "Start Over" while the module's run holds results, the module's
// title, and the health pill, which always reads "Not checked".
Item {
    id: bar

    property AppStore store
    // Looked up again whenever the selection or the run map changes (a start over replaces the run).
    readonly property var run: store ? (store.runs, store.moduleRun(store.selection)) : null
    readonly property bool canStartOver: run !== null && run.session !== undefined && run.session !== null
                                         && run.phase !== "scanning"

    height: Tokens.layout.titlebarHeight

    Pressable {
        id: startOver
        objectName: "startOverButton"
        visible: bar.canStartOver
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: startOverText.implicitWidth
        implicitHeight: startOverText.implicitHeight
        width: implicitWidth
        height: implicitHeight
        action: () => confirm.open()
        Accessible.name: startOverText.text
        Text {
            id: startOverText
            text: "Start Over"
            font: Tokens.typo.body
            color: Tokens.color.onTintMuted
        }
    }
    Text {
        objectName: "moduleTitle"
        anchors.centerIn: parent
        text: bar.store ? Modules.title(bar.store.selection) : ""
        textFormat: Text.PlainText
        font: Tokens.typo.headline
        color: Tokens.color.onTint
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    HealthBadge {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        score: "unknown"
        onTint: true
    }

    ConfirmDialog {
        id: confirm
        objectName: "startOverConfirmation"
        title: "Discard these results and scan again?"
        confirmTitle: "Start Over"
        onConfirmed: bar.store.startOver(bar.store.selection)
    }
}
