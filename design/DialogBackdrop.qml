import QtQuick
import Kestrova.Design

// What a dialog lays over the window behind it: dim enough that no text of the page reads beside
// the dialog. Every dialog and sheet takes it as its `Overlay.modal`.
Rectangle {
    objectName: "dialogBackdrop"
    color: Qt.rgba(0, 0, 0, Appearance.dark ? 0.5 : 0.35)
}
