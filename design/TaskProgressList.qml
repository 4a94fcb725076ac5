import QtQuick
import Kestrova.Design

// Named work items with a status mark each. items: [{ id, name, detail, status }] with status
// "pending", "running", "done" or "failed"; an absent stopAction leaves out the Stop button.
Column {
    id: list

    property var title: null
    property var items: []
    property var stopAction: null
    readonly property bool hasTitle: title !== null && title !== undefined

    spacing: 16

    Text {
        visible: list.hasTitle
        text: list.hasTitle ? list.title : ""
        textFormat: Text.PlainText
        font: Tokens.typo.title2
        color: Tokens.color.onTint
    }

    Column {
        width: list.width
        spacing: 0
        Repeater {
            model: list.items
            Column {
                id: entry
                required property var modelData
                width: list.width
                Item {
                    objectName: "taskRow"
                    width: parent.width
                    height: 48
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry.modelData.name + ", " + entry.modelData.detail

                    Symbol {
                        id: appIcon
                        anchors.verticalCenter: parent.verticalCenter
                        name: "app.fill"
                        size: 22
                        color: Tokens.color.onTintFaint
                    }
                    Text {
                        anchors.left: appIcon.right
                        anchors.leftMargin: 12
                        anchors.right: detail.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        font: Tokens.typo.body
                        color: Tokens.color.onTint
                        elide: Text.ElideNone
                    }
                    FigureText {
                        id: detail
                        anchors.right: mark.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.detail
                        font: Tokens.typo.footnote
                        color: Tokens.color.onTintMuted
                    }
                    Item {
                        id: mark
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        readonly property string status: entry.modelData.status
                        Rectangle {
                            anchors.centerIn: parent
                            visible: mark.status === "pending"
                            width: 10
                            height: 10
                            radius: 5
                            color: Tokens.scaled(Tokens.color.onTintFaint, 0.5)
                        }
                        Spinner {
                            anchors.centerIn: parent
                            visible: mark.status === "running"
                            color: Tokens.color.onTint
                        }
                        Symbol {
                            anchors.centerIn: parent
                            visible: mark.status === "done" || mark.status === "failed"
                            name: mark.status === "done" ? "checkmark" : "xmark"
                            size: 13
                            font.weight: Font.Bold
                            color: mark.status === "done" ? Tokens.color.onTint : Tokens.color.onTintDanger
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Tokens.color.glassBorder
                }
            }
        }
    }

    Item {
        visible: typeof list.stopAction === "function"
        width: list.width
        height: stopButton.height
        AppButton {
            id: stopButton
            objectName: "stopButton"
            anchors.right: parent.right
            title: "Stop"
            variant: "secondary"
            size: "md"
            onTint: true
            action: list.stopAction
        }
    }
}
