import QtQuick
import QtQuick.Controls
import Kestrova.Design

// The line between groups of a window menu.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 12
    rightPadding: 12
    contentItem: Rectangle {
        implicitHeight: 1
        color: Tokens.color.border
    }
}
