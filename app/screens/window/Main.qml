import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1200
    height: 800
    visible: true
    title: "Wox Quorvanel"

    // The window's start-up task: opens the database and starts the program's work.
    Component.onCompleted: store.bootNow()

    Text {
        anchors.centerIn: parent
        width: parent.width - 80
        visible: store.bootError.length > 0
        text: store.bootError
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "#b3261e"
        font.pixelSize: 15
    }
}
