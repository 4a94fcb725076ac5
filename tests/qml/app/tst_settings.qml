import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The settings window over a real state: the General rows, the Scanning switches, the Ignore List
// table and its buttons, and the Updates tab of a build without a feed.
TestCase {
    id: testCase
    name: "Settings"
    width: 600
    height: 460
    when: windowShown
    visible: true

    Component {
        id: viewComponent
        Rectangle {
            property alias view: view
            width: 560
            height: 420
            color: Tokens.color.bg
            SettingsView {
                id: view
            }
        }
    }
    ScreenShots {
        id: shots
    }
    SettingsPresenter {
        id: tree
    }

    property var store: null

    function init() {
        store = testSupport.makeStore(true);
        store.bootNow();
        tryVerify(() => store.hasDatabase, testSupport.patience);
    }
    function cleanup() {
        testSupport.waitForIdle();
        testSupport.destroyStore(store);
        store = null;
    }
    function make() {
        const frame = createTemporaryObject(viewComponent, testCase);
        frame.view.store = store;
        waitForRendering(frame);
        return frame;
    }
    function tab(frame, title) {
        mouseClick(findChild(frame.view, "tab_" + title));
        waitForRendering(frame);
    }

    function test_general() {
        const frame = make();
        const view = frame.view;
        compare(view.width, 560);
        compare(view.height, 420);
        const menu = findChild(view, "menuSwitch");
        const trash = findChild(view, "trashSwitch");
        verify(menu.checked);
        verify(trash.checked);
        mouseClick(findChild(trash, "switch"));
        compare(store.cleanupPolicy, "delete");
        verify(!trash.checked);
        tryCompare(findChild(view, "helperText"), "text", "Installed, not enabled");
        compare(findChild(view, "helperButton").title, "Enable");
        // The boot's definitions update has run by now: a count and when.
        tryVerify(() => /^\d+ signatures · .+/.test(findChild(view, "definitionsText").text), testSupport.patience);
        verify(findChild(view, "updateDefinitions").enabled);
        mouseClick(findChild(trash, "switch"));
        compare(store.cleanupPolicy, "trash");
        shots.take(testCase, frame, "settings-general");

        // No units anywhere, in a build that made the helper: it is only not installed.
        testSupport.setHelperRegistration(store, "notFound", "notFound", "");
        tryCompare(findChild(view, "helperText"), "text", "Not installed");
        compare(findChild(view, "helperButton").title, "Install");
        verify(!findChild(view, "helperHint").visible);
        shots.take(testCase, frame, "settings-general-not-installed");

        // A masked unit: the row says so in this system's words, the button lifts the mask, and
        // the commands for a root shell stand below it.
        testSupport.setHelperRegistration(store, "requiresApproval", "requiresApproval",
            "No administrator prompt is available on this desktop (polkit is not running). Install the helper as root instead.");
        tryCompare(findChild(view, "helperText"), "text", "Turned off: its unit is masked");
        compare(findChild(view, "helperButton").title, "Unmask and Enable");
        const hint = findChild(view, "helperHint");
        verify(hint.visible);
        // The command stands apart: from the leading edge, in a fixed face, selectable, and
        // broken only between words (each word's first and last letter on one line).
        const command = findChild(view, "helperCommand");
        verify(command.visible);
        const unmask = "systemctl unmask com.vellorquadin.quorvanel.helper.socket com.vellorquadin.quorvanel.helper.service"
        const enable = "systemctl enable --now com.vellorquadin.quorvanel.helper.socket"
        compare(command.text.replace(/\n/g, " "), unmask + " && " + enable);
        verify(hint.text.indexOf("systemctl") < 0, hint.text);
        verify(command.selectByMouse);
        compare(command.mapToItem(view, 0, 0).x, hint.mapToItem(view, 0, 0).x);
        const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", testCase);
        metrics.font = command.font;
        metrics.text = "iiii";
        const narrow = metrics.advanceWidth;
        metrics.text = "MMMM";
        compare(metrics.advanceWidth, narrow, "a fixed face");
        metrics.destroy();
        let at = 0;
        for (const word of command.text.split(/[ \n]/)) {
            const first = command.positionToRectangle(at);
            const last = command.positionToRectangle(at + word.length - 1);
            compare(last.y, first.y, word + " broken across lines");
            verify(last.x + last.width <= command.width + 1, word + " inside the width");
            at += word.length + 1;
        }
        verify(command.lineCount > 1, "the chain takes more than one line");
        // Without an administrator prompt the failure reads in plain words under the row.
        mouseClick(findChild(view, "helperButton"));
        tryVerify(() => findChild(view, "helperError").visible, testSupport.patience);
        verify(findChild(view, "helperError").text.startsWith("No administrator prompt is available"));
        shots.take(testCase, frame, "settings-general-masked");

        // Enabled, its socket closed: the row says the helper isn't running, the command that
        // starts it stands below, the button starts it, and the earlier error is gone with the
        // status it was about.
        testSupport.setHelperRegistration(store, "enabled", "enabled", "")
        testSupport.setHelperSocketOpen(store, false)
        tryCompare(findChild(view, "helperText"), "text", "Enabled, not running");
        compare(findChild(view, "helperButton").title, "Start");
        verify(!findChild(view, "helperError").visible);
        compare(findChild(view, "helperCommand").text, "systemctl start com.vellorquadin.quorvanel.helper.socket");
        shots.take(testCase, frame, "settings-general-not-running");
        mouseClick(findChild(view, "helperButton"));
        tryCompare(findChild(view, "helperText"), "text", "Enabled");
        compare(findChild(view, "helperButton").title, "Remove");
        verify(!findChild(view, "helperAdvice").visible);
    }

    // A change the settings file refuses holds for the session: the tab says so below the switches,
    // every row still within reach, until a later change is saved.
    function test_unsavedChange() {
        const frame = make();
        const view = frame.view;
        const notice = findChild(view, "unsavedNotice");
        const trash = findChild(view, "trashSwitch");
        verify(!notice.visible);
        testSupport.blockDefaults(store, true);
        mouseClick(findChild(trash, "switch"));
        compare(store.cleanupPolicy, "delete");
        tryVerify(() => notice.visible, testSupport.patience);
        const words = findChild(view, "unsavedNoticeText").text;
        verify(words.startsWith("This change holds for this session only. Couldn't save "), words);
        verify(notice.mapToItem(view, 0, 0).y >= trash.mapToItem(view, 0, trash.height).y);
        shots.take(testCase, frame, "settings-general-unsaved");
        // The tallest the tab gets, the helper's commands and its error below it too: the rows
        // scroll, and the last one comes whole into view.
        testSupport.setHelperRegistration(store, "requiresApproval", "requiresApproval",
            "No administrator prompt is available on this desktop (polkit is not running). Install the helper as root instead.");
        mouseClick(findChild(view, "helperButton"));
        tryVerify(() => findChild(view, "helperError").visible, testSupport.patience);
        const list = findChild(view, "generalList");
        // The rows' heights settle once the helper's error has been laid out.
        tryVerify(() => list.contentHeight > list.height, testSupport.patience);
        tryVerify(() => findChild(view, "generalScrollBar").visible, testSupport.patience);
        list.contentY = list.contentHeight - list.height;
        waitForRendering(frame);
        const update = findChild(view, "updateDefinitions");
        const top = update.mapToItem(list, 0, 0).y;
        verify(top >= 0 && top + update.height <= list.height, "Update now in view");
        shots.take(testCase, frame, "settings-general-unsaved-scrolled");
        list.contentY = 0;

        testSupport.blockDefaults(store, false);
        mouseClick(findChild(trash, "switch"));
        compare(store.cleanupPolicy, "trash");
        tryVerify(() => !notice.visible, testSupport.patience);
    }

    function test_scanning() {
        const frame = make();
        tab(frame, "Scanning");
        const junk = findChild(frame.view, "scan_system_junk");
        const trash = findChild(frame.view, "scan_trash");
        verify(junk.checked && trash.checked);
        mouseClick(findChild(trash, "switch"));
        mouseClick(findChild(junk, "switch"));
        compare(store.excludedCategories, ["system_junk", "trash"]);
        verify(!junk.checked);
        mouseClick(findChild(junk, "switch"));
        compare(store.excludedCategories, ["trash"]);
        // Changed elsewhere, the switch follows.
        store.setExcluded("trash", false);
        verify(trash.checked);
        shots.take(testCase, frame, "settings-scanning");

        // The list is taller than the tab: it says so with its bar, and every switch can be
        // scrolled to and flipped where it shows.
        const list = findChild(frame.view, "scanningList");
        verify(list.contentHeight > list.height);
        verify(findChild(frame.view, "scanningScrollBar").visible);
        const sections = tree.scanningTree;
        let switches = 0;
        for (const section of sections) {
            for (const category of section.categories) {
                const row = findChild(frame.view, "scan_" + category.key);
                verify(row !== null, category.key);
                const top = row.mapToItem(list.contentItem, 0, 0).y;
                list.contentY = Math.max(0, Math.min(top - 8, list.contentHeight - list.height));
                waitForRendering(frame);
                const inView = row.mapToItem(list, 0, 0).y;
                verify(inView >= 0 && inView + row.height <= list.height, category.key + " in view");
                mouseClick(findChild(row, "switch"));
                verify(store.excludedCategories.indexOf(category.key) >= 0, category.key + " flipped");
                store.setExcluded(category.key, false);
                ++switches;
            }
        }
        verify(switches >= 13);
    }

    function test_ignoreList() {
        const frame = make();
        tab(frame, "Ignore List");
        const list = findChild(frame.view, "ruleList");
        tryCompare(list, "count", 7, testSupport.patience);
        const remove = findChild(frame.view, "removeRule");
        const reset = findChild(frame.view, "resetRules");
        verify(!remove.enabled);
        verify(!reset.enabled);
        const rules = list.model;
        rules.add(store.scanHome + "/Documents");
        tryCompare(list, "count", 8, testSupport.patience);
        verify(reset.enabled);
        rules.selectedRule = rules.data(rules.index(0, 0), 257); // a default rule
        verify(!remove.enabled);
        rules.selectedRule = rules.data(rules.index(7, 0), 257); // the one just added
        verify(remove.enabled);
        shots.take(testCase, frame, "settings-ignore-list");
        mouseClick(remove);
        tryCompare(list, "count", 7, testSupport.patience);
        verify(!reset.enabled);
    }

    function test_updatesWithoutFeed() {
        const frame = make();
        tab(frame, "Updates");
        compare(findChild(frame.view, "updateStatus").text, "This build has no update feed configured.");
        compare(findChild(frame.view, "lastCheck").text, "never");
        verify(!findChild(frame.view, "checkButton").enabled);
        verify(!findChild(frame.view, "automaticSwitch").enabled);
        verify(!findChild(frame.view, "automaticSwitch").checked);
        shots.take(testCase, frame, "settings-updates");
    }
}
