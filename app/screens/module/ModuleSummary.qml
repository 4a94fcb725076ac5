import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The results phase: the headline, one tile per category of the module (and the weekly
// maintenance set for Performance), "Review All" and the module's action.
Item {
    id: view

    property ModuleScreenPresenter presenter
    // Called with a list of category names; the screen asks first when items are deleted for good.
    property var cleanAction: null

    // Headline and tiles scroll where the card is too short for them (a laptop's screen); Review All,
    // the module's action and the error line stay in view below them, the whole centred while it
    // fits.
    Column {
        id: group
        width: parent.width
        y: Math.max(0, (view.height - height) / 2)
        spacing: 20

        ScrollingContent {
            objectName: "resultsList"
            width: parent.width
            height: Math.min(implicitHeight, view.height - buttons.height - group.spacing
                             - (errorLine.visible ? errorLine.height + group.spacing : 0))

            Column {
                spacing: 20
                Text {
                    objectName: "headline"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.presenter.headline
                    textFormat: Text.PlainText
                    font: Tokens.typo.title2
                    color: Tokens.color.onTint
                }
                TileGrid {
                    objectName: "tiles"
                    width: parent.width
                    columns: 2
                    Repeater {
                        model: view.presenter.tiles
                        ResultTile {
                            required property var modelData
                            objectName: "tile_" + (modelData.category.length > 0 ? modelData.category : "maintenance")
                            module: view.presenter.module
                            kind: modelData.kind
                            stat: modelData.stat
                            unit: modelData.unit
                            subtitle: modelData.subtitle
                            checked: true
                            primaryTitle: modelData.primaryTitle
                            reviewAction: modelData.reviewable ? () => view.presenter.review(modelData.category) : null
                            primaryAction: {
                                switch (modelData.primaryAction) {
                                case "enable": return () => view.presenter.enable(modelData.category)
                                case "clean": return () => view.cleanAction([modelData.category])
                                case "runTasks": return () => view.presenter.runTasks()
                                }
                                return null
                            }
                        }
                    }
                }
            }
        }
        Item {
            id: buttons
            width: parent.width
            height: action.height
            AppButton {
                objectName: "reviewAllButton"
                anchors.verticalCenter: parent.verticalCenter
                title: "Review All"
                variant: "ghost"
                size: "md"
                onTint: true
                action: () => view.presenter.reviewAll()
            }
            AppButton {
                id: action
                objectName: "actionButton"
                anchors.right: parent.right
                title: view.presenter.actionTitle
                variant: "primary"
                size: "lg"
                onTint: true
                enabled: view.presenter.actionEnabled
                action: () => view.cleanAction(view.presenter.actionCategories)
            }
        }
        Text {
            id: errorLine
            objectName: "errorLine"
            visible: view.presenter.errorText.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.presenter.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.typo.footnote
            color: Tokens.color.onTintWarning
        }
    }
}
