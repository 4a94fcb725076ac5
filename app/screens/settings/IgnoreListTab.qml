import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The table of ignore rules with Add Folder…, Add File…, Remove and Reset. The rules are read when the tab is
// built and after every change.
Item {
    id: tab
    property AppStore store
    readonly property alias rules: rulesModel

    IgnoreRuleModel {
        id: rulesModel
        store: tab.store
    }

    // The desktop's choosers pick a folder or a file, never either, so each kind has its own; both
    // open in the home folder rather than the program's working folder, each time, since a dialog
    // moves its own folder as the user browses.
    readonly property url homeFolder: tab.store ? "file://" + encodeURI(tab.store.scanHome) : ""
    function openIn(dialog) {
        dialog.currentFolder = tab.homeFolder
        dialog.open()
    }
    FolderDialog {
        id: picker
        objectName: "folderChooser"
        title: "Pick a folder every scan should leave alone"
        onAccepted: rulesModel.add(selectedFolder.toString())
    }
    FileDialog {
        id: filePicker
        objectName: "fileChooser"
        title: "Pick a file every scan should leave alone"
        fileMode: FileDialog.OpenFile
        onAccepted: rulesModel.add(selectedFile.toString())
    }

    Text {
        id: note
        width: parent.width
        wrapMode: Text.Wrap
        text: "Items on these lists are skipped by every scan. Default rules protect system apps and cannot be removed."
        font: Tokens.typo.footnote
        color: Tokens.color.textMuted
    }

    Rectangle {
        id: table
        anchors.top: note.bottom
        anchors.topMargin: 8
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        width: parent.width
        color: Tokens.color.surface
        border.width: 1
        border.color: Tokens.color.border
        radius: 6
        clip: true
        // The columns share the width evenly; none asks for a width of its own.
        readonly property var widths: [1 / 3, 1 / 3, 1 / 3]

        Row {
            id: header
            x: 8
            width: parent.width - 16
            height: 24
            Repeater {
                model: ["Module", "Path or app", "Added from"]
                delegate: Text {
                    required property string modelData
                    required property int index
                    width: header.width * table.widths[index]
                    height: 24
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    font: Tokens.typo.footnote
                    color: Tokens.color.textMuted
                }
            }
        }
        Rectangle {
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Tokens.color.border
        }
        ListView {
            id: list
            objectName: "ruleList"
            anchors.top: header.bottom
            anchors.topMargin: 1
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: rulesModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: ruleRow
                required property int index
                required property string ruleId
                required property string module
                required property string value
                required property string addedFrom
                readonly property bool selected: rulesModel.selectedRule === ruleId
                width: list.width
                height: 24
                color: selected ? Tokens.color.accent : index % 2 ? Tokens.color.surfaceSelected : "transparent"
                Row {
                    x: 8
                    width: parent.width - 16
                    height: parent.height
                    Repeater {
                        model: [ruleRow.module, ruleRow.value, ruleRow.addedFrom]
                        delegate: Text {
                            required property string modelData
                            required property int index
                            width: parent.width * table.widths[index]
                            height: ruleRow.height
                            verticalAlignment: Text.AlignVCenter
                            rightPadding: 8
                            elide: Text.ElideMiddle
                            text: modelData
                            font: Tokens.typo.footnote
                            color: ruleRow.selected ? Tokens.color.onAccent : Tokens.color.text
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: rulesModel.selectedRule = ruleRow.ruleId
                }
            }
        }
    }

    Item {
        id: buttons
        anchors.bottom: parent.bottom
        width: parent.width
        height: 28
        Row {
            spacing: 8
            AppButton {
                objectName: "addFolder"
                title: "Add Folder…"
                variant: "secondary"
                size: "sm"
                action: () => tab.openIn(picker)
            }
            AppButton {
                objectName: "addFile"
                title: "Add File…"
                variant: "secondary"
                size: "sm"
                action: () => tab.openIn(filePicker)
            }
            AppButton {
                objectName: "removeRule"
                title: "Remove"
                variant: "secondary"
                size: "sm"
                enabled: rulesModel.removeEnabled
                action: () => rulesModel.removeSelected()
            }
        }
        AppButton {
            objectName: "resetRules"
            anchors.right: parent.right
            title: "Reset"
            variant: "secondary"
            size: "sm"
            enabled: rulesModel.hasUserRules
            action: () => rulesModel.reset()
        }
    }
}
