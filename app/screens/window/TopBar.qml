import QtQuick
import QtQuick.Layouts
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

    // Start Over, the title and the badge in one row: the title sits midway between what stands
    // left and right of it, not on the bar's centre.
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 8

        Pressable {
            id: startOver
            objectName: "startOverButton"
            visible: bar.canStartOver
            implicitWidth: startOverText.implicitWidth
            implicitHeight: startOverText.implicitHeight
            action: () => confirm.open()
            Accessible.name: startOverText.text
            Text {
                id: startOverText
                text: "Start Over"
                font: Tokens.typo.body
                color: Tokens.color.onTintMuted
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: "moduleTitle"
            text: bar.store ? Modules.title(bar.store.selection) : ""
            textFormat: Text.PlainText
            font: Tokens.typo.headline
            color: Tokens.color.onTint
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
        }
        HealthBadge {
            objectName: "healthBadge"
            score: "unknown"
            onTint: true
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "startOverConfirmation"
        title: "Discard these results and scan again?"
        confirmTitle: "Start Over"
        onConfirmed: bar.store.startOver(bar.store.selection)
    }
}
