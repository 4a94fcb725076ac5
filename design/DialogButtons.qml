import QtQuick
import Kestrova.Design

// The buttons at the foot of every dialog, in one order: the way out ("Cancel") first, the action
// last, both at the trailing edge. An empty title leaves its button out. Tab moves between them and
// Space presses the one with the focus ring; Return presses the action, except one that deletes
// for good ("danger"): there Return is the way out, so a stray Return never destroys anything.
Row {
    id: buttons

    property string cancelTitle: "Cancel"
    property string confirmTitle
    // "primary" for an ordinary action, "danger" for one that removes.
    property string confirmVariant: "primary"
    property bool confirmEnabled: true
    property bool confirmLoading: false
    signal cancelled()
    signal confirmed()
    readonly property bool returnCancels: confirmVariant === "danger"

    // In a dialog the shortcut holds only while the dialog is the one open in front.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: buttons.visible && buttons.enabled
        onActivated: (buttons.returnCancels || !confirm.visible ? cancel : confirm).press()
    }

    anchors.right: parent ? parent.right : undefined
    spacing: 8

    AppButton {
        id: cancel
        objectName: "cancelButton"
        visible: buttons.cancelTitle.length > 0
        title: buttons.cancelTitle
        variant: "secondary"
        size: "md"
        action: () => buttons.cancelled()
    }
    AppButton {
        id: confirm
        objectName: "confirmButton"
        visible: buttons.confirmTitle.length > 0
        title: buttons.confirmTitle
        variant: buttons.confirmVariant
        size: "md"
        enabled: buttons.confirmEnabled
        loading: buttons.confirmLoading
        action: () => buttons.confirmed()
    }
}
