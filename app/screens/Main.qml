import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1200
    height: 800
    visible: true
    title: "Wox Quorvanel"

    Text {
        anchors.centerIn: parent
        width: parent.width - 80
        visible: bootError.length > 0
        text: bootError
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "#b3261e"
        font.pixelSize: 15
    }
}
