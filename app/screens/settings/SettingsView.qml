import QtQuick
import QtQuick.Controls
import Kestrova.State
import Kestrova.Design

// The settings window's content: a 560 x 420 tab view of General, Updates, Scanning and Ignore
// List. Showing it reads the helper's status again.
Item {
    id: root
    property AppStore store
    property alias currentIndex: bar.currentIndex

    implicitWidth: 560
    implicitHeight: 420
    width: 560
    height: 420

    Rectangle {
        anchors.fill: parent
        color: Tokens.color.bg
    }

    Component.onCompleted: if (store)
        store.refreshPermissionsNow()
    onStoreChanged: if (store)
        store.refreshPermissionsNow()
    onVisibleChanged: if (visible && store)
        store.refreshPermissionsNow()

    Row {
        id: bar
        property int currentIndex: 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        spacing: 4
        Repeater {
            model: [{
                    "text": "General",
                    "symbol": "gear"
                }, {
                    "text": "Updates",
                    "symbol": "arrow.triangle.2.circlepath"
                }, {
                    "text": "Scanning",
                    "symbol": "list.bullet.indent"
                }, {
                    "text": "Ignore List",
                    "symbol": "eye.slash"
                }]
            delegate: Rectangle {
                id: tab
                required property var modelData
                required property int index
                readonly property bool current: bar.currentIndex === index
                objectName: "tab_" + modelData.text
                width: Math.max(72, label.implicitWidth + 20)
                height: 50
                radius: 8
                color: current ? Tokens.color.surfaceSelected : "transparent"
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.text
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: tab.modelData.symbol
                        size: 20
                        color: tab.current ? Tokens.color.accent : Tokens.color.textMuted
                    }
                    Text {
                        id: label
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.text
                        font: Tokens.typo.footnote
                        color: tab.current ? Tokens.color.accent : Tokens.color.text
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.currentIndex = tab.index
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.top: bar.bottom
        anchors.topMargin: 8
        width: parent.width
        height: 1
        color: Tokens.color.border
    }

    Item {
        id: page
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20

        GeneralTab {
            anchors.fill: parent
            visible: bar.currentIndex === 0
            store: root.store
        }
        UpdatesTab {
            anchors.fill: parent
            visible: bar.currentIndex === 1
        }
        ScanningTab {
            anchors.fill: parent
            visible: bar.currentIndex === 2
            store: root.store
        }
        Loader {
            // Built each time the tab is shown, so its rules are read again then.
            anchors.fill: parent
            active: bar.currentIndex === 3
            sourceComponent: IgnoreListTab {
                store: root.store
            }
        }
    }
}
