import QtQuick
import Kestrova.Design

// The foot of every done view: the run's log ("View Log", and "Show Log File" once a file was
// written) at the leading edge, "Review Remaining" and "Done" at the trailing one.
Item {
    id: footer

    property var viewLogAction: null
    property string logPath
    property var showLogFileAction: null
    property var reviewRemainingAction: null
    property var doneAction: null

    implicitHeight: done.height

    Row {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        spacing: 8
        AppButton {
            objectName: "viewLogButton"
            title: "View Log"
            variant: "ghost"
            size: "md"
            onTint: true
            action: footer.viewLogAction
        }
        AppButton {
            objectName: "showLogFileButton"
            visible: footer.logPath.length > 0
            title: "Show Log File"
            variant: "ghost"
            size: "md"
            onTint: true
            action: footer.showLogFileAction
        }
    }
    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 8
        AppButton {
            objectName: "reviewRemainingButton"
            title: "Review Remaining"
            variant: "secondary"
            size: "md"
            onTint: true
            action: footer.reviewRemainingAction
        }
        AppButton {
            id: done
            objectName: "doneButton"
            title: "Done"
            variant: "primary"
            size: "md"
            onTint: true
            action: footer.doneAction
        }
    }
}
