import QtQuick
import Kestrova.Design

// One shortcut of the tools page: symbol, name, description, and a star that marks a favourite.
// The star only reports the press; the caller builds the tile again with the new favourite state.
Item {
    id: tile

    property string symbol
    property string name
    property string description
    property bool favorite: false
    property var toggleFavoriteAction: null

    implicitWidth: 200
    // The description always takes the room of two lines, so every tile is as high whatever its
    // text; the spacing is tight enough for the tools page to show all its tiles within the card's
    // margins at the window's default size.
    implicitHeight: Math.max(124, column.implicitHeight + 32)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Tokens.tileShade(false)
        border.width: 1
        border.color: Tokens.color.glassBorder
    }

    Item {
        id: column
        x: 16
        y: 16
        width: tile.width - 32
        height: tile.height - 32
        implicitHeight: header.height + 6 + texts.implicitHeight

        Item {
            id: header
            width: parent.width
            height: Math.max(icon.height, star.height)
            Symbol {
                id: icon
                name: tile.symbol
                size: 24
                color: Tokens.color.onTint
            }
            Item {
                id: star
                objectName: "favoriteStar"
                anchors.right: parent.right
                width: starGlyph.width
                height: starGlyph.height
                Accessible.role: Accessible.Button
                Accessible.name: tile.favorite ? "Remove from favorites" : "Add to favorites"
                Accessible.onPressAction: starArea.clicked(null)
                Symbol {
                    id: starGlyph
                    name: tile.favorite ? "star.fill" : "star"
                    color: tile.favorite ? Tokens.color.onTintWarning : Tokens.color.onTintFaint
                }
                MouseArea {
                    id: starArea
                    anchors.fill: parent
                    onClicked: {
                        if (typeof tile.toggleFavoriteAction === "function")
                            tile.toggleFavoriteAction();
                    }
                }
            }
        }
        // Hung from the header, so the names of a row of tiles line up whatever their descriptions'
        // lengths.
        Column {
            id: texts
            anchors.top: header.bottom
            anchors.topMargin: 6
            width: parent.width
            spacing: 6
            Text {
                objectName: "toolName"
                text: tile.name
                textFormat: Text.PlainText
                font: Tokens.typo.headline
                color: Tokens.color.onTint
            }
            Item {
                width: parent.width
                height: 2 * Tokens.typo.footnoteLine
                Text {
                    id: description
                    objectName: "toolDescription"
                    width: parent.width
                    text: tile.description
                    textFormat: Text.PlainText
                    font: Tokens.typo.footnote
                    // Small text: only the full on-tint colour reads at 4.5:1 here.
                    color: Tokens.color.onTint
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Tokens.typo.footnoteLine
                }
            }
        }
    }
}
