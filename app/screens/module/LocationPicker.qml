import QtQuick
import QtQuick.Dialogs
import Kestrova.Design

// The folder a module scans, with "Home" and "Choose folder…". The caller owns the folder: it
// passes the path as shown and takes the new folder through the actions.
Row {
    id: picker

    property string path
    // The folder shown, where the chooser opens; the program's working folder means nothing here.
    property url folder
    property var homeAction: null
    // Called with the chosen folder's URL; a cancelled chooser calls nothing.
    property var chosenAction: null

    spacing: 12

    // Label and folder on the shade of a tile: on the card alone the lighter tints leave small
    // text below 4.5:1.
    Rectangle {
        objectName: "locationField"
        anchors.verticalCenter: parent.verticalCenter
        width: field.implicitWidth + 20
        height: 28
        radius: Tokens.radius.sm
        color: Tokens.tileShade(false)
        Row {
            id: field
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Location"
                font: Tokens.typo.footnote
                color: Tokens.color.onTint
            }
            Text {
                objectName: "locationPath"
                anchors.verticalCenter: parent.verticalCenter
                text: picker.path
                textFormat: Text.PlainText
                font: Tokens.typo.body
                color: Tokens.color.onTint
            }
        }
    }
    AppButton {
        objectName: "homeButton"
        anchors.verticalCenter: parent.verticalCenter
        title: "Home"
        variant: "secondary"
        size: "sm"
        onTint: true
        action: picker.homeAction
    }
    AppButton {
        objectName: "chooseFolderButton"
        anchors.verticalCenter: parent.verticalCenter
        title: "Choose folder…"
        variant: "secondary"
        size: "sm"
        onTint: true
        action: () => {
            // Set at each opening: the dialog moves its own folder as the user browses.
            chooser.currentFolder = picker.folder
            chooser.open()
        }
    }
    FolderDialog {
        id: chooser
        objectName: "folderChooser"
        onAccepted: {
            if (picker.chosenAction && selectedFolder.toString().length > 0)
                picker.chosenAction(selectedFolder)
        }
    }
}
