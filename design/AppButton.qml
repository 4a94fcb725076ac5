import QtQuick
import Kestrova.Design

// The text button of screens, cards and bars. variant: "primary", "secondary", "ghost" or
// "danger"; size: "sm", "md" or "lg". While loading it shows a spinner and takes no clicks. A
// `symbol` is drawn before the title (or alone, without one) at the size the button's text has.
Pressable {
    id: button

    property string title
    property string variant: "primary"
    property string size: "md"
    property bool loading: false
    property bool onTint: false
    property string symbol
    // The accessibility value: "in progress" while loading.
    readonly property string accessibleValue: loading ? "in progress" : ""

    readonly property real buttonHeight: size === "sm" ? 28 : size === "lg" ? 44 : 36
    readonly property real sideInset: variant === "ghost" ? 4 : size === "sm" ? 12 : size === "lg" ? 22 : 16
    readonly property real cornerRadius: size === "lg" ? 12 : 8
    readonly property color fillColor: {
        switch (variant) {
        case "primary":
            return Tokens.color.accent;
        case "secondary":
            return onTint ? Tokens.color.buttonLight : Tokens.color.surface;
        case "danger":
            return Tokens.color.danger;
        default:
            return "transparent";
        }
    }
    readonly property bool outlined: variant === "secondary" && !onTint
    readonly property color foreground: {
        switch (variant) {
        case "primary":
            return Tokens.color.onAccent;
        case "secondary":
            return onTint ? Tokens.color.onButtonLight : Tokens.color.text;
        case "danger":
            return Tokens.color.onDanger;
        default:
            return onTint ? Tokens.color.onTint : Tokens.color.accent;
        }
    }

    interactive: !loading
    focusRadius: cornerRadius
    focusOnTint: onTint
    implicitWidth: label.implicitWidth + 2 * sideInset
    implicitHeight: buttonHeight
    Accessible.name: title
    Accessible.description: accessibleValue

    Rectangle {
        id: background
        anchors.fill: parent
        radius: button.cornerRadius
        color: button.fillColor
        border.width: button.outlined ? 1 : 0
        border.color: Tokens.color.border
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 8

        Spinner {
            objectName: "spinner"
            visible: button.loading
            anchors.verticalCenter: parent.verticalCenter
            color: button.foreground
        }
        Symbol {
            objectName: "symbol"
            visible: button.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: button.size === "sm" ? 16 : button.size === "lg" ? 22 : 18
            color: button.foreground
        }
        Text {
            objectName: "title"
            visible: button.title.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            font: button.size === "sm" ? Tokens.typo.body : Tokens.typo.headline
            color: button.foreground
        }
    }
}
