import QtQuick
import QtTest
import Kestrova.Design

// Health badge, permission card, storage bar, monitor and tool tiles, segment bar and sparkline; the
// figures' text they show their counts in.
TestCase {
    id: testCase
    name: "Cards"
    when: windowShown
    visible: true
    width: 1200
    height: 800

    function click(item) {
        wait(450);
        mouseClick(item);
    }

    Component {
        id: badgeComponent
        HealthBadge {}
    }
    function test_healthBadge_data() {
        return [
            { tag: "critical", score: "critical", onTint: false, label: "Critical", tone: Tokens.color.danger },
            { tag: "needs attention on tint", score: "requiresAttention", onTint: true, label: "Needs attention", tone: Tokens.color.warning },
            { tag: "scorer's spelling", score: "requires_attention", onTint: false, label: "Not checked", tone: Tokens.color.textFaint }
        ];
    }
    function test_healthBadge(data) {
        const badge = createTemporaryObject(badgeComponent, testCase, { score: data.score, onTint: data.onTint });
        compare(badge.height, 26);
        compare(badge.Accessible.name, "System health: " + data.label);
        verify(Qt.colorEqual(findChild(badge, "healthDot").color, data.tone));
        const capsule = badge.children[0];
        verify(Qt.colorEqual(capsule.color, data.onTint ? Tokens.color.glass : Tokens.color.surface));
        verify(Qt.colorEqual(capsule.border.color, data.onTint ? Tokens.color.glassBorder : Tokens.color.border));
    }

    Component {
        id: permissionComponent
        PermissionCard {
            width: 500
            property int opened: 0
            property int dismissed: 0
            openSettingsAction: () => opened++
            dismissAction: () => dismissed++
        }
    }
    function test_permissionCardButtonsCallOnlyTheirOwnAction() {
        const card = createTemporaryObject(permissionComponent, testCase, { granted: false });
        click(findChild(card, "openSettingsButton"));
        compare(card.opened, 1);
        compare(card.dismissed, 0);
        click(findChild(card, "dismissButton"));
        compare(card.opened, 1);
        compare(card.dismissed, 1);
        card.granted = true;
        verify(!findChild(card, "openSettingsButton").visible);
        verify(!findChild(card, "dismissButton").visible);
    }

    Component {
        id: storageComponent
        StorageBar {
            width: 503
        }
    }
    function test_storageBar_data() {
        return [
            { tag: "selected over used", used: 100, selected: 150, purgeable: 0, total: 500, legends: ["Used", "Selected", "Free"], label: "Storage: 100 of 500 GB used, 150 GB selected" },
            { tag: "nothing selected or purgeable", used: 12.9, selected: 0, purgeable: 0, total: 500, legends: ["Used", "Free"], label: "Storage: 12 of 500 GB used, 0 GB selected" },
            { tag: "broken numbers", used: NaN, selected: -1, purgeable: Infinity, total: 0, legends: ["Used", "Free"], label: "Storage: 0 of 0 GB used, 0 GB selected" }
        ];
    }
    function test_storageBar(data) {
        const bar = createTemporaryObject(storageComponent, testCase, { used: data.used, selected: data.selected, purgeable: data.purgeable, total: data.total });
        for (const legend of ["Used", "Selected", "Purgeable", "Free"])
            compare(findChild(bar, "legend_" + legend).visible, data.legends.indexOf(legend) >= 0, legend);
        compare(bar.Accessible.name, data.label);
        for (const width of findChild(bar, "storageCapsule").widths)
            verify(width >= 0 && isFinite(width));
    }

    Component {
        id: monitorComponent
        MonitorTile {
            symbol: "cpu"
            label: "CPU"
            value: "12 %"
        }
    }
    function test_monitorTileProgress_data() {
        return [
            { tag: "over one", progress: 1.5, fraction: 1 },
            { tag: "negative", progress: -0.2, fraction: 0 },
            { tag: "not a number", progress: NaN, fraction: 0 },
            { tag: "a quarter", progress: 0.25, fraction: 0.25 }
        ];
    }
    function test_monitorTileProgress(data) {
        const tile = createTemporaryObject(monitorComponent, testCase, { progress: data.progress });
        compare(tile.width, 166.4);
        compare(tile.height, 130);
        const track = findChild(tile, "progressTrack");
        verify(track.visible);
        compare(findChild(tile, "progressFill").width, track.width * data.fraction);
    }
    function test_monitorTileWarningLook() {
        const tile = createTemporaryObject(monitorComponent, testCase, { warning: true });
        verify(!findChild(tile, "progressTrack").visible);
        verify(Qt.colorEqual(findChild(tile, "monitorValue").color, Tokens.color.danger));
        verify(Qt.colorEqual(tile.children[0].border.color, Tokens.scaled(Tokens.color.danger, 0.5)));
        verify(Qt.colorEqual(tile.children[0].color, Tokens.color.surface));
        tile.warning = false;
        verify(Qt.colorEqual(findChild(tile, "monitorValue").color, Tokens.color.text));
        verify(Qt.colorEqual(tile.children[0].border.color, Tokens.color.border));
    }
    function test_monitorTileDetailEndsInAnEllipsisWhenTooLong() {
        const tile = createTemporaryObject(monitorComponent, testCase, { detail: "pressure warning · swap 1.5 GB" });
        const figures = findChild(tile, "detailFigures");
        const elided = findChild(tile, "detailElided");
        compare(figures.opacity, 0);
        verify(elided.visible);
        verify(elided.truncated);
        verify(elided.width <= tile.width - 24);
        // The row of figures lays out on the next frame.
        tile.detail = "up 5h 12m";
        tryCompare(figures, "opacity", 1);
        verify(!elided.visible);
        tile.detail = "pressure warning · swap 1.5 GB";
        tryCompare(figures, "opacity", 0);
        verify(elided.visible);
    }

    Component {
        id: toolComponent
        ToolTile {
            width: 260
            property int toggles: 0
            symbol: "sparkles"
            name: "Omnisweep"
            description: "Everything in one scan, and then a description far too long to fit into two lines of a tile that is only this wide, so it must be cut"
            toggleFavoriteAction: () => toggles++
        }
    }
    function test_toolTileStarReportsAndLabelsTheFavourite() {
        const tile = createTemporaryObject(toolComponent, testCase, { favorite: true });
        const star = findChild(tile, "favoriteStar");
        compare(star.Accessible.name, "Remove from favorites");
        click(star);
        compare(tile.toggles, 1);
        verify(tile.favorite);
        tile.favorite = false;
        compare(star.Accessible.name, "Add to favorites");
        compare(findChild(tile, "toolDescription").lineCount, 2);
        verify(tile.height >= 124);
    }
    // Tiles side by side in a row: as high, with the names at one height, whether a description
    // takes one line or two.
    function test_toolTileNamesLineUpWhateverTheDescription() {
        const twoLines = createTemporaryObject(toolComponent, testCase);
        const oneLine = createTemporaryObject(toolComponent, testCase, { description: "Mail files" });
        compare(findChild(oneLine, "toolDescription").lineCount, 1);
        compare(oneLine.implicitHeight, twoLines.implicitHeight);
        compare(findChild(twoLines, "toolName").mapToItem(twoLines, 0, 0).y, findChild(oneLine, "toolName").mapToItem(oneLine, 0, 0).y);
    }

    Component {
        id: segmentComponent
        SegmentBar {
            width: 401
        }
    }
    function test_segmentBarKeepsLegendsForZeroParts() {
        const bar = createTemporaryObject(segmentComponent, testCase, {
            segments: [{ id: "neg", value: -5, tone: "red" }, { id: "a", value: 300, tone: "green" }, { id: "b", value: 100, tone: "blue" }]
        });
        compare(bar.values[0], 0);
        compare(bar.widths.length, 3);
        compare(bar.widths[0], 0);
        compare(bar.widths[1] / bar.widths[2], 3);
        compare(bar.children[1].children.length, 4); // three legend items and their repeater
    }

    Component {
        id: storageTileComponent
        MonitorTile {
            symbol: "internaldrive"
            label: "Storage"
            value: "33.14 GB free"
            SegmentBar {
                width: parent.width
            }
        }
    }
    // Every legend item lies inside the tile's 12-point inset, on as few lines as that allows; the
    // ids are never cut, so each item keeps its natural width. A second line has room only without
    // a detail line, in a tile of fixed height.
    function test_segmentLegendStaysInsideTheTile_data() {
        return [
            { tag: "storage", ids: ["Used", "Purgeable", "Free"], detail: "Trash 1.2 GB", lines: 1 },
            { tag: "short", ids: ["a", "b"], detail: "Trash 1.2 GB", lines: 1 },
            { tag: "long", ids: ["Applications", "Documents", "Free"], detail: null, lines: 2 }
        ];
    }
    function test_segmentLegendStaysInsideTheTile(data) {
        const tile = createTemporaryObject(storageTileComponent, testCase, { detail: data.detail });
        const bar = findChild(tile, "segmentCapsule").parent;
        bar.segments = data.ids.map((id, i) => ({ id: id, value: i + 1, tone: "teal" }));
        waitForRendering(tile);
        const legend = bar.children[1];
        const items = [];
        for (let i = 0; i < legend.children.length; ++i)
            if (legend.children[i].width > 0)
                items.push(legend.children[i]);
        compare(items.length, data.ids.length);
        const tops = new Set();
        for (const item of items) {
            const box = item.mapToItem(tile, 0, 0, item.width, item.height);
            verify(box.x >= 12, data.tag + ": left edge " + box.x);
            verify(box.x + box.width <= tile.width - 12 + 0.01,
                   data.tag + ": right edge " + (box.x + box.width) + " of " + (tile.width - 12));
            verify(box.y + box.height <= tile.height - 12, data.tag + ": bottom " + (box.y + box.height));
            tops.add(Math.round(box.y));
        }
        compare(tops.size, data.lines);
    }

    // Rows of figures made in slices, as the screens' panes and lists are, while the figures change
    // on every turn of the loop, as a run's counts do.
    Component {
        id: tickingFiguresComponent
        Item {
            id: ticking
            property int count: 0
            property bool ticks: true
            readonly property alias loader: loader
            Timer {
                interval: 10
                repeat: true
                running: ticking.ticks
                onTriggered: ++ticking.count
            }
            Loader {
                id: loader
                asynchronous: true
                sourceComponent: Column {
                    Repeater {
                        model: 150
                        FigureText {
                            required property int index
                            text: (ticking.count % (index + 2) === 0 ? "" : ticking.count * (index + 1)) + " of " +
                                  ticking.count + " · " + (ticking.count % 7) + " KB"
                        }
                    }
                }
            }
        }
    }
    function test_figuresChangingWhileTheirRowsAreMade() {
        failOnWarning(/Cannot create delegate|destroyed during incubation/);
        const ticking = createTemporaryObject(tickingFiguresComponent, testCase);
        tryCompare(ticking.loader, "status", Loader.Ready, 20000);
        wait(100);
        ticking.ticks = false;
        ticking.count = 12345;
        const figures = ticking.loader.item.children[0];
        // The shown pieces spell the figure in order, each digit as wide as the widest.
        const shown = [];
        for (let i = 0; i < figures.children.length; ++i)
            if (figures.children[i].visible)
                shown.push(figures.children[i]);
        compare(shown.map(piece => piece.text).join(""), "12345 of 12345 · 4 KB");
        for (const piece of shown)
            if (/^[0-9]$/.test(piece.text))
                compare(piece.width, figures.digitWidth);
        waitForRendering(figures);
        compare(figures.implicitWidth, shown.reduce((sum, piece) => sum + piece.width, 0));
    }
}
