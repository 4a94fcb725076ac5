import QtQuick
import QtQuick.Dialogs
import Kestrova.Design
import Kestrova.Screens

// The folder the next map starts from, with the home folder written as "~", a Home button and a
// folder chooser. Stands in for the module screens' shared location picker until that exists.
Row {
    id: picker

    property OrbiscopeController controller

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
                text: picker.controller.locationText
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
        action: () => picker.controller.useHome()
    }
    AppButton {
        objectName: "chooseButton"
        anchors.verticalCenter: parent.verticalCenter
        title: "Choose folder…"
        variant: "secondary"
        size: "sm"
        onTint: true
        action: () => {
            // Where the next map starts, not the program's working folder; set at each opening,
            // since the dialog moves its own folder as the user browses.
            chooser.currentFolder = picker.controller.store ? picker.controller.store.orbiscopeLocation : ""
            chooser.open()
        }
    }

    FolderDialog {
        id: chooser
        objectName: "folderChooser"
        onAccepted: picker.controller.setLocation(selectedFolder)
    }
}
