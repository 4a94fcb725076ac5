import QtQuick
import Kestrova.Design
import Kestrova.Screens

// What the last move to the Trash did: how many items moved, and each one that stayed with why.
Column {
    id: report

    property OrbiscopeController controller
    readonly property var problems: controller.removalProblems

    spacing: 6

    InfoBanner {
        objectName: "removalBanner"
        width: report.width
        tone: report.controller.removalTone === "success" ? "success" : "warning"
        lead: report.controller.removalLead
        body: report.controller.removalBody
    }
    Repeater {
        model: report.problems.slice(0, OrbiscopeController.problemLines)
        Text {
            required property var modelData
            width: report.width
            leftPadding: 16
            text: modelData.path + " — " + modelData.reason
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Tokens.typo.footnote
            color: Tokens.color.onTintMuted
        }
    }
    Text {
        visible: report.problems.length > OrbiscopeController.problemLines
        leftPadding: 16
        text: "and " + (report.problems.length - OrbiscopeController.problemLines) + " more"
        font: Tokens.typo.footnote
        color: Tokens.color.onTintMuted
    }
}
