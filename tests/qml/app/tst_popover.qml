import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The tray popover over a real state: its look before the monitor's first reading and with one,
// and emptying the Trash through its confirmation.
TestCase {
    id: testCase
    name: "Popover"
    when: windowShown
    // Drawn, so clicks land and pictures can be taken.
    visible: true
    width: 400
    height: 900

    Component {
        id: popoverComponent
        MenuPopover {}
    }

    property var store: null

    function init() {
        store = testSupport.makeStore(true);
    }
    function cleanup() {
        testSupport.destroyStore(store);
        store = null;
    }

    // Saves the item in both appearances when a picture folder is given.
    function render(item, name) {
        const folder = testSupport.renderFolder();
        if (folder.length === 0)
            return;
        for (const dark of [false, true]) {
            Appearance.dark = dark;
            let saved = false;
            item.grabToImage(result => {
                saved = result.saveToFile(folder + "/" + name + (dark ? "-dark" : "-light") + ".png");
            });
            tryVerify(() => saved, 5000, "picture " + name);
        }
        Appearance.dark = false;
    }

    // Apart in time, so two clicks never make a double click.
    function click(item) {
        wait(450);
        mouseClick(item);
    }

    function tile(popover, label) {
        return findChild(popover, "tile" + label);
    }

    function test_beforeTheFirstReading() {
        const popover = createTemporaryObject(popoverComponent, testCase, { store: store });
        compare(popover.width, 360);
        compare(findChild(popover, "healthBadge").score, "unknown");
        compare(findChild(popover, "healthText").text, "System health · 0");
        for (const label of ["Storage", "Memory", "CPU", "Network", "Protection"]) {
            verify(tile(popover, label) !== null, label);
            compare(tile(popover, label).value, "\u2014", label);
        }
        compare(tile(popover, "Battery"), null);
        compare(tile(popover, "Protection").detail, "built-in only");
        compare(tile(popover, "Memory").detail, undefined);
        verify(!findChild(popover, "busiestApps").visible);
        // No Omnisweep run yet and no helper: those lead the list.
        verify(findChild(popover, "recommendation_omnisweep") !== null);
        verify(findChild(popover, "recommendation_helper") !== null);
        verify(!findChild(popover, "freeRam").enabled);
        render(popover, "popover-empty");
    }

    function test_withAReading() {
        testSupport.startMonitor(store);
        tryVerify(() => store.monitors.hasReading, 20000);
        const popover = createTemporaryObject(popoverComponent, testCase, { store: store });
        verify(tile(popover, "Memory").value.endsWith(" used"));
        verify(tile(popover, "Memory").detail.startsWith("pressure "));
        // The first pass has no earlier one to measure the load against.
        tryVerify(() => /^[0-9]+ %$/.test(tile(popover, "CPU").value), 20000, tile(popover, "CPU").value);
        verify(tile(popover, "CPU").detail.startsWith("up "));
        verify(tile(popover, "Storage").value.endsWith(" free"));
        compare(findChild(popover, "healthText").text, "System health · " + store.monitors.healthPoints);
        // The busiest processes need two passes too.
        tryVerify(() => findChild(popover, "busiestApps").visible, 20000);
        render(popover, "popover-reading");
    }

    function test_emptyTrashAsksFirstThenEmptiesEntriesAndRecords() {
        const trash = testSupport.trashRoot();
        testSupport.writeFile(trash + "/files/notes.txt", "n".repeat(5000));
        testSupport.writeFile(trash + "/info/notes.txt.trashinfo", "[Trash Info]\n");
        testSupport.writeFile(trash + "/files/album/photo.jpg", "p".repeat(5000));
        const popover = createTemporaryObject(popoverComponent, testCase, { store: store });
        const button = findChild(popover, "emptyTrash");
        tryVerify(() => button.title.startsWith("Empty Trash · "), 10000, button.title);
        verify(button.enabled);
        verify(tile(popover, "Storage").detail.startsWith("Trash "));

        click(button);
        const dialog = findChild(popover, "trashConfirmation");
        verify(dialog.visible);
        render(popover, "popover-confirm");
        // The shared question: the way out first, the destructive action last.
        compare(findChild(dialog, "confirmTitle").text, "Permanently delete everything in the Trash?");
        compare(findChild(dialog, "confirmButton").variant, "danger");
        click(findChild(dialog, "cancelButton"));
        verify(!dialog.visible);
        verify(testSupport.exists(trash + "/files/notes.txt"));

        click(button);
        verify(dialog.visible);
        click(findChild(dialog, "confirmButton"));
        verify(!dialog.visible);
        tryCompare(button, "title", "Empty Trash", 10000);
        verify(!button.enabled);
        verify(!testSupport.exists(trash + "/files/notes.txt"));
        verify(!testSupport.exists(trash + "/files/album"));
        verify(!testSupport.exists(trash + "/info/notes.txt.trashinfo"));
    }

    // Emptying a Trash of tens of thousands of entries takes minutes: the panel says it empties and
    // how far, its button is off and no second emptying is asked for; then it says how it went.
    function test_whileTheTrashEmptiesThePanelSaysHowFar() {
        const trash = testSupport.trashRoot();
        testSupport.writeFile(trash + "/files/notes.txt", "n".repeat(5000));
        testSupport.holdTrashEmptying(store, 12345, 50199, 50196, 3, "Permission denied");
        const popover = createTemporaryObject(popoverComponent, testCase, { store: store });
        const button = findChild(popover, "emptyTrash");
        tryVerify(() => button.enabled, 10000);
        click(button);
        click(findChild(findChild(popover, "trashConfirmation"), "confirmButton"));
        tryCompare(findChild(popover, "trashCounts"), "text", "Emptying the Trash… 12345 of 50199", 10000);
        verify(findChild(popover, "trashProgressBar").visible);
        verify(!button.enabled);
        popover.presenter.confirmTrash = true;
        verify(!findChild(popover, "trashConfirmation").visible);
        render(popover, "popover-emptying-" + Screen.width + "x" + Screen.height);
        testSupport.releaseTrashEmptying();
        tryCompare(findChild(popover, "trashNote"), "text",
                   "Deleted 50196 items for good; 3 couldn't be deleted: Permission denied", 10000);
        verify(!findChild(popover, "trashProgressBar").visible);
        render(popover, "popover-emptied-failed-" + Screen.width + "x" + Screen.height);
    }
}
