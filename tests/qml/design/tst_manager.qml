import QtQuick
import QtTest
import Kestrova.Design

// The manager frame and its rows, and the bubble map's pointer handling.
TestCase {
    id: testCase
    name: "Manager"
    when: windowShown
    visible: true
    width: 1400
    height: 900

    function click(item, x, y) {
        wait(450);
        mouseClick(item, x, y);
    }

    Component {
        id: layoutComponent
        ManagerLayout {
            width: 1200
            height: 800
            property int backs: 0
            title: "Review"
            backAction: () => backs++
            pane1: Item {}
            pane2: Item {}
            pane3: Item {}
            bottomBar: Item {}
        }
    }
    function test_threePanesAndTheirSeparators() {
        const layout = createTemporaryObject(layoutComponent, testCase);
        compare(findChild(layout, "managerHeader").height, 52);
        compare(findChild(layout, "pane1").width, 240);
        compare(findChild(layout, "pane2").width, 260);
        compare(findChild(layout, "pane3").x, 240 + 1 + 260 + 1);
        compare(findChild(layout, "pane3").width, 1200 - 502);
        compare(findChild(layout, "bottomSlot").height, 64);
        compare(layout.pane1.width, 240);
    }
    function test_twoPanesWithoutTheSecond() {
        const layout = createTemporaryObject(layoutComponent, testCase, { pane2: null });
        verify(!findChild(layout, "pane2").visible);
        compare(findChild(layout, "pane3").x, 241);
    }
    function test_backByClickAndByShortcut() {
        const layout = createTemporaryObject(layoutComponent, testCase);
        click(findChild(layout, "backControl"));
        compare(layout.backs, 1);
        keyClick(Qt.Key_BracketLeft, Qt.ControlModifier);
        compare(layout.backs, 2);
    }

    Component {
        id: bottomComponent
        BottomBar {
            width: 600
            height: 64
            property int actions: 0
            summary: "3 items"
            actionTitle: "Remove"
            action: () => actions++
        }
    }
    function test_disabledBottomBarKeepsItsButtonInactive() {
        const bar = createTemporaryObject(bottomComponent, testCase, { enabled: false, destructive: true });
        const button = findChild(bar, "actionButton");
        compare(button.variant, "danger");
        compare(button.opacity, 0.4);
        verify(Qt.colorEqual(findChild(bar, "summary").color, Tokens.color.textMuted));
        click(button);
        compare(bar.actions, 0);
        bar.enabled = true;
        click(button);
        compare(bar.actions, 1);
        bar.destructive = false;
        compare(button.variant, "primary");
    }

    Component {
        id: bannerComponent
        InfoBanner {
            width: 400
            lead: "Lead"
            body: "Body"
        }
    }
    function test_bannerFillByTone_data() {
        return [
            { tag: "info", tone: "info", fill: Tokens.color.accentSoft },
            { tag: "warning", tone: "warning", fill: Tokens.color.surface },
            { tag: "success", tone: "success", fill: Tokens.color.surface }
        ];
    }
    function test_bannerFillByTone(data) {
        const banner = createTemporaryObject(bannerComponent, testCase, { tone: data.tone });
        verify(Qt.colorEqual(findChild(banner, "bannerFill").color, data.fill));
        const before = banner.height;
        banner.body = "A body long enough to wrap onto more lines in a banner only four hundred points wide, which grows it.";
        tryVerify(() => banner.height > before);
    }

    Component {
        id: fileRowComponent
        FileRow {
            width: 700
            property int toggles: 0
            name: "name"
            subtitle: "~/a/very/long/path/that/keeps/going/on/and/on/until/it/has/to/be/cut/in/the/middle/somewhere/file.txt"
            size: "1.2 GB"
            toggleAction: () => toggles++
        }
    }
    function test_lockedRowMutesItsNameAndNeverToggles() {
        const row = createTemporaryObject(fileRowComponent, testCase, { check: "on", flag: "locked" });
        const box = findChild(row, "rowCheckbox");
        compare(box.checkState, "locked");
        compare(box.lockReason, "Protected by the system");
        row.lockReason = "Needs the privileged helper. Enable it in Settings \u25b8 General.";
        compare(box.lockReason, "Needs the privileged helper. Enable it in Settings \u25b8 General.");
        verify(Qt.colorEqual(findChild(row, "nameText").color, Tokens.color.textMuted));
        click(box);
        compare(row.toggles, 0);
        compare(row.accessibleValue, "selected");
        row.flag = "none";
        click(box);
        compare(row.toggles, 1);
        compare(row.height, 56);
    }
    // Pointed at, a locked box's reason shows over the row: the row's own name and path stay readable.
    function test_lockReasonLeavesItsRowUncovered() {
        const row = createTemporaryObject(fileRowComponent, testCase, { y: 300, flag: "locked" });
        const box = findChild(row, "rowCheckbox");
        const tip = findChild(box, "toolTip");
        mouseMove(box, 9, 9);
        tryVerify(() => tip.opened, 3000);
        const tipBottom = tip.contentItem.mapToItem(row, 0, tip.contentItem.height + tip.bottomPadding).y;
        verify(tipBottom <= 0, "the tip ends above the row: " + tipBottom);
        const tipLeft = tip.contentItem.mapToItem(row, -tip.leftPadding, 0).x;
        compare(tipLeft, box.x);
        mouseMove(testCase, 1390, 890);
        tryVerify(() => !tip.visible, 3000);
    }
    function test_chevronFollowsExpandableAndItsAction() {
        const row = createTemporaryObject(fileRowComponent, testCase);
        // A chevron the row does not call for is not made at all.
        compare(findChild(row, "chevron"), null);
        compare(findChild(row, "sizeBox").x + 72, 700 - 16);
        row.expandable = true;
        verify(findChild(row, "chevron").visible);
        compare(findChild(row, "sizeBox").x + 72, 700 - 16 - 20 - 12);
        verify(!findChild(row, "chevron").enabled);
        let expands = 0;
        row.expandAction = () => expands++;
        row.expandable = false;
        const chevron = findChild(row, "chevron");
        verify(chevron.visible && chevron.enabled);
        compare(chevron.Accessible.name, "Show details");
        click(chevron);
        compare(expands, 1);
        row.expanded = true;
        compare(chevron.Accessible.name, "Hide details");
        compare(chevron.children[0].rotation, 90);
    }
    function test_rowHoverFillsWithSurface() {
        const row = createTemporaryObject(fileRowComponent, testCase, { date: "today" });
        verify(findChild(row, "dateText").visible);
        compare(findChild(row, "subtitleText").elide, Text.ElideMiddle);
        mouseMove(row, 350, 28);
        tryCompare(row, "hovering", true);
        verify(Qt.colorEqual(findChild(row, "hoverFill").color, Tokens.color.surface));
        mouseMove(testCase, 1300, 880);
        tryCompare(row, "hovering", false);
    }
    // A sentence wraps onto a second line inside the row before anything of it is cut.
    function test_sentenceSubtitleWrapsWithinTheRow() {
        const sentence = "systemd-resolved isn't running, so this system keeps no DNS cache to flush.";
        const row = createTemporaryObject(fileRowComponent, testCase, { width: 560, date: "today", subtitleIsPath: false, subtitle: sentence });
        const subtitle = findChild(row, "subtitleText");
        const name = findChild(row, "nameText");
        tryVerify(() => subtitle.lineCount === 2, 2000, "lines: " + subtitle.lineCount);
        verify(!subtitle.truncated);
        const top = name.mapToItem(row, 0, 0).y;
        const bottom = subtitle.mapToItem(row, 0, subtitle.height).y;
        verify(top >= 0 && bottom <= row.height, top + " to " + bottom);
        // A path stays on one line and loses its middle.
        row.subtitleIsPath = true;
        row.subtitle = "~/a/very/long/path/that/keeps/going/on/and/on/until/it/has/to/be/cut/in/the/middle/somewhere/file.txt";
        compare(subtitle.lineCount, 1);
        verify(subtitle.truncated);
    }
    function test_badgesFollowTheFlag_data() {
        return [
            { tag: "none", flag: "none", keep: false, unsupported: false },
            { tag: "keep suggested", flag: "keepSuggested", keep: true, unsupported: false },
            { tag: "unsupported", flag: "unsupported", keep: false, unsupported: true }
        ];
    }
    function test_badgesFollowTheFlag(data) {
        const row = createTemporaryObject(fileRowComponent, testCase, { flag: data.flag });
        // A badge the flag does not call for is not made at all.
        const shown = name => findChild(row, name) !== null && findChild(row, name).visible;
        compare(shown("keepBadge"), data.keep);
        compare(shown("unsupportedBadge"), data.unsupported);
    }

    Component {
        id: categoryComponent
        CategoryRow {
            width: 240
            property int clicks: 0
            label: "System Junk"
            onClicked: clicks++
        }
    }
    function test_categoryRowHighlightAndMargins() {
        const row = createTemporaryObject(categoryComponent, testCase, { selected: true, hasSelection: false });
        const highlight = findChild(row, "highlight");
        compare(highlight.x, 8);
        compare(highlight.width, 224);
        verify(Qt.colorEqual(highlight.color, Tokens.color.surfaceSelected));
        // Choice and ticks change neither the label's place nor its face.
        const label = findChild(row, "label");
        compare(label.x, 16);
        compare(label.font.pixelSize, Tokens.typo.body.pixelSize);
        compare(label.font.weight, Tokens.typo.body.weight);
        verify(!findChild(row, "selectionDot").visible);
        row.hasSelection = true;
        const dot = findChild(row, "selectionDot");
        verify(dot.visible);
        compare(label.x, 16);
        verify(dot.x + dot.width < label.x, "the dot stands before the label");
        row.selected = false;
        compare(label.font.pixelSize, Tokens.typo.body.pixelSize);
        row.selected = true;
        click(row, 3, 18); // in the outer margin
        compare(row.clicks, 1);
        row.selected = false;
        verify(Qt.colorEqual(highlight.color, "transparent"));
    }

    Component {
        id: headerComponent
        SectionHeader {
            width: 240
            text: "Categories"
        }
    }
    function test_sectionHeaderShowsCapitals() {
        const header = createTemporaryObject(headerComponent, testCase);
        compare(header.children[0].text, "CATEGORIES");
        compare(header.text, "Categories");
    }

    Component {
        id: mapComponent
        BubbleMap {
            width: 600
            height: 400
            property var opened: []
            property int ups: 0
            property var hoverReports: []
            bubbles: [
                { id: 1, name: "Big", bytes: 600, isDir: true, protected: false, selected: false },
                { id: 2, name: "Locked", bytes: 300, isDir: true, protected: true, selected: false },
                { id: 3, name: "File", bytes: 200, isDir: false, protected: false, selected: false },
                { id: 4, name: "Nothing", bytes: 0, isDir: true, protected: false, selected: false }
            ]
            openAction: (bubble) => opened = opened.concat([bubble.id])
            upAction: () => ups++
            hoverAction: (id) => hoverReports = hoverReports.concat([id])
        }
    }
    function circle(map, id) {
        for (const c of map.canvas.placedCircles())
            if (c.id === id)
                return c;
        return null;
    }
    function test_bubbleMapCountsEveryEntry() {
        const map = createTemporaryObject(mapComponent, testCase);
        compare(map.Accessible.name, "Storage map with 4 items");
        compare(map.canvas.placedCircles().length, 3);
    }
    function test_clickOpensTheFolderUnderThePointerNotAStaleHover() {
        const map = createTemporaryObject(mapComponent, testCase, { hovered: 3 });
        const big = circle(map, 1);
        click(map, big.x, big.y);
        tryCompare(map, "opened", [1], 2000);
        // A protected folder and a file open nothing.
        for (const id of [2, 3]) {
            const c = circle(map, id);
            click(map, c.x, c.y);
        }
        wait(600);
        compare(map.opened, [1]);
        compare(map.ups, 0);
    }
    function test_doubleClickGoesUpAndOpensNothing() {
        const map = createTemporaryObject(mapComponent, testCase);
        const big = circle(map, 1);
        wait(450);
        mouseDoubleClickSequence(map, big.x, big.y);
        wait(600);
        compare(map.ups, 1);
        compare(map.opened, []);
    }
    function test_hoverReportsTheCircleOrNothing() {
        const map = createTemporaryObject(mapComponent, testCase);
        const big = circle(map, 1);
        mouseMove(map, Math.floor(big.x + big.r) - 1, big.y);
        tryVerify(() => map.hoverReports.length > 0 && map.hoverReports[map.hoverReports.length - 1] === 1);
        mouseMove(map, 1, 1);
        tryVerify(() => map.hoverReports[map.hoverReports.length - 1] === null);
    }
}
