import QtQuick
import QtTest
import Kestrova.Design

// Surfaces, sidebar, tiles and progress lists: sizes from the tokens and the states they show.
TestCase {
    id: testCase
    name: "Surfaces"
    when: windowShown
    visible: true
    width: 1700
    height: 1000

    function kids(item) {
        const list = [];
        for (let i = 0; i < item.children.length; ++i)
            list.push(item.children[i]);
        return list;
    }

    function click(item, x, y) {
        wait(450);
        mouseClick(item, x, y);
    }

    Component {
        id: cardComponent
        Item {
            property alias card: card
            GlassCard {
                id: card
                anchors.fill: parent
                Rectangle {
                    implicitWidth: 300
                    implicitHeight: 120
                }
            }
        }
    }

    function test_glassCardWidthAndHeight_data() {
        return [
            { tag: "wide container, fit", width: 1600, height: 900, fill: false, panelWidth: 1100, panelHeight: 168 },
            { tag: "narrow container, fill", width: 700, height: 900, fill: true, panelWidth: 700, panelHeight: 900 },
            { tag: "too narrow for the content", width: 200, height: 400, fill: false, panelWidth: 348, panelHeight: 168 }
        ];
    }
    function test_glassCardWidthAndHeight(data) {
        const holder = createTemporaryObject(cardComponent, testCase, { width: data.width, height: data.height });
        holder.card.fill = data.fill;
        compare(holder.card.panel.width, data.panelWidth);
        compare(holder.card.panel.height, data.panelHeight);
        compare(holder.card.content.width, data.panelWidth - 48);
    }

    function test_glassCardFollowsReducedTransparency() {
        const holder = createTemporaryObject(cardComponent, testCase, { width: 800, height: 400 });
        const named = name => Array.from(holder.card.panel.children).find(child => child.objectName === name);
        const fill = named("glassFill");
        const border = named("glassBorder");
        verify(Qt.colorEqual(fill.color, Tokens.color.glass));
        verify(Qt.colorEqual(border.border.color, Tokens.color.glassBorder));
        Appearance.reduceTransparency = true;
        verify(Qt.colorEqual(fill.color, Tokens.color.surface));
        verify(Qt.colorEqual(border.border.color, Tokens.color.border));
        compare(fill.radius, 28);
        Appearance.reduceTransparency = false;
    }

    Component {
        id: glyphComponent
        ModuleGlyph {}
    }
    function test_moduleGlyphScalesItsCornerAndSymbol() {
        const glyph = createTemporaryObject(glyphComponent, testCase, { module: "protection", size: 50 });
        compare(glyph.width, 50);
        compare(glyph.children[0].radius, 14);
        compare(glyph.children[1].font.pixelSize, 31); // 23 points of symbol, drawn by a font a third larger
        compare(glyph.children[1].text, Symbols.glyph("shield.lefthalf.filled"));
    }

    Component {
        id: sidebarComponent
        Sidebar {
            height: 800
        }
    }
    function itemOf(sidebar, module) {
        return findChild(sidebar, "sidebarItem_" + module);
    }
    function test_sidebarLaysOutNineItemsWithTheGapBeforeTools() {
        const sidebar = createTemporaryObject(sidebarComponent, testCase, { selection: "cleanup" });
        compare(sidebar.width, 80);
        compare(sidebar.height, 800);
        const modules = Modules.allCases;
        compare(itemOf(sidebar, modules[0]).mapToItem(sidebar, 0, 0).y, 52);
        for (let i = 1; i < modules.length; ++i) {
            const above = itemOf(sidebar, modules[i - 1]);
            const below = itemOf(sidebar, modules[i]);
            const gap = below.mapToItem(sidebar, 0, 0).y - above.mapToItem(sidebar, 0, above.height).y;
            compare(gap, modules[i] === "myTools" ? 32 : 8, modules[i]);
            compare(below.width, 48);
        }
        for (const module of modules)
            compare(itemOf(sidebar, module).selected, module === "cleanup", module);
    }
    function test_sidebarClickSelectsAndBadgesShowTheDot() {
        const sidebar = createTemporaryObject(sidebarComponent, testCase, { selection: "cleanup", badges: ["heapwise", "cleanup"] });
        const cleanup = itemOf(sidebar, "cleanup");
        compare(cleanup.accessibleValue, "results ready");
        verify(cleanup.Accessible.selected);
        compare(itemOf(sidebar, "bolt"), null);
        compare(itemOf(sidebar, "performance").accessibleValue, "");
        click(itemOf(sidebar, "heapwise"));
        compare(sidebar.selection, "heapwise");
        verify(itemOf(sidebar, "heapwise").selected);
        verify(Qt.colorEqual(itemOf(sidebar, "heapwise").iconColor, Tokens.color.onTint));
        verify(Qt.colorEqual(itemOf(sidebar, "orbiscope").iconColor, Tokens.color.onTintFaint));
    }
    function test_sidebarHoverBrightensAnUnselectedItem() {
        const sidebar = createTemporaryObject(sidebarComponent, testCase, { selection: "cleanup" });
        const item = itemOf(sidebar, "protection");
        mouseMove(item, 24, 24);
        tryCompare(item, "hovering", true);
        verify(Qt.colorEqual(item.iconColor, Tokens.color.onTintMuted));
        // The module's name shows beside the icon in the menus' look, clear of the items above
        // and below.
        const tip = findChild(item, "toolTip");
        tryVerify(() => tip.opened, 3000);
        compare(tip.text, "Protection");
        verify(Qt.colorEqual(tip.background.color, Tokens.color.surface));
        verify(Qt.colorEqual(tip.contentItem.color, Tokens.color.text));
        verify(tip.x >= item.width, "beside the icon: " + tip.x);
        verify(tip.y >= 0 && tip.y + tip.height <= item.height, "within the item's height: " + tip.y + "+" + tip.height);
        mouseMove(sidebar, 79, 790);
        tryCompare(item, "hovering", false);
    }

    Component {
        id: tileComponent
        ResultTile {
            width: 400
            module: "cleanup"
            stat: "1.2 GB"
            unit: "of junk"
        }
    }
    function test_resultTileKinds_data() {
        return [
            { tag: "omnisweep without toggle", kind: "omnisweep", checked: true, toggle: false, review: true, label: "Cleanup, 1.2 GB of junk, selected", checkbox: false, buttons: ["reviewButton"] },
            { tag: "omnisweep with toggle", kind: "omnisweep", checked: false, toggle: true, review: false, label: "Cleanup, 1.2 GB of junk, not selected", checkbox: true, buttons: [] },
            { tag: "action with both", kind: "action", checked: false, toggle: false, review: true, primary: true, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: ["reviewButton", "primaryButton"] },
            { tag: "action with none", kind: "action", checked: false, toggle: false, review: false, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: [] },
            { tag: "dimmed", kind: "dimmed", checked: false, toggle: false, review: true, primary: true, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: ["enableButton"] },
            { tag: "dimmed with nothing to enable", kind: "dimmed", checked: false, toggle: false, review: true, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: [] },
            { tag: "empty", kind: "empty", checked: false, toggle: false, review: true, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: [] },
            { tag: "error", kind: "error", checked: false, toggle: false, review: true, label: "Cleanup, 1.2 GB of junk", checkbox: false, buttons: ["retryButton"] }
        ];
    }
    function test_resultTileKinds(data) {
        const properties = { kind: data.kind, checked: data.checked, primaryTitle: "Run" };
        if (data.toggle)
            properties.toggleAction = () => {};
        if (data.review)
            properties.reviewAction = () => {};
        if (data.primary)
            properties.primaryAction = () => {};
        const tile = createTemporaryObject(tileComponent, testCase, properties);
        compare(tile.accessibleLabel, data.label);
        compare(findChild(tile, "tileCheckbox").visible, data.checkbox);
        for (const name of ["reviewButton", "primaryButton", "enableButton", "retryButton"])
            compare(findChild(tile, name).visible, data.buttons.indexOf(name) >= 0, name);
        compare(findChild(tile, "tileStat").visible, data.kind !== "empty" && data.kind !== "error");
        // A dimmed tile fades its figure and glyph only; its small texts keep their full colour.
        compare(tile.opacity, 1);
        compare(findChild(tile, "tileStat").opacity, data.kind === "dimmed" ? Tokens.dimmedFigureOpacity : 1);
        compare(tile.height, 180);
    }
    function test_resultTileRetryWithoutActionDoesNothing() {
        const tile = createTemporaryObject(tileComponent, testCase, { kind: "error" });
        click(findChild(tile, "retryButton"));
        verify(findChild(tile, "retryButton").visible);
    }

    Component {
        id: gridComponent
        TileGrid {
            width: 600
            columns: 3
            Rectangle { implicitHeight: 50 }
            Rectangle { implicitHeight: 50 }
            Rectangle { implicitHeight: 50 }
            Rectangle { implicitHeight: 50 }
        }
    }
    function test_tileGridFillsRowByRow() {
        const grid = createTemporaryObject(gridComponent, testCase);
        const cells = kids(grid.children[0]);
        compare(cells.length, 4);
        const width = (600 - 2 * 12) / 3;
        for (const cell of cells)
            compare(cell.width, width);
        compare(cells[1].x, width + 12);
        compare(cells[3].x, 0);
        compare(cells[3].y, 50 + 12);
    }

    Component {
        id: heroComponent
        ModuleHero {
            width: 900
            property int scans: 0
            module: "cleanup"
            title: "Cleanup"
            body: "Body"
            scanAction: () => scans++
        }
    }
    function test_heroSwitchesScanToStop() {
        const hero = createTemporaryObject(heroComponent, testCase);
        verify(!findChild(hero, "lastScan").visible);
        const button = findChild(hero, "scanButton");
        compare(button.title, "Scan");
        compare(button.variant, "secondary");
        compare(button.height, 44);
        hero.scanning = true;
        hero.lastScan = "Last scan today";
        verify(findChild(hero, "lastScan").visible);
        compare(button.title, "Stop");
        compare(button.variant, "danger");
        click(button);
        compare(hero.scans, 1);
    }

    Component {
        id: taskComponent
        TaskProgressList {
            width: 500
            items: [
                { id: "a", name: "A", detail: "1 MB", status: "done" },
                { id: "b", name: "B", detail: "2 MB", status: "pending" }
            ]
        }
    }
    function test_taskRowsAre48HighEachFollowedByADivider() {
        const list = createTemporaryObject(taskComponent, testCase);
        const rows = kids(list.children[1]).filter(c => c.objectName !== "" || c.height > 0).filter(c => c.children.length === 2);
        compare(rows.length, 2);
        for (const row of rows) {
            compare(row.children[0].height, 48);
            compare(row.children[1].height, 1);
            verify(Qt.colorEqual(row.children[1].color, Tokens.color.glassBorder));
        }
        verify(!list.children[0].visible, "no title");
        verify(!list.children[2].visible, "no Stop without stopAction");
        list.stopAction = () => {};
        verify(list.children[2].visible);
    }

    Component {
        id: scanComponent
        ScanProgress {
            width: 500
            rows: [
                { module: "cleanup", status: "waiting" },
                { module: "protection", status: "failed", text: "Broke" },
                { module: "performance", status: "running", text: "A running text long enough that it could never fit on one line of a row this narrow, not at all" }
            ]
        }
    }
    function test_scanProgressRows() {
        const progress = createTemporaryObject(scanComponent, testCase);
        const rows = kids(progress).filter(c => c.height === 32);
        compare(rows.length, 3);
        const waiting = findChild(rows[0], "statusText");
        compare(waiting.text, "Waiting");
        verify(Qt.colorEqual(waiting.color, Tokens.color.onTint));
        verify(Qt.colorEqual(findChild(rows[1], "statusText").color, Tokens.color.onTintWarning));
        const running = findChild(rows[2], "statusText");
        compare(running.lineCount, 1);
        verify(running.width < running.implicitWidth);
    }
}
