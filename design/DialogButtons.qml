import QtQuick
import Kestrova.Design

// The buttons at the foot of every dialog, in one order: the way out ("Cancel") first, the action
// last, both at the trailing edge. An empty title leaves its button out.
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

    anchors.right: parent ? parent.right : undefined
    spacing: 8

    AppButton {
        objectName: "cancelButton"
        visible: buttons.cancelTitle.length > 0
        title: buttons.cancelTitle
        variant: "secondary"
        size: "md"
        action: () => buttons.cancelled()
    }
    AppButton {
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
