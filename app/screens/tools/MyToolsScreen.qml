import QtQuick
import QtQuick.Controls
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// Every tool one click away: a searchable grid of shortcuts into the modules, favourites first.
// Drawn on the module's tint.
Item {
    id: root
    property AppStore store
    readonly property alias presenter: presenter

    ToolsPresenter {
        id: presenter
        store: root.store
    }

    // The card keeps the margin every screen's card has, its border clear of the window's edges.
    GlassCard {
        objectName: "toolsCard"
        anchors.fill: parent
        anchors.margins: Tokens.layout.cardInset
        fill: true

        Item {
            Item {
                id: header
                width: parent.width
                height: Math.max(title.implicitHeight, search.height)
                Text {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Jump straight to a tool"
                    font: Tokens.typo.title1
                    color: Tokens.color.onTint
                }
                TextField {
                    id: search
                    objectName: "toolSearch"
                    visible: presenter.searchShown
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 220
                    placeholderText: "Search tools"
                    placeholderTextColor: Tokens.color.textFaint
                    color: Tokens.color.text
                    font: Tokens.typo.body
                    leftPadding: 8
                    background: Rectangle {
                        implicitHeight: 28
                        radius: 6
                        color: Tokens.color.surface
                        border.width: 1
                        border.color: search.activeFocus ? Tokens.color.accent : Tokens.color.borderInput
                    }
                    text: presenter.search
                    onTextEdited: presenter.search = text
                }
            }

            // A bar shows whenever the sections are taller than the card, so a cut row never
            // passes for the last one.
            ScrollingContent {
                id: list
                objectName: "toolsList"
                anchors.top: header.bottom
                anchors.topMargin: 16
                anchors.bottom: parent.bottom
                width: parent.width

                Column {
                    id: sections

                    SectionHeader {
                        objectName: "favoritesHeader"
                        visible: presenter.favorites.length > 0
                        width: parent.width
                        onTint: true
                        inset: 0
                        text: "Favorites"
                    }
                    ToolGrid {
                        objectName: "favoritesGrid"
                        visible: presenter.favorites.length > 0
                        width: parent.width
                        tools: presenter.favorites
                        onOpenTool: id => presenter.open(id)
                        onToggleFavorite: id => presenter.toggleFavorite(id)
                    }
                    SectionHeader {
                        objectName: "othersHeader"
                        width: parent.width
                        onTint: true
                        inset: 0
                        text: presenter.othersTitle
                    }
                    ToolGrid {
                        objectName: "othersGrid"
                        width: parent.width
                        tools: presenter.others
                        onOpenTool: id => presenter.open(id)
                        onToggleFavorite: id => presenter.toggleFavorite(id)
                    }
                }
            }
        }
    }
}
